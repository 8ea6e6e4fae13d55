// SPDX-License-Identifier: MIT
// ReadFirmware for Windows: in place on Windows 9x, through the raw firmware
// table interface on the NT family.

#include "firmware/Firmware.h"

#include "Win32Error.h"
#include "Win32Firmware.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* const CannotRead = "The firmware could not be read: ";

// The errors by which the firmware table interface says it has no such
// table: the provider or the table is not implemented on this machine.
bool MeansNotProvided(DWORD Code)
{
    return Code == ERROR_INVALID_FUNCTION || Code == ERROR_NOT_SUPPORTED || Code == ERROR_CALL_NOT_IMPLEMENTED ||
           Code == ERROR_INVALID_PARAMETER || Code == ERROR_NOT_FOUND;
}

[[noreturn]] void ThrowFirmwareTableError(DWORD Code)
{
    if (MeansNotProvided(Code))
        throw std::runtime_error(std::string(CannotRead) +
                                 "Windows does not provide the legacy firmware segment "
                                 "(the 'FIRM' firmware table provider is not supported here). "
                                 "This is usual on a computer that starts by UEFI without a legacy BIOS "
                                 "or its compatibility module. Windows says: " +
                                 SystemErrorText(Code));
    throw std::runtime_error(std::string(CannotRead) +
                             "GetSystemFirmwareTable('FIRM', 0xE0000) failed. Windows says: " +
                             SystemErrorText(Code));
}

}  // namespace

bool IsWindows9x()
{
    return (GetVersion() & 0x80000000u) != 0;
}

std::string ReadSegmentInPlace(const void* Segment)
{
    SYSTEM_INFO System;
    GetSystemInfo(&System);
    const std::uint32_t PageSize = System.dwPageSize ? System.dwPageSize : 0x1000;
    const auto* Bytes = static_cast<const unsigned char*>(Segment);
    // IsBadReadPtr touches each page under the system's own fault guard,
    // which is what lets Windows 9x (and an emulated area that maps itself
    // on first touch) answer without this process faulting.
    for (std::uint32_t Offset = 0; Offset < FirmwareRegionSize; Offset += PageSize) {
        const std::uint32_t Length = std::min(PageSize, FirmwareRegionSize - Offset);
        if (IsBadReadPtr(Bytes + Offset, Length))
            throw std::runtime_error(std::string(CannotRead) + "the memory at " +
                                     FirmwareAddressText(FirmwareRegionAddress + Offset) +
                                     " cannot be read in this process, so Windows does not map the firmware "
                                     "segment there.");
    }
    return std::string(reinterpret_cast<const char*>(Bytes), FirmwareRegionSize);
}

std::string ReadSegmentFromFirmwareTable(TGetSystemFirmwareTable GetTable)
{
    if (!GetTable)
        throw std::runtime_error(std::string(CannotRead) +
                                 "this version of Windows does not offer GetSystemFirmwareTable, the interface "
                                 "by which programs read the firmware on the Windows NT family (it came with "
                                 "Windows Vista and Windows Server 2003 SP1).");
    // Two calls: the size first, then the table into a buffer of that size.
    SetLastError(ERROR_SUCCESS);
    const UINT Size = GetTable(FirmwareProviderFirm, FirmwareTableLegacy, nullptr, 0);
    if (Size == 0)
        ThrowFirmwareTableError(GetLastError());
    if (Size != FirmwareTableSize)
        throw std::runtime_error(std::string(CannotRead) + "Windows gives the legacy firmware table as " +
                                 std::to_string(Size) + " bytes, not the " + std::to_string(FirmwareTableSize) +
                                 " bytes of 0xE0000-0xFFFFF.");
    std::string Table(FirmwareTableSize, '\0');
    SetLastError(ERROR_SUCCESS);
    const UINT Got = GetTable(FirmwareProviderFirm, FirmwareTableLegacy, Table.data(), FirmwareTableSize);
    if (Got == 0)
        ThrowFirmwareTableError(GetLastError());
    if (Got != FirmwareTableSize)
        throw std::runtime_error(std::string(CannotRead) + "Windows returned " + std::to_string(Got) +
                                 " bytes of the legacy firmware table instead of " +
                                 std::to_string(FirmwareTableSize) + ".");
    return Table.substr(FirmwareRegionAddress - FirmwareTableLegacy, FirmwareRegionSize);
}

TGetSystemFirmwareTable FindGetSystemFirmwareTable()
{
    HMODULE Kernel = GetModuleHandleA("kernel32.dll");
    if (!Kernel)
        ThrowLastError(std::string(CannotRead) + "kernel32.dll is not loaded");
    // The cast through a generic function pointer is how a looked-up
    // function gets its real type.
    return reinterpret_cast<TGetSystemFirmwareTable>(
        reinterpret_cast<void (*)()>(GetProcAddress(Kernel, "GetSystemFirmwareTable")));
}

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    RequireFirmwareRange(Address, Count);
    const std::string Segment =
        IsWindows9x() ? ReadSegmentInPlace(reinterpret_cast<const void*>(std::uintptr_t{FirmwareRegionAddress}))
                      : ReadSegmentFromFirmwareTable(FindGetSystemFirmwareTable());
    return Segment.substr(Address - FirmwareRegionAddress, Count);
}

std::string FirmwareSourceName()
{
    return IsWindows9x() ? "memory at 0xF0000 (Windows 9x)" : "GetSystemFirmwareTable('FIRM', 0xE0000)";
}

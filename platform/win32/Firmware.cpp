// ReadFirmware for Windows: in place on Windows 9x, through the raw firmware
// table interface on the NT family.

#include "Firmware.h"

#include "Win32Error.h"
#include "Win32Firmware.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* const CannotRead = "The firmware could not be read: ";

// "0xF3000": by hand, since the printf family would bring a whole formatter
// into a program that must stay small.
std::string Hex(std::uint32_t Value)
{
    std::string Digits;
    do {
        Digits.insert(Digits.begin(), "0123456789ABCDEF"[Value % 16]);
        Value /= 16;
    } while (Value != 0);
    return "0x" + Digits;
}

// Zeros are what an unmapped or emulated area yields; a real segment holds at
// least the reset vector near its top.
void RequireFirmwareBytes(const std::string& Segment, const std::string& Source)
{
    if (std::all_of(Segment.begin(), Segment.end(), [](char Byte) { return Byte == 0; }))
        throw std::runtime_error(CannotRead + Source + " holds only zero bytes at 0xF0000-0xFFFFF, "
                                 "so what is there is not a firmware image.");
}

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
    for (std::uint32_t Offset = 0; Offset < FirmwareSegmentSize; Offset += PageSize) {
        const std::uint32_t Length = std::min(PageSize, FirmwareSegmentSize - Offset);
        if (IsBadReadPtr(Bytes + Offset, Length))
            throw std::runtime_error(std::string(CannotRead) + "the memory at " +
                                     Hex(FirmwareSegmentAddress + Offset) +
                                     " cannot be read in this process, so Windows does not map the firmware "
                                     "segment there.");
    }
    std::string Copy(reinterpret_cast<const char*>(Bytes), FirmwareSegmentSize);
    RequireFirmwareBytes(Copy, "the memory of this process");
    return Copy;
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
    std::string Segment = Table.substr(FirmwareSegmentAddress - FirmwareTableLegacy, FirmwareSegmentSize);
    RequireFirmwareBytes(Segment, "the firmware table Windows returned");
    return Segment;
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
    constexpr std::uint32_t End = FirmwareSegmentAddress + FirmwareSegmentSize;
    if (Address < FirmwareSegmentAddress || Address > End || Count > End - Address)
        throw std::out_of_range("ReadFirmware: " + std::to_string(Count) + " bytes from " + Hex(Address) +
                                " do not lie within the firmware segment 0xF0000-0xFFFFF.");
    const std::string Segment =
        IsWindows9x() ? ReadSegmentInPlace(reinterpret_cast<const void*>(std::uintptr_t{FirmwareSegmentAddress}))
                      : ReadSegmentFromFirmwareTable(FindGetSystemFirmwareTable());
    return Segment.substr(Address - FirmwareSegmentAddress, Count);
}

std::string FirmwareSourceName()
{
    return IsWindows9x() ? "memory at 0xF0000 (Windows 9x)" : "GetSystemFirmwareTable('FIRM', 0xE0000)";
}

// The two ways the Windows build reaches the firmware segment 0xF0000..0xFFFFF.
//
// Windows 9x maps the first megabyte of physical memory, the firmware
// segment included, at the same addresses of every process: the segment is
// read in place. The NT family maps nothing there (a read of 0xF0000 sees
// zeros or faults), so it asks the raw firmware table interface instead.
// Both take the system entry points they use as parameters, so that tests
// can drive every failure. Both return the 64 KiB as found, zeros included:
// ReadMachineFirmware (Firmware.h) refuses an all-zero result on every
// platform alike.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

using TGetSystemFirmwareTable = UINT(WINAPI*)(DWORD Provider, DWORD Table, PVOID Buffer, DWORD Size);

// The provider of the legacy firmware area, 'FIRM' in big-endian letters.
constexpr DWORD FirmwareProviderFirm = 0x4649524D;
// Its table 0xE0000 covers 0xE0000..0xFFFFF; the segment is the upper half.
constexpr DWORD FirmwareTableLegacy = 0xE0000;
constexpr DWORD FirmwareTableSize = 0x20000;

// True on Windows 95, 98 and Me, by the high bit of GetVersion.
bool IsWindows9x();

// The 64 KiB segment as mapped at Segment in this process (on Windows 9x:
// address 0xF0000). A page that cannot be read raises an error naming its
// physical address instead of faulting.
std::string ReadSegmentInPlace(const void* Segment);

// The 64 KiB segment from GetTable('FIRM', 0xE0000), which is null where
// this Windows lacks the function.
std::string ReadSegmentFromFirmwareTable(TGetSystemFirmwareTable GetTable);

// GetSystemFirmwareTable from kernel32, or null before Windows Vista and
// Windows Server 2003 SP1.
TGetSystemFirmwareTable FindGetSystemFirmwareTable();

// SPDX-License-Identifier: MIT
// The legacy firmware segment, physical addresses 0xF0000..0xFFFFF: its
// place, the top 8 KiB whose texts are listed, and the range rule every
// reader and every caller of one shares.
// Pure: no OS, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint32_t FirmwareRegionAddress = 0xF0000;   // physical
constexpr std::uint32_t FirmwareRegionSize = 0x10000;      // 64 KiB
constexpr std::uint32_t FirmwareStringsAddress = 0xFE000;  // top 8 KiB
constexpr std::uint32_t FirmwareStringsSize = 0x2000;

// Throws std::out_of_range unless Address..Address+Count-1 lies within
// 0xF0000..0xFFFFF (no overflow of the sum). Every ReadFirmware calls it
// first: a wrong range is a fault of the caller, never a reason to look at
// other memory.
void RequireFirmwareRange(std::uint32_t Address, std::uint32_t Count);

// Whether Address..Address+Count-1 lies within First..First+Size-1, the sum
// widened so that it cannot wrap.
constexpr bool IsWithin(std::uint64_t Address, std::uint64_t Count, std::uint32_t First, std::uint32_t Size)
{
    return Address >= First && Count <= Size && Address - First <= Size - Count;
}

// The top 8 KiB (0xFE000..0xFFFFF) out of Region, a copy of the whole
// segment. Throws std::invalid_argument when Region is not 65,536 bytes.
std::string_view FirmwareStringsWindow(std::string_view Region);

// Throws std::invalid_argument, naming What, unless Bytes holds exactly Size
// bytes.
void RequireFirmwareSize(std::string_view Bytes, std::size_t Size, const char* What);

// The check every function on a copy of the whole segment makes first:
// throws std::invalid_argument, "the firmware region must be 65536 bytes,
// not N", unless Region holds exactly 65,536 bytes.
void RequireFirmwareRegion(std::string_view Region);

// "0xF3000": the form the messages give addresses in.
std::string FirmwareAddressText(std::uint32_t Address);

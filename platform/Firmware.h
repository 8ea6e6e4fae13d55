// Access to the firmware region, physical addresses 0xF0000..0xFFFFF.
#pragma once

#include <cstdint>
#include <string>

// Returns the Count bytes stored from physical address Address upward, in
// address order. Requires Address >= 0xF0000 and Address + Count <= 0x100000.
// Throws an exception whose what() tells the user what could not be read and
// why when the bytes cannot be had; it never returns bytes that are not the
// firmware's.
std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count);

// A short name of what ReadFirmware reads on this platform, for reports
// ("/dev/mem", "GetSystemFirmwareTable('FIRM')", ...).
std::string FirmwareSourceName();

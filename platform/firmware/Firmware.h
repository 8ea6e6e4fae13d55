// SPDX-License-Identifier: MIT
// Access to the firmware segment, physical addresses 0xF0000..0xFFFFF, and
// the checks of a live read that every reader and every caller of
// ReadFirmware shares. The segment's place and range rule are the report's,
// in FirmwareSegment.h.
#pragma once

#include "FirmwareSegment.h"

#include <cstdint>
#include <string>
#include <string_view>

// Returns the Count bytes stored from physical address Address upward, in
// address order. Requires a range that RequireFirmwareRange accepts. Throws
// an exception whose what() tells the user what could not be read and why
// when the bytes cannot be had. It returns what the source holds, zeros
// included; ReadMachineFirmware judges them.
std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count);

// A short name of what ReadFirmware reads on this platform, for reports
// ("/dev/mem", "GetSystemFirmwareTable('FIRM', 0xE0000)", ...).
std::string FirmwareSourceName();

// Throws std::runtime_error unless Bytes holds exactly Count bytes.
void RequireFirmwareLength(std::string_view Bytes, std::uint32_t Count);

// Throws std::runtime_error, naming Source and the range, when Bytes holds
// only zero bytes: what a machine without a legacy segment, or a system that
// hides it, shows in its place. A real segment always has its reset vector
// at 0xFFFF0, inside the top 8 KiB, so neither read is ever all zero.
void RequireFirmwareBytes(std::string_view Bytes, std::uint32_t Address, const std::string& Source);

// What the window and fwreport-cli show of the running machine: ReadFirmware,
// then exactly Count bytes that are not all zero. Image files skip this.
// Inline, so that ReadFirmware is wanted by the caller, which links the
// reader, and not by the rules, which the reader itself links.
inline std::string ReadMachineFirmware(std::uint32_t Address, std::uint32_t Count)
{
    std::string Bytes = ReadFirmware(Address, Count);
    RequireFirmwareLength(Bytes, Count);
    RequireFirmwareBytes(Bytes, Address, FirmwareSourceName());
    return Bytes;
}

// The window's two reads of the running machine, in the window's order: the
// top 8 KiB for the listing (GetFirmwareStrings), then the whole segment for
// the fingerprint (GetFirmwareFingerprint). A report of the running machine
// reads the same in the same order, so that a failure gives the very message
// the window would show.
inline std::string ReadMachineStringsWindow()
{
    return ReadMachineFirmware(FirmwareStringsAddress, FirmwareStringsSize);
}

inline std::string ReadMachineSegment()
{
    return ReadMachineFirmware(FirmwareRegionAddress, FirmwareRegionSize);
}

struct TMachineFirmware {
    std::string StringsWindow;  // the first read
    std::string Region;         // the second
};

// Both reads, in that order.
inline TMachineFirmware ReadMachineFirmwareAsTheWindowDoes()
{
    TMachineFirmware Read;
    Read.StringsWindow = ReadMachineStringsWindow();
    Read.Region = ReadMachineSegment();
    return Read;
}

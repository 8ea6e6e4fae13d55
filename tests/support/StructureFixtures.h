// Firmware structures built byte by byte for the tests, with their
// checksums made to hold, and a region that holds one of each kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Value as little-endian bytes, written independently of the scanner.
std::string Le16(std::uint16_t Value);
std::string Le32(std::uint32_t Value);
std::string Le64(std::uint64_t Value);

// Sets the byte at ChecksumOffset so that the first Covered bytes sum to 0 mod 256.
std::string WithChecksum(std::string Bytes, std::size_t ChecksumOffset, std::size_t Covered);

// Each structure as firmware stores it, checksums holding. Header lengths
// are the usual ones; the Smbios2 entry point holds its _DMI_ anchor at +0x10.
std::string Smbios2Entry(std::uint8_t Major, std::uint8_t Minor, std::uint32_t TableAddress,
                         std::uint16_t TableLength, std::uint16_t Count);
std::string Smbios3Entry(std::uint8_t Major, std::uint8_t Minor, std::uint8_t Docrev, std::uint32_t MaximumSize,
                         std::uint64_t TableAddress);
// Revision 0 or 1: 20 bytes; revision 2 and later: 36, with the extended checksum.
std::string AcpiRootPointer(std::uint8_t Revision, std::string_view OemId, std::uint32_t Rsdt, std::uint64_t Xsdt);
std::string MpFloatingPointer(std::uint8_t Revision, std::uint32_t ConfigurationTable);
std::string PirTable(std::uint16_t Version, std::uint32_t SlotEntries);
std::string PnpHeader(std::uint8_t Version);
std::string Bios32Directory(std::uint32_t EntryPoint, std::uint8_t Revision);

// A region holding one structure of each kind, an MP pointer whose checksum
// fails, a Plug and Play header of length zero, a far jump to F000:1234 as
// the reset vector, the date "04/01/24" and the model byte 0xFC.
std::string StructuresRegion();

// StructuresRegion's --structures output, each line ended by Newline.
std::string StructuresListing(std::string_view Newline);

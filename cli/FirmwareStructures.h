// SPDX-License-Identifier: MIT
// The well-known structures of the legacy firmware segment: the anchors that
// operating systems search for on its 16-byte boundaries (SMBIOS, ACPI, MP,
// PCI IRQ routing, Plug and Play, BIOS32), each with its length, its checksum
// and its main fields, and the three fixed items at its top (the reset
// vector, the BIOS date, the model byte).
// Pure byte logic: no OS, no I/O. Nothing is ever read outside the region.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class TStructureKind {
    Smbios2,  // "_SM_"
    Dmi,      // "_DMI_", the intermediate anchor of an SMBIOS 2.x entry point
    Smbios3,  // "_SM3_"
    Acpi,     // "RSD PTR "
    Mp,       // "_MP_"
    Pir,      // "$PIR"
    Pnp,      // "$PnP"
    Bios32,   // "_32_"
};

// The signature as it stands in the firmware.
std::string_view StructureAnchor(TStructureKind Kind);

// Why a structure cannot be checked as a whole.
enum class TTruncation {
    None,
    HeaderPastEnd,   // the bytes that give its length lie past 0xFFFFF
    LengthTooShort,  // its length is zero, or too short for its own header
    LengthPastEnd,   // its length runs past 0xFFFFF
};

struct TSmbios2Fields {
    std::uint8_t Major, Minor;
    std::uint32_t TableAddress;
    std::uint16_t TableLength, StructureCount;
    bool operator==(const TSmbios2Fields&) const = default;
};

struct TDmiFields {
    std::uint32_t TableAddress;
    std::uint16_t TableLength, StructureCount;
    std::uint8_t BcdRevision;  // 0x28 is 2.8
    bool operator==(const TDmiFields&) const = default;
};

struct TSmbios3Fields {
    std::uint8_t Major, Minor, Docrev;
    std::uint32_t TableMaximumSize;
    std::uint64_t TableAddress;
    bool operator==(const TSmbios3Fields&) const = default;
};

struct TAcpiFields {
    std::array<char, 6> OemId;  // as stored
    std::uint8_t Revision;
    std::uint32_t RsdtAddress;
    std::optional<std::uint64_t> XsdtAddress;     // revision 2 and later
    std::optional<bool> ExtendedChecksumOk;       // revision 2 and later, when not truncated
    bool operator==(const TAcpiFields&) const = default;
};

struct TMpFields {
    std::uint8_t SpecificationRevision;  // 1 is 1.1, 4 is 1.4
    std::uint32_t ConfigurationTableAddress;
    bool operator==(const TMpFields&) const = default;
};

struct TPirFields {
    std::uint16_t Version;  // 0x0100 is 1.0
    std::uint32_t SlotEntries;
    bool operator==(const TPirFields&) const = default;
};

struct TPnpFields {
    std::uint8_t Version;  // 0x10 is 1.0
    bool operator==(const TPnpFields&) const = default;
};

struct TBios32Fields {
    std::uint32_t EntryPoint;
    std::uint8_t Revision;
    bool operator==(const TBios32Fields&) const = default;
};

// std::monostate: the fields lie (partly) past the region's end.
using TStructureFields = std::variant<std::monostate, TSmbios2Fields, TDmiFields, TSmbios3Fields, TAcpiFields,
                                      TMpFields, TPirFields, TPnpFields, TBios32Fields>;

struct TFirmwareStructure {
    TStructureKind Kind = TStructureKind::Smbios2;
    std::uint32_t Address = 0;            // physical, of the signature's first byte
    std::optional<std::uint32_t> Length;  // as the header gives it; none when it lies past the end
    TTruncation Truncation = TTruncation::None;
    // Whether the bytes it covers sum to 0 mod 256 (for ACPI from revision 2
    // on, the extended checksum too); none when truncated, since the bytes
    // are not all there to sum.
    std::optional<bool> ChecksumOk;
    TStructureFields Fields;
    bool operator==(const TFirmwareStructure&) const = default;
};

// The far jump at 0xFFFF0 that the processor executes first.
struct TResetVector {
    std::array<std::uint8_t, 5> Bytes{};
    bool IsFarJump = false;  // the first byte is 0xEA
    std::uint16_t Segment = 0, Offset = 0;  // the target, when IsFarJump
    bool operator==(const TResetVector&) const = default;
};

constexpr std::uint32_t ResetVectorAddress = 0xFFFF0;
constexpr std::uint32_t BiosDateAddress = 0xFFFF5;
constexpr std::uint32_t ModelByteAddress = 0xFFFFE;

struct TFirmwareStructures {
    std::vector<TFirmwareStructure> Structures;  // in address order
    TResetVector ResetVector;
    std::optional<std::string> BiosDate;  // the 8 bytes, when all are printable ASCII
    std::uint8_t ModelByte = 0;
};

// Scans every 16-byte boundary of Region, the 64 KiB at 0xF0000..0xFFFFF.
// A signature inside another structure's bytes is reported too: its checksum
// tells whether it is real. Throws std::invalid_argument when Region is not
// 65,536 bytes.
TFirmwareStructures FindFirmwareStructures(std::string_view Region);

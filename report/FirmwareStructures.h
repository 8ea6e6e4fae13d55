// SPDX-License-Identifier: MIT
// The well-known structures of the legacy firmware segment: the anchors that
// operating systems search for on its 16-byte boundaries (SMBIOS, ACPI, MP,
// PCI IRQ routing, Plug and Play, BIOS32), each with its length, its checksum
// and its main fields, and the three fixed items at its top (the reset
// vector, the BIOS date, the model byte).
// Each kind is described once, in a table of rules (StructureKindRule): the
// scanner reads it to decode, and each decoded field points at its rule,
// whose Key the JSON writes. How a structure is put in words is the views'.
// Pure byte logic: no OS, no I/O. Nothing is ever read outside the region.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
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

// Where a field's value comes from.
enum class TFieldSource {
    Bytes,             // Width bytes at Offset: a little-endian number
    Text,              // Width bytes at Offset, as stored (an OEM name, say)
    SlotEntries,       // the 16-byte entries the stated length leaves after the header
    ExtendedChecksum,  // whether the extended checksum over the stated length holds
};

struct TStructureFieldRule {
    std::string_view Key;  // the JSON member
    TFieldSource Source;
    std::uint8_t Offset;   // from the anchor's first byte
    std::uint8_t Width;    // in bytes
    bool ExtendedOnly;     // there only in the extended form (see TStructureExtension)
};

// Where a structure's length comes from.
enum class TLengthRule {
    Fixed,       // Value itself
    Byte,        // the byte at Value
    Paragraphs,  // the byte at Value, in 16-byte units
    Word,        // the 16-bit word at Value
    Dword,       // the 32-bit word at Value
};

struct TStructureLength {
    TLengthRule Rule;
    std::uint8_t Value;
};

// A structure whose revision byte reaches MinRevision grows: it states its
// length, has a longer header and a second, extended checksum over that
// length, while the first checksum still covers the first form's length.
struct TStructureExtension {
    std::uint8_t RevisionOffset;
    std::uint8_t MinRevision;
    TStructureLength Length;
    std::uint8_t HeaderSize;
};

struct TStructureKindRule {
    TStructureKind Kind;
    std::string_view Anchor;  // the signature as it stands in the firmware
    // The least length that holds the header's fields, and where the length
    // is found; the checksum covers that length.
    std::uint8_t HeaderSize;
    TStructureLength Length;
    std::optional<TStructureExtension> Extension;
    std::span<const TStructureFieldRule> Fields;  // in the order both outputs give them
};

const TStructureKindRule& StructureKindRule(TStructureKind Kind);

// The signature as it stands in the firmware.
std::string_view StructureAnchor(TStructureKind Kind);

// Why a structure cannot be checked as a whole.
enum class TTruncation {
    None,
    HeaderPastEnd,   // the bytes that give its length lie past 0xFFFFF
    LengthTooShort,  // its length is zero, or too short for its own header
    LengthPastEnd,   // its length runs past 0xFFFFF
};

// A number; the bytes as stored (TFieldSource::Text); or a judgement, none
// while it cannot be made (TFieldSource::ExtendedChecksum).
using TFieldValue = std::variant<std::uint64_t, std::string, std::optional<bool>>;

struct TStructureField {
    const TStructureFieldRule* Rule = nullptr;  // into its kind's Fields
    TFieldValue Value;
    bool operator==(const TStructureField&) const = default;
};

struct TFirmwareStructure {
    TStructureKind Kind = TStructureKind::Smbios2;
    std::uint32_t Address = 0;            // physical, of the signature's first byte
    std::optional<std::uint32_t> Length;  // as the header gives it; none when it lies past the end
    TTruncation Truncation = TTruncation::None;
    // Whether the bytes it covers sum to 0 mod 256 (for an extended form,
    // the extended checksum too); none when truncated, since the bytes are
    // not all there to sum.
    std::optional<bool> ChecksumOk;
    // In the order of its kind's rules; empty when the header lies (partly)
    // past the region's end.
    std::vector<TStructureField> Fields;
    bool operator==(const TFirmwareStructure&) const = default;

    // The value of the field Key as a number; none when it is not there.
    std::optional<std::uint64_t> Number(std::string_view Key) const;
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

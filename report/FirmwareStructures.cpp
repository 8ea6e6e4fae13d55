// SPDX-License-Identifier: MIT
#include "FirmwareStructures.h"

#include "FirmwareSegment.h"

#include <stdexcept>

namespace {

// ---- The kinds ----

using enum TFieldSource;
using enum TLengthRule;

// Each kind's fields: JSON member, source, offset, width, and whether only
// the extended form has it.
constexpr TStructureFieldRule Smbios2Fields[] = {
    {"major", Bytes, 0x06, 1, false},
    {"minor", Bytes, 0x07, 1, false},
    {"table_address", Bytes, 0x18, 4, false},
    {"table_length", Bytes, 0x16, 2, false},
    {"structure_count", Bytes, 0x1C, 2, false},
};
constexpr TStructureFieldRule DmiFields[] = {
    {"table_address", Bytes, 0x08, 4, false},
    {"table_length", Bytes, 0x06, 2, false},
    {"structure_count", Bytes, 0x0C, 2, false},
    {"bcd_revision", Bytes, 0x0E, 1, false},  // 0x28 is 2.8
};
constexpr TStructureFieldRule Smbios3Fields[] = {
    {"major", Bytes, 0x07, 1, false},
    {"minor", Bytes, 0x08, 1, false},
    {"docrev", Bytes, 0x09, 1, false},
    {"table_address", Bytes, 0x10, 8, false},
    {"table_maximum_size", Bytes, 0x0C, 4, false},
};
constexpr TStructureFieldRule AcpiFields[] = {
    {"oem_id", Text, 9, 6, false},
    {"revision", Bytes, 15, 1, false},
    {"rsdt_address", Bytes, 16, 4, false},
    {"xsdt_address", Bytes, 24, 8, true},
    {"extended_checksum_ok", ExtendedChecksum, 0, 0, true},
};
constexpr TStructureFieldRule MpFields[] = {
    {"revision", Bytes, 9, 1, false},  // 1 is 1.1, 4 is 1.4
    {"configuration_table_address", Bytes, 4, 4, false},
};
constexpr TStructureFieldRule PirFields[] = {
    {"version", Bytes, 4, 2, false},  // 0x0100 is 1.0
    {"slot_entries", SlotEntries, 0, 0, false},
};
constexpr TStructureFieldRule PnpFields[] = {
    {"version", Bytes, 4, 1, false},  // 0x10 is 1.0
};
constexpr TStructureFieldRule Bios32Fields[] = {
    {"entry_point", Bytes, 4, 4, false},
    {"revision", Bytes, 8, 1, false},
};

// Up to revision 1 the ACPI root pointer is 20 bytes and has no length
// field; from revision 2 on it states its length and adds a second checksum
// over it.
constexpr TStructureKindRule KindRules[] = {
    {TStructureKind::Smbios2, "_SM_", 0x1E, {Byte, 5}, std::nullopt, Smbios2Fields},
    // Its length is fixed, not stored.
    {TStructureKind::Dmi, "_DMI_", 15, {Fixed, 15}, std::nullopt, DmiFields},
    {TStructureKind::Smbios3, "_SM3_", 0x18, {Byte, 6}, std::nullopt, Smbios3Fields},
    {TStructureKind::Acpi, "RSD PTR ", 20, {Fixed, 20}, TStructureExtension{15, 2, {Dword, 20}, 36},
     AcpiFields},
    {TStructureKind::Mp, "_MP_", 16, {Paragraphs, 8}, std::nullopt, MpFields},
    {TStructureKind::Pir, "$PIR", 32, {Word, 6}, std::nullopt, PirFields},
    {TStructureKind::Pnp, "$PnP", 9, {Byte, 5}, std::nullopt, PnpFields},
    {TStructureKind::Bios32, "_32_", 16, {Paragraphs, 9}, std::nullopt, Bios32Fields},
};

// StructureKindRule looks a kind up by its place in the table.
constexpr bool RulesStandInTheKindsOrder()
{
    for (std::size_t Index = 0; Index < std::size(KindRules); ++Index) {
        if (static_cast<std::size_t>(KindRules[Index].Kind) != Index)
            return false;
    }
    return std::size(KindRules) == static_cast<std::size_t>(TStructureKind::Bios32) + 1;
}
static_assert(RulesStandInTheKindsOrder());

constexpr std::size_t AnchorAlignment = 16;
constexpr std::size_t SlotEntrySize = 16;

// ---- Reading ----

// Out of line, so that each checked load costs a call, not a throw.
[[noreturn]] [[gnu::noinline]] void ThrowReadPastEnd()
{
    throw std::logic_error("a structure read past the firmware region");
}

// The bytes from one anchor to the region's end. Every load is checked
// against that end, so a header cut off by the region is never completed
// from whatever memory follows it; the loads are little-endian by shifts.
class TAnchorBytes {
public:
    TAnchorBytes(std::string_view Region, std::size_t Offset) : Bytes(Region.substr(Offset)) {}

    bool Holds(std::size_t Offset, std::size_t Count) const
    {
        return Offset <= Bytes.size() && Count <= Bytes.size() - Offset;
    }
    std::uint8_t Byte(std::size_t Offset) const { return static_cast<std::uint8_t>(Load(Offset, 1)); }
    std::uint16_t Word(std::size_t Offset) const { return static_cast<std::uint16_t>(Load(Offset, 2)); }
    // Count bytes, little-endian: the first is the lowest.
    std::uint64_t Load(std::size_t Offset, std::size_t Count) const
    {
        Require(Offset, Count);
        std::uint64_t Value = 0;
        for (std::size_t Index = Count; Index-- > 0;)
            Value = (Value << 8) | static_cast<std::uint8_t>(Bytes[Offset + Index]);
        return Value;
    }
    std::string Text(std::size_t Offset, std::size_t Count) const
    {
        Require(Offset, Count);
        return std::string(Bytes.substr(Offset, Count));
    }
    bool StartsWith(std::string_view Signature) const { return Bytes.substr(0, Signature.size()) == Signature; }
    bool SumsToZero(std::size_t Count) const
    {
        Require(0, Count);
        unsigned Sum = 0;
        for (std::size_t Index = 0; Index < Count; ++Index)
            Sum += static_cast<std::uint8_t>(Bytes[Index]);
        return (Sum & 0xFF) == 0;
    }

private:
    void Require(std::size_t Offset, std::size_t Count) const
    {
        // The callers check Holds first; reaching this is a fault of ours,
        // and an error beats reading past the region.
        if (!Holds(Offset, Count))
            ThrowReadPastEnd();
    }

    std::string_view Bytes;
};

// The length as the header gives it, when the bytes that hold it are there.
std::optional<std::uint32_t> LengthOf(const TStructureLength& Length, const TAnchorBytes& At)
{
    const std::size_t Width = Length.Rule == Word ? 2 : Length.Rule == Dword ? 4 : 1;
    if (Length.Rule == Fixed)
        return Length.Value;
    if (!At.Holds(Length.Value, Width))
        return std::nullopt;
    const auto Stored = static_cast<std::uint32_t>(At.Load(Length.Value, Width));
    return Length.Rule == Paragraphs ? 16 * Stored : Stored;
}

// Sets the length, the truncation and the checksum. HeaderSize is the least
// length that holds the structure's own header fields.
void Judge(TFirmwareStructure& Structure, const TAnchorBytes& At, std::optional<std::uint32_t> Length,
           std::size_t HeaderSize)
{
    Structure.Length = Length;
    if (!Length)
        Structure.Truncation = TTruncation::HeaderPastEnd;
    else if (*Length == 0 || *Length < HeaderSize)
        Structure.Truncation = TTruncation::LengthTooShort;
    else if (!At.Holds(0, *Length))
        Structure.Truncation = TTruncation::LengthPastEnd;
    else
        Structure.ChecksumOk = At.SumsToZero(*Length);
}

void Read(TFirmwareStructure& Structure, const TStructureKindRule& Rule, const TAnchorBytes& At)
{
    bool Extended = false;
    if (const auto& Extension = Rule.Extension) {
        // Which form it is decides where the length is.
        if (!At.Holds(Extension->RevisionOffset, 1)) {
            Judge(Structure, At, std::nullopt, Rule.HeaderSize);
            return;
        }
        Extended = At.Byte(Extension->RevisionOffset) >= Extension->MinRevision;
    }
    const std::size_t HeaderSize = Extended ? Rule.Extension->HeaderSize : Rule.HeaderSize;
    const std::optional<std::uint32_t> Length = LengthOf(Extended ? Rule.Extension->Length : Rule.Length, At);
    Judge(Structure, At, Length, HeaderSize);

    // Both checksums must hold; the extended one is a field of its own.
    std::optional<bool> ExtendedChecksumOk;
    if (Extended && Structure.ChecksumOk) {
        ExtendedChecksumOk = *Structure.ChecksumOk;
        Structure.ChecksumOk = *ExtendedChecksumOk && At.SumsToZero(*LengthOf(Rule.Length, At));
    }
    if (!At.Holds(0, HeaderSize))
        return;
    for (const TStructureFieldRule& Field : Rule.Fields) {
        if (Field.ExtendedOnly && !Extended)
            continue;
        TFieldValue Value;
        switch (Field.Source) {
        case Bytes:
            Value = At.Load(Field.Offset, Field.Width);
            break;
        case Text:
            Value = At.Text(Field.Offset, Field.Width);
            break;
        case SlotEntries:
            Value = std::uint64_t{*Length >= HeaderSize ? (*Length - HeaderSize) / SlotEntrySize : 0};
            break;
        case ExtendedChecksum:
            Value = ExtendedChecksumOk;
            break;
        }
        Structure.Fields.push_back({&Field, std::move(Value)});
    }
}

}  // namespace

const TStructureKindRule& StructureKindRule(TStructureKind Kind)
{
    return KindRules[static_cast<std::size_t>(Kind)];
}

std::string_view StructureAnchor(TStructureKind Kind)
{
    return StructureKindRule(Kind).Anchor;
}

std::optional<std::uint64_t> TFirmwareStructure::Number(std::string_view Key) const
{
    for (const TStructureField& Field : Fields) {
        if (Field.Rule->Key == Key) {
            if (const auto* Value = std::get_if<std::uint64_t>(&Field.Value))
                return *Value;
        }
    }
    return std::nullopt;
}

TFirmwareStructures FindFirmwareStructures(std::string_view Region)
{
    RequireFirmwareRegion(Region);
    TFirmwareStructures Result;
    for (std::size_t Offset = 0; Offset < Region.size(); Offset += AnchorAlignment) {
        const TAnchorBytes At(Region, Offset);
        for (const TStructureKindRule& Rule : KindRules) {
            if (!At.StartsWith(Rule.Anchor))
                continue;
            TFirmwareStructure Structure;
            Structure.Kind = Rule.Kind;
            Structure.Address = static_cast<std::uint32_t>(FirmwareRegionAddress + Offset);
            Read(Structure, Rule, At);
            Result.Structures.push_back(std::move(Structure));
        }
    }

    const TAnchorBytes Top(Region, ResetVectorAddress - FirmwareRegionAddress);
    TResetVector& Reset = Result.ResetVector;
    for (std::size_t Index = 0; Index < Reset.Bytes.size(); ++Index)
        Reset.Bytes[Index] = Top.Byte(Index);
    Reset.IsFarJump = Reset.Bytes[0] == 0xEA;
    Reset.Offset = Reset.IsFarJump ? Top.Word(1) : 0;
    Reset.Segment = Reset.IsFarJump ? Top.Word(3) : 0;

    const std::string Date = Top.Text(BiosDateAddress - ResetVectorAddress, 8);
    bool Printable = true;
    for (char Character : Date)
        Printable = Printable && Character >= 0x20 && Character <= 0x7E;
    if (Printable)
        Result.BiosDate = Date;
    Result.ModelByte = Top.Byte(ModelByteAddress - ResetVectorAddress);
    return Result;
}

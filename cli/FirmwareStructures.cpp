// SPDX-License-Identifier: MIT
#include "FirmwareStructures.h"

#include "Firmware.h"
#include "FirmwareReport.h"

#include <iterator>
#include <stdexcept>

namespace {

// Out of line, so that each checked load costs a call, not a throw.
[[noreturn]] [[gnu::noinline]] void ThrowReadPastEnd()
{
    // A logic_error marks a fault in this parser, not bad firmware, which is reported through
    // Truncation instead.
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
        // Compares Count with the bytes left after Offset rather than forming Offset + Count, so a
        // huge Count cannot wrap around and pass.
        return Offset <= Bytes.size() && Count <= Bytes.size() - Offset;
    }
    std::uint8_t Byte(std::size_t Offset) const { return static_cast<std::uint8_t>(Load(Offset, 1)); }
    std::uint16_t Word(std::size_t Offset) const { return static_cast<std::uint16_t>(Load(Offset, 2)); }
    std::uint32_t Dword(std::size_t Offset) const { return static_cast<std::uint32_t>(Load(Offset, 4)); }
    std::uint64_t Qword(std::size_t Offset) const { return Load(Offset, 8); }
    // substr stops at the end of Bytes, so an anchor too near the region's end to hold the whole
    // signature compares unequal.
    bool StartsWith(std::string_view Signature) const { return Bytes.substr(0, Signature.size()) == Signature; }
    bool SumsToZero(std::size_t Count) const
    {
        Require(0, Count);
        // Only the low byte of the sum matters: bytes 0x80 and 0x80 sum to 0x100, whose low byte
        // is 0, so they pass.
        unsigned Sum = 0;
        for (std::size_t Index = 0; Index < Count; ++Index)
            Sum += static_cast<std::uint8_t>(Bytes[Index]);
        return (Sum & 0xFF) == 0;
    }

private:
    // Count bytes, little-endian: the first is the lowest.
    std::uint64_t Load(std::size_t Offset, std::size_t Count) const
    {
        Require(Offset, Count);
        std::uint64_t Value = 0;
        // Builds the value from the highest byte down: bytes 34 12 at Offset give 0x1234.
        for (std::size_t Index = Count; Index-- > 0;)
            Value = (Value << 8) | static_cast<std::uint8_t>(Bytes[Offset + Index]);
        return Value;
    }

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
std::optional<std::uint32_t> ByteLength(const TAnchorBytes& At, std::size_t Offset, std::uint32_t Unit = 1)
{
    if (!At.Holds(Offset, 1))
        return std::nullopt;
    // Unit scales a length stored in 16-byte units, as MP and BIOS32 store theirs: a stored 1
    // gives 16.
    return Unit * At.Byte(Offset);
}

// Sets the length, the truncation and the checksum. HeaderSize is the least
// length that holds the structure's own header fields.
void Judge(TFirmwareStructure& Structure, const TAnchorBytes& At, std::optional<std::uint32_t> Length,
           std::size_t HeaderSize)
{
    Structure.Length = Length;
    // The checks run in order, and ChecksumOk is set only when the whole stated length is present.
    // For example, an SMBIOS 2 length of 0x1F passes the 0x1E header check; a length of 0x10 is
    // LengthTooShort.
    if (!Length)
        Structure.Truncation = TTruncation::HeaderPastEnd;
    else if (*Length == 0 || *Length < HeaderSize)
        Structure.Truncation = TTruncation::LengthTooShort;
    else if (!At.Holds(0, *Length))
        Structure.Truncation = TTruncation::LengthPastEnd;
    else
        Structure.ChecksumOk = At.SumsToZero(*Length);
}

void ReadSmbios2(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 0x1E;  // through the structure count
    Judge(Structure, At, ByteLength(At, 5), HeaderSize);
    // Fields are filled only when the whole header is present, even if Judge found a truncation;
    // otherwise they stay monostate.
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TSmbios2Fields{At.Byte(6), At.Byte(7), At.Dword(0x18), At.Word(0x16), At.Word(0x1C)};
}

void ReadDmi(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    // Its length is fixed, not stored.
    constexpr std::size_t Size = 15;
    // With a fixed length, the only truncation possible is LengthPastEnd, when fewer than 15 bytes
    // remain before the region's end.
    Judge(Structure, At, Size, Size);
    if (At.Holds(0, Size))
        Structure.Fields = TDmiFields{At.Dword(8), At.Word(6), At.Word(0x0C), At.Byte(0x0E)};
}

void ReadSmbios3(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 0x18;
    Judge(Structure, At, ByteLength(At, 6), HeaderSize);
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TSmbios3Fields{At.Byte(7), At.Byte(8), At.Byte(9), At.Dword(0x0C), At.Qword(0x10)};
}

void ReadAcpi(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    // Up to revision 1 the pointer is 20 bytes and has no length field; from
    // revision 2 on it states its length and adds a second checksum over it.
    constexpr std::size_t FirstSize = 20, ExtendedHeaderSize = 36;
    // Without the revision byte, neither the layout nor the length can be told, so this is
    // reported as HeaderPastEnd.
    if (!At.Holds(15, 1)) {
        Judge(Structure, At, std::nullopt, FirstSize);
        return;
    }
    const std::uint8_t Revision = At.Byte(15);
    const bool Extended = Revision >= 2;
    std::optional<std::uint32_t> Length = FirstSize;
    if (Extended)
        Length = At.Holds(20, 4) ? std::optional(At.Dword(20)) : std::nullopt;
    const std::size_t HeaderSize = Extended ? ExtendedHeaderSize : FirstSize;
    Judge(Structure, At, Length, HeaderSize);

    std::optional<bool> ExtendedChecksumOk;
    // Judge summed the whole extended length; that result becomes ExtendedChecksumOk. ChecksumOk
    // then also needs the first 20 bytes to sum to zero, so an extended sum that is right over a
    // bad first part gives false and true.
    if (Extended && Structure.ChecksumOk) {
        ExtendedChecksumOk = *Structure.ChecksumOk;
        Structure.ChecksumOk = *ExtendedChecksumOk && At.SumsToZero(FirstSize);
    }
    if (At.Holds(0, HeaderSize)) {
        std::array<char, 6> OemId;
        for (std::size_t Index = 0; Index < OemId.size(); ++Index)
            OemId[Index] = static_cast<char>(At.Byte(9 + Index));
        Structure.Fields = TAcpiFields{OemId, Revision, At.Dword(16),
                                       Extended ? std::optional(At.Qword(24)) : std::nullopt, ExtendedChecksumOk};
    }
}

void ReadMp(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 16;
    Judge(Structure, At, ByteLength(At, 8, 16), HeaderSize);
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TMpFields{At.Byte(9), At.Dword(4)};
}

void ReadPir(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 32, SlotEntrySize = 16;
    // Unlike the byte lengths, this length is a 16-bit word at offset 6.
    const std::optional<std::uint32_t> Length = At.Holds(6, 2) ? std::optional<std::uint32_t>(At.Word(6)) : std::nullopt;
    Judge(Structure, At, Length, HeaderSize);
    if (At.Holds(0, HeaderSize)) {
        // Length always has a value here, because holding 32 bytes implies holding offset 6. A
        // length of 64 gives (64 - 32) / 16 = 2 entries, and a length under 32 gives 0.
        const std::uint32_t Entries = *Length >= HeaderSize ? (*Length - HeaderSize) / SlotEntrySize : 0;
        Structure.Fields = TPirFields{At.Word(4), Entries};
    }
}

void ReadPnp(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 9;  // through the checksum byte
    Judge(Structure, At, ByteLength(At, 5), HeaderSize);
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TPnpFields{At.Byte(4)};
}

void ReadBios32(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 16;
    Judge(Structure, At, ByteLength(At, 9, 16), HeaderSize);
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TBios32Fields{At.Dword(4), At.Byte(8)};
}

struct TAnchorRule {
    TStructureKind Kind;
    std::string_view Signature;
    void (*Read)(TFirmwareStructure&, const TAnchorBytes&);
};

// Each rule's index must equal its Kind's value; the static_assert below enforces this.
constexpr TAnchorRule AnchorRules[] = {
    {TStructureKind::Smbios2, "_SM_", ReadSmbios2}, {TStructureKind::Dmi, "_DMI_", ReadDmi},
    {TStructureKind::Smbios3, "_SM3_", ReadSmbios3}, {TStructureKind::Acpi, "RSD PTR ", ReadAcpi},
    {TStructureKind::Mp, "_MP_", ReadMp},             {TStructureKind::Pir, "$PIR", ReadPir},
    {TStructureKind::Pnp, "$PnP", ReadPnp},           {TStructureKind::Bios32, "_32_", ReadBios32},
};

// StructureAnchor looks a kind up by its place in the table.
constexpr bool RulesStandInTheKindsOrder()
{
    // Both the position of each rule and the total count are checked, so a rule out of order or an
    // enumerator with no rule stops the build.
    for (std::size_t Index = 0; Index < std::size(AnchorRules); ++Index) {
        if (static_cast<std::size_t>(AnchorRules[Index].Kind) != Index)
            return false;
    }
    return std::size(AnchorRules) == static_cast<std::size_t>(TStructureKind::Bios32) + 1;
}
static_assert(RulesStandInTheKindsOrder());

constexpr std::size_t AnchorAlignment = 16;

}  // namespace

std::string_view StructureAnchor(TStructureKind Kind)
{
    // There is no range check: this relies on the static_assert and on Kind being one of the
    // declared enumerators.
    return AnchorRules[static_cast<std::size_t>(Kind)].Signature;
}

TFirmwareStructures FindFirmwareStructures(std::string_view Region)
{
    if (Region.size() != FirmwareRegionSize)
        throw std::invalid_argument("the firmware region must be 65536 bytes");
    TFirmwareStructures Result;
    // Offsets ascend, so Structures comes out in address order. Every rule is tried at each
    // boundary, and each match is kept whether or not its checksum holds.
    for (std::size_t Offset = 0; Offset < Region.size(); Offset += AnchorAlignment) {
        const TAnchorBytes At(Region, Offset);
        for (const TAnchorRule& Rule : AnchorRules) {
            if (!At.StartsWith(Rule.Signature))
                continue;
            TFirmwareStructure Structure;
            Structure.Kind = Rule.Kind;
            Structure.Address = static_cast<std::uint32_t>(FirmwareRegionAddress + Offset);
            Rule.Read(Structure, At);
            Result.Structures.push_back(std::move(Structure));
        }
    }

    // Top starts at the reset vector, so the offsets below are relative to it: the date is at
    // 0xFFFF5 - 0xFFFF0 = 5 and the model byte at 14. A Byte past the region would throw
    // logic_error.
    const TAnchorBytes Top(Region, ResetVectorAddress - FirmwareRegionAddress);
    TResetVector& Reset = Result.ResetVector;
    for (std::size_t Index = 0; Index < Reset.Bytes.size(); ++Index)
        Reset.Bytes[Index] = Top.Byte(Index);
    // 0xEA is the x86 far jump whose operand is the offset word and then the segment word, so they
    // are read from bytes 1 and 3.
    Reset.IsFarJump = Reset.Bytes[0] == 0xEA;
    Reset.Offset = Reset.IsFarJump ? Top.Word(1) : 0;
    Reset.Segment = Reset.IsFarJump ? Top.Word(3) : 0;

    std::string Date;
    for (std::size_t Index = 0; Index < 8; ++Index)
        Date.push_back(static_cast<char>(Top.Byte(BiosDateAddress - ResetVectorAddress + Index)));
    bool Printable = true;
    // A single byte outside 0x20 to 0x7E leaves BiosDate empty. Bytes of 0x80 and above fail
    // whether char is signed or not.
    for (char Character : Date)
        Printable = Printable && Character >= 0x20 && Character <= 0x7E;
    if (Printable)
        Result.BiosDate = Date;
    Result.ModelByte = Top.Byte(ModelByteAddress - ResetVectorAddress);
    return Result;
}

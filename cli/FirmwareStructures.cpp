#include "FirmwareStructures.h"

#include "FirmwareReport.h"

#include <stdexcept>

namespace {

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
    std::uint8_t Byte(std::size_t Offset) const
    {
        Require(Offset, 1);
        return static_cast<std::uint8_t>(Bytes[Offset]);
    }
    std::uint16_t Word(std::size_t Offset) const
    {
        Require(Offset, 2);
        return static_cast<std::uint16_t>(Byte(Offset) | (Byte(Offset + 1) << 8));
    }
    std::uint32_t Dword(std::size_t Offset) const
    {
        Require(Offset, 4);
        return std::uint32_t{Word(Offset)} | (std::uint32_t{Word(Offset + 2)} << 16);
    }
    std::uint64_t Qword(std::size_t Offset) const
    {
        Require(Offset, 8);
        return std::uint64_t{Dword(Offset)} | (std::uint64_t{Dword(Offset + 4)} << 32);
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
            Sum += Byte(Index);
        return (Sum & 0xFF) == 0;
    }

private:
    void Require(std::size_t Offset, std::size_t Count) const
    {
        // The callers check Holds first; reaching this is a fault of ours,
        // and an error beats reading past the region.
        if (!Holds(Offset, Count))
            throw std::logic_error("firmware structure read past the end of the region");
    }

    std::string_view Bytes;
};

// The length as the header gives it, when the bytes that hold it are there.
std::optional<std::uint32_t> ByteLength(const TAnchorBytes& At, std::size_t Offset, std::uint32_t Unit = 1)
{
    if (!At.Holds(Offset, 1))
        return std::nullopt;
    return Unit * At.Byte(Offset);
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

void ReadSmbios2(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    constexpr std::size_t HeaderSize = 0x1E;  // through the structure count
    Judge(Structure, At, ByteLength(At, 5), HeaderSize);
    if (At.Holds(0, HeaderSize))
        Structure.Fields = TSmbios2Fields{At.Byte(6), At.Byte(7), At.Dword(0x18), At.Word(0x16), At.Word(0x1C)};
}

void ReadDmi(TFirmwareStructure& Structure, const TAnchorBytes& At)
{
    // Its length is fixed, not stored.
    constexpr std::size_t Size = 15;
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
    if (Extended && Structure.ChecksumOk) {
        ExtendedChecksumOk = *Structure.ChecksumOk;
        Structure.ChecksumOk = *ExtendedChecksumOk && At.SumsToZero(FirstSize);
    }
    if (At.Holds(0, HeaderSize)) {
        Structure.Fields = TAcpiFields{At.Text(9, 6), Revision, At.Dword(16),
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
    const std::optional<std::uint32_t> Length = At.Holds(6, 2) ? std::optional<std::uint32_t>(At.Word(6)) : std::nullopt;
    Judge(Structure, At, Length, HeaderSize);
    if (At.Holds(0, HeaderSize)) {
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

constexpr TAnchorRule AnchorRules[] = {
    {TStructureKind::Smbios2, "_SM_", ReadSmbios2}, {TStructureKind::Dmi, "_DMI_", ReadDmi},
    {TStructureKind::Smbios3, "_SM3_", ReadSmbios3}, {TStructureKind::Acpi, "RSD PTR ", ReadAcpi},
    {TStructureKind::Mp, "_MP_", ReadMp},             {TStructureKind::Pir, "$PIR", ReadPir},
    {TStructureKind::Pnp, "$PnP", ReadPnp},           {TStructureKind::Bios32, "_32_", ReadBios32},
};

constexpr std::size_t AnchorAlignment = 16;

}  // namespace

std::string_view StructureAnchor(TStructureKind Kind)
{
    for (const TAnchorRule& Rule : AnchorRules) {
        if (Rule.Kind == Kind)
            return Rule.Signature;
    }
    throw std::invalid_argument("unknown firmware structure kind");
}

TFirmwareStructures FindFirmwareStructures(std::string_view Region)
{
    if (Region.size() != FirmwareRegionSize)
        throw std::invalid_argument("the firmware region must be " + std::to_string(FirmwareRegionSize) +
                                    " bytes, not " + std::to_string(Region.size()));
    TFirmwareStructures Result;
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

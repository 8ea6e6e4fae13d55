// SPDX-License-Identifier: MIT
// The structure scanner on crafted regions: every anchor with a good and a
// bad checksum, truncation at the region's end, lengths of zero, anchors
// close together and inside each other, and nothing at all.
#include "FirmwareStructures.h"
#include "RegionFixtures.h"
#include "StructureFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Failures show the structure by its name, address and fields.
void PrintTo(const TFirmwareStructure& Structure, std::ostream* Out)
{
    *Out << StructureAnchor(Structure.Kind) << " at " << Structure.Address << ", length "
         << (Structure.Length ? std::to_string(*Structure.Length) : "none") << ", truncation "
         << static_cast<int>(Structure.Truncation) << ", checksum "
         << (Structure.ChecksumOk ? (*Structure.ChecksumOk ? "ok" : "BAD") : "none") << ", fields {";
    // Each field prints as its rule's key, then its value in the form of whichever alternative the
    // variant holds.
    for (const TStructureField& Field : Structure.Fields) {
        *Out << " " << Field.Rule->Key << ": ";
        // The value is tried first as a number, then as a string, which gtest prints quoted and
        // escaped. Anything else is read as the optional<bool> checksum judgement, and std::get
        // throws bad_variant_access if the variant held some other alternative.
        if (const auto* Number = std::get_if<std::uint64_t>(&Field.Value))
            *Out << *Number;
        else if (const auto* Text = std::get_if<std::string>(&Field.Value))
            *Out << testing::PrintToString(*Text);
        else
            *Out << testing::PrintToString(std::get<std::optional<bool>>(Field.Value));
    }
    *Out << " }";
}

namespace {

using namespace std::string_literals;

// The values of a kind's first fields, in the order its table gives them;
// none: its fields lie past the region's end.
using TValues = std::vector<TFieldValue>;

// A shared empty list for expected structures that carry no fields at all.
const TValues NoFields;

// Builds an expected structure by copying the scalar parts and pairing each given value with the
// rule at the same position in the kind's field table. Values may therefore cover only a prefix of
// the table, as in the truncation cases.
TFirmwareStructure Found(TStructureKind Kind, std::uint32_t Address, std::optional<std::uint32_t> Length,
                         TTruncation Truncation, std::optional<bool> ChecksumOk, const TValues& Values)
{
    TFirmwareStructure Structure;
    Structure.Kind = Kind;
    Structure.Address = Address;
    Structure.Length = Length;
    Structure.Truncation = Truncation;
    Structure.ChecksumOk = ChecksumOk;
    const auto Rules = StructureKindRule(Kind).Fields;
    // An expectation that lists more values than the kind has rules fails here, and the loop below
    // stops at the shorter of the two, so the extra values are dropped.
    EXPECT_LE(Values.size(), Rules.size());
    for (std::size_t Index = 0; Index < Values.size() && Index < Rules.size(); ++Index)
        Structure.Fields.push_back({&Rules[Index], Values[Index]});
    return Structure;
}

// A whole structure whose checksum holds: it has no truncation, the length it states, and
// ChecksumOk set to true.
TFirmwareStructure Good(TStructureKind Kind, std::uint32_t Address, std::uint32_t Length, const TValues& Values)
{
    return Found(Kind, Address, Length, TTruncation::None, true, Values);
}

// A number field's value.
TFieldValue N(std::uint64_t Value)
{
    // Returning through a uint64_t selects TFieldValue's number alternative, so a literal such as
    // N(2) is stored as a number.
    return Value;
}

// A checksum-judging field holds true, false, or nullopt when the sum was not judged, as when the
// stated length is too short.
TFieldValue Check(std::optional<bool> Value)
{
    return Value;
}

// Places Bytes at Address in a region built by TRegionBuilder and keeps only the Structures part
// of the scanner's result.
std::vector<TFirmwareStructure> Scan(std::uint32_t Address, const std::string& Bytes)
{
    return FindFirmwareStructures(TRegionBuilder().Put(Address, Bytes).Region()).Structures;
}

// At lies on a 16-byte boundary, since its low hex digit is 0, and is far enough below 0xFFFFF
// that the largest fixture fits. The 80-byte $PIR table, for example, ends at 0xF127F.
constexpr std::uint32_t At = 0xF1230;

// The literal has six characters plus its terminating zero, and exactly six bytes are kept, so the
// zero is left out.
TFieldValue Oem(const char (&Text)[7])
{
    return std::string(Text, 6);
}

TEST(FirmwareStructures, FindsEachAnchorWithItsFieldsAndJudgesItsChecksum)
{
    // The OEM id, the revision, two numbers, and then the verdict of the extended checksum, which
    // Check(true) expects to hold.
    const TValues Acpi2{Oem("OEMID2"), N(2), N(0x7FE1000), N(0x123456789ABCDEF0), Check(true)};
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<TFirmwareStructure> Expected;
        std::size_t ByteToBreak;  // a byte covered by the first structure's checksum only
    } Cases[] = {
        {"SMBIOS 2",
         Smbios2Entry(2, 8, 0x000F5A10, 388, 9),
         {Good(TStructureKind::Smbios2, At, 0x1F, TValues{N(2), N(8), N(0x000F5A10), N(388), N(9)}),
          Good(TStructureKind::Dmi, At + 0x10, 15, TValues{N(0x000F5A10), N(388), N(9), N(0x28)})},
         0x04},
        {"SMBIOS 3", Smbios3Entry(3, 6, 1, 0x12345678, 0xFEDCBA9876543210),
         {Good(TStructureKind::Smbios3, At, 0x18, TValues{N(3), N(6), N(1), N(0xFEDCBA9876543210), N(0x12345678)})}, 0x0A},
        {"ACPI revision 0", AcpiRootPointer(0, "BOCHS ", 0x07FE14A2, 0),
         {Good(TStructureKind::Acpi, At, 20, TValues{Oem("BOCHS "), N(0), N(0x07FE14A2)})}, 0x08},
        {"ACPI revision 2", AcpiRootPointer(2, "OEMID2", 0x7FE1000, 0x123456789ABCDEF0),
         {Good(TStructureKind::Acpi, At, 36, Acpi2)}, 0x21},
        {"MP", MpFloatingPointer(4, 0x000F5B00), {Good(TStructureKind::Mp, At, 16, TValues{N(4), N(0x000F5B00)})}, 0x0B},
        {"$PIR", PirTable(0x0100, 3), {Good(TStructureKind::Pir, At, 80, TValues{N(0x0100), N(3)})}, 0x50 - 1},
        {"$PnP", PnpHeader(0x10), {Good(TStructureKind::Pnp, At, 0x21, TValues{N(0x10)})}, 0x20},
        {"BIOS32", Bios32Directory(0x000FD3E0, 0), {Good(TStructureKind::Bios32, At, 16, TValues{N(0x000FD3E0), N(0)})},
         0x0F},
    };
    // The intact bytes must give exactly the expected list. SMBIOS 2 gives two structures because
    // its entry carries a second anchor at offset 0x10, which the scanner finds on the next
    // boundary as a Dmi structure.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Scan(At, Case.Bytes), Case.Expected);

        std::string Broken = Case.Bytes;
        // XOR with 0x40 changes the byte sum by 0x40 modulo 256, which is never zero, so the
        // covering checksum must fail. Only checksum state is edited in Expected below, so the
        // chosen byte must be one that no listed field reads.
        Broken[Case.ByteToBreak] = static_cast<char>(Broken[Case.ByteToBreak] ^ 0x40);
        std::vector<TFirmwareStructure> Expected = Case.Expected;
        // Only the first structure is marked bad; the Dmi structure behind SMBIOS 2 keeps its good
        // sum because byte 0x04 lies outside it.
        Expected[0].ChecksumOk = false;
        for (TStructureField& Field : Expected[0].Fields) {
            // A judgement that was true turns false, as in ACPI revision 2, where byte 0x21 lies
            // past the first 20 bytes and so breaks only the extended sum. Judgements that were
            // nullopt stay as they are.
            if (auto* Judged = std::get_if<std::optional<bool>>(&Field.Value); Judged && *Judged)
                *Judged = false;
        }
        EXPECT_EQ(Scan(At, Broken), Expected);
    }
}

TEST(FirmwareStructures, AcpiNeedsBothItsChecksums)
{
    // The first 20 bytes broken, the extended checksum made to hold again:
    // the pointer is still bad, and the fields say which sum failed.
    std::string Pointer = AcpiRootPointer(2, "OEMID2", 0x1000, 0x2000);
    // Adding 1 to byte 8 breaks the sum of the first 20 bytes. WithChecksum then rewrites the byte
    // at offset 32 so that the sum over all 36 bytes holds again.
    Pointer[8] = static_cast<char>(Pointer[8] + 1);
    Pointer = WithChecksum(Pointer, 32, 36);
    // ChecksumOk is false while the Check field stays true. The overall verdict fails when either
    // sum fails, but the field reports the extended sum alone.
    EXPECT_EQ(Scan(At, Pointer), (std::vector{Found(TStructureKind::Acpi, At, 36, TTruncation::None, false,
                                                    TValues{Oem("OEMID2"), N(2), N(0x1000), N(0x2000), Check(true)})}));
}

TEST(FirmwareStructures, AHeaderOrLengthPastTheRegionsEndIsTruncated)
{
    using enum TTruncation;
    // At 0xFFFF0 only 16 bytes remain before the region ends, so each fixture is cut to that size.
    // A length field lying past the end gives HeaderPastEnd with no length. A stated or fixed
    // length reaching past the end gives LengthPastEnd with that length, and no checksum is
    // judged. Only fields that lie inside the region are listed. For $PIR at 0xFFFE0, the 32 bytes
    // present hold the header, but one 16-byte entry makes the table 48 bytes long. For BIOS32,
    // the byte 0x02 at offset 9 states two paragraphs, which is 32 bytes.
    const struct {
        const char* Name;
        std::uint32_t Address;
        std::string Bytes;
        TFirmwareStructure Expected;
    } Cases[] = {
        // Revision 2 states its length at +20: that lies past 0xFFFFF.
        {"ACPI 2 at the last boundary", 0xFFFF0, AcpiRootPointer(2, "OEMID2", 1, 2).substr(0, 16),
         Found(TStructureKind::Acpi, 0xFFFF0, std::nullopt, HeaderPastEnd, std::nullopt, NoFields)},
        {"ACPI 0 at the last boundary", 0xFFFF0, AcpiRootPointer(0, "OEMID0", 1, 0).substr(0, 16),
         Found(TStructureKind::Acpi, 0xFFFF0, 20, LengthPastEnd, std::nullopt, NoFields)},
        {"SMBIOS 2 at the last boundary", 0xFFFF0, Smbios2Entry(2, 8, 1, 2, 3).substr(0, 16),
         Found(TStructureKind::Smbios2, 0xFFFF0, 0x1F, LengthPastEnd, std::nullopt, NoFields)},
        {"SMBIOS 3 at the last boundary", 0xFFFF0, Smbios3Entry(3, 0, 0, 1, 2).substr(0, 16),
         Found(TStructureKind::Smbios3, 0xFFFF0, 0x18, LengthPastEnd, std::nullopt, NoFields)},
        {"$PnP at the last boundary", 0xFFFF0, PnpHeader(0x10).substr(0, 16),
         Found(TStructureKind::Pnp, 0xFFFF0, 0x21, LengthPastEnd, std::nullopt, TValues{N(0x10)})},
        // The header is whole, the slot entries run past the end.
        {"$PIR whose entries run past", 0xFFFE0, PirTable(0x0100, 1).substr(0, 32),
         Found(TStructureKind::Pir, 0xFFFE0, 48, LengthPastEnd, std::nullopt, TValues{N(0x0100), N(1)})},
        {"$PIR at the last boundary", 0xFFFF0, PirTable(0x0100, 0).substr(0, 16),
         Found(TStructureKind::Pir, 0xFFFF0, 32, LengthPastEnd, std::nullopt, NoFields)},
        // Ending exactly at 0xFFFFF is no truncation.
        {"MP ending at 0xFFFFF", 0xFFFF0, MpFloatingPointer(4, 0),
         Good(TStructureKind::Mp, 0xFFFF0, 16, TValues{N(4), N(0)})},
        {"BIOS32 of two paragraphs at the end", 0xFFFF0,
         WithChecksum("_32_\0\0\0\0\0\x02\0\0\0\0\0\0"s, 10, 16),
         Found(TStructureKind::Bios32, 0xFFFF0, 32, LengthPastEnd, std::nullopt, TValues{N(0), N(0)})},
    };
    // Each case must yield that one structure and nothing else.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Scan(Case.Address, Case.Bytes), std::vector{Case.Expected});
    }
}

TEST(FirmwareStructures, NeverReadsPastTheRegionsEnd)
{
    // The region is a view into a larger buffer whose next bytes would
    // complete a valid ACPI pointer and SMBIOS entry: neither may be seen.
    for (const std::string& Whole : {AcpiRootPointer(2, "OEMID2", 1, 2), Smbios2Entry(2, 8, 1, 2, 3)}) {
        // The whole 64 KiB region holds only the first 16 bytes at 0xFFFF0, and the rest of the
        // structure is appended after the region in the same buffer.
        std::string Buffer = TRegionBuilder().Put(0xFFFF0, Whole.substr(0, 16)).Region() + Whole.substr(16);
        // The view is cut to exactly 0x10000 bytes, the one size the scanner accepts, so the
        // region ends in the middle of the structure while the completing bytes sit in memory just
        // after it.
        const auto Structures = FindFirmwareStructures(std::string_view(Buffer).substr(0, 0x10000)).Structures;
        // For SMBIOS 2 the _DMI_ anchor at offset 0x10 would lie at 0x100000, outside the region,
        // so it must not be found.
        ASSERT_EQ(Structures.size(), 1u) << "no _DMI_ past the end either";
        EXPECT_NE(Structures[0].Truncation, TTruncation::None);
        EXPECT_EQ(Structures[0].ChecksumOk, std::nullopt);
        EXPECT_TRUE(Structures[0].Fields.empty());
    }
}

TEST(FirmwareStructures, ALengthOfZeroOrShorterThanTheHeaderIsTruncated)
{
    // Returns a copy of Bytes with Count bytes at Offset set to zero; each case uses it on the
    // bytes where the fixture states its length.
    auto Zeroed = [](std::string Bytes, std::size_t Offset, std::size_t Count = 1) {
        Bytes.replace(Offset, Count, std::string(Count, '\0'));
        return Bytes;
    };
    using enum TTruncation;
    // A stated length below the kind's header size gives LengthTooShort with that length and no
    // checksum verdict. The header still lies inside the region, so its fields are read. In both
    // $PIR cases the second field reads 0 even though the table was built with one entry. ACPI 2
    // stating 20 is too short for revision 2 even though 20 is revision 0's size.
    const struct {
        const char* Name;
        std::string Bytes;
        TFirmwareStructure Expected;
    } Cases[] = {
        // (Its _DMI_ anchor, which would be found on the next boundary, is spoilt.)
        {"SMBIOS 2", Zeroed(Smbios2Entry(2, 8, 1, 2, 3), 5).replace(0x10, 5, "_DMX_"),
         Found(TStructureKind::Smbios2, At, 0, LengthTooShort, std::nullopt, TValues{N(2), N(8), N(1), N(2), N(3)})},
        {"SMBIOS 3", Zeroed(Smbios3Entry(3, 0, 0, 1, 2), 6),
         Found(TStructureKind::Smbios3, At, 0, LengthTooShort, std::nullopt, TValues{N(3), N(0), N(0), N(2), N(1)})},
        {"ACPI 2", Zeroed(AcpiRootPointer(2, "OEMID2", 1, 2), 20, 4),
         Found(TStructureKind::Acpi, At, 0, LengthTooShort, std::nullopt,
               TValues{Oem("OEMID2"), N(2), N(1), N(2), Check(std::nullopt)})},
        {"ACPI 2 stating the 20 bytes of revision 0", AcpiRootPointer(2, "OEMID2", 1, 2).replace(20, 4, Le32(20)),
         Found(TStructureKind::Acpi, At, 20, LengthTooShort, std::nullopt,
               TValues{Oem("OEMID2"), N(2), N(1), N(2), Check(std::nullopt)})},
        {"MP", Zeroed(MpFloatingPointer(4, 5), 8),
         Found(TStructureKind::Mp, At, 0, LengthTooShort, std::nullopt, TValues{N(4), N(5)})},
        {"$PIR", Zeroed(PirTable(0x0100, 1), 6, 2),
         Found(TStructureKind::Pir, At, 0, LengthTooShort, std::nullopt, TValues{N(0x0100), N(0)})},
        {"$PIR of 16 bytes", PirTable(0x0100, 1).replace(6, 2, Le16(16)),
         Found(TStructureKind::Pir, At, 16, LengthTooShort, std::nullopt, TValues{N(0x0100), N(0)})},
        {"$PnP", Zeroed(PnpHeader(0x10), 5),
         Found(TStructureKind::Pnp, At, 0, LengthTooShort, std::nullopt, TValues{N(0x10)})},
        {"BIOS32", Zeroed(Bios32Directory(7, 0), 9),
         Found(TStructureKind::Bios32, At, 0, LengthTooShort, std::nullopt, TValues{N(7), N(0)})},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Scan(At, Case.Bytes), std::vector{Case.Expected});
    }
}

TEST(FirmwareStructures, AnchorsCloseTogetherOrInsideEachOtherAreAllFound)
{
    // Back to back on consecutive boundaries, and a $PnP signature inside
    // the slot entries of a $PIR table, whose checksum covers it.
    std::string Pir = PirTable(0x0100, 2);
    // At offset 0x20 the signature falls on the boundary 0xF6020, inside the first slot entry of
    // the table.
    Pir.replace(0x20, 4, "$PnP");
    // The table's checksum byte at offset 31 is recomputed over its 64 bytes, which are a 32-byte
    // header plus two 16-byte entries, so the table stays good with the new bytes inside it.
    Pir = WithChecksum(Pir, 31, 64);
    // SMBIOS 2 fills 0xF5000..0xF501E with its _DMI_ anchor at 0xF5010, so BIOS32 takes the next
    // boundary, 0xF5020, and MP follows its 16 bytes at 0xF5030.
    const std::string Region = TRegionBuilder()
                                   .Put(0xF5000, Smbios2Entry(2, 4, 0xE0000, 100, 5))
                                   .Put(0xF5020, Bios32Directory(0xF8000, 0))
                                   .Put(0xF5030, MpFloatingPointer(1, 0))
                                   .Put(0xF6000, Pir)
                                   .Region();
    const auto Structures = FindFirmwareStructures(Region).Structures;
    std::vector<std::pair<TStructureKind, std::uint32_t>> Seen;
    for (const TFirmwareStructure& Structure : Structures)
        Seen.emplace_back(Structure.Kind, Structure.Address);
    // Structures come out in address order, with the nested ones between their neighbours.
    EXPECT_EQ(Seen, (std::vector<std::pair<TStructureKind, std::uint32_t>>{{TStructureKind::Smbios2, 0xF5000},
                                                                            {TStructureKind::Dmi, 0xF5010},
                                                                            {TStructureKind::Bios32, 0xF5020},
                                                                            {TStructureKind::Mp, 0xF5030},
                                                                            {TStructureKind::Pir, 0xF6000},
                                                                            {TStructureKind::Pnp, 0xF6020}}));
    // Every structure but the last, the Dmi one included, must have a holding checksum.
    for (std::size_t Index = 0; Index + 1 < Structures.size(); ++Index)
        EXPECT_EQ(Structures[Index].ChecksumOk, std::optional(true)) << Index;
    // The stray signature's own bytes do not sum to zero.
    EXPECT_EQ(Structures.back().ChecksumOk, std::optional(false));
}

TEST(FirmwareStructures, FindsNothingWhereNoSignatureStandsOnABoundary)
{
    // Each entry misses in one way: an anchor only counts when it starts on a 16-byte boundary and
    // matches byte for byte.
    const std::string Near = TRegionBuilder()
                                 .Put(0xF1004, Smbios2Entry(2, 8, 1, 2, 3))     // off the boundary
                                 .Put(0xF2000, "_SM"s)                          // cut short
                                 .Put(0xF3000, "RSD PTR"s)                      // without its space
                                 .Put(0xF4000, "$pnp_mp__32"s)                  // wrong case and order
                                 .Region();
    // An empty builder, one filled with zeros, and the near misses must all give an empty list.
    for (const std::string& Region : {TRegionBuilder().Region(), TRegionBuilder('\0').Region(), Near}) {
        const TFirmwareStructures Found = FindFirmwareStructures(Region);
        EXPECT_TRUE(Found.Structures.empty()) << testing::PrintToString(Found.Structures);
    }
}

TEST(FirmwareStructures, ReadsTheResetVectorDateAndModelByte)
{
    // The five reset-vector bytes sit at 0xFFFF0, the eight date bytes at 0xFFFF5..0xFFFFC, a zero
    // at 0xFFFFD, and the model byte at 0xFFFFE.
    const TFirmwareStructures FarJump = FindFirmwareStructures(
        TRegionBuilder().Put(0xFFFF0, "\xEA\x5B\xE0\x00\xF0" "12/31/99\0\xFE"s).Region());
    // 0xEA is the x86 far-jump opcode, and its operands are little-endian. Bytes 5B E0 give offset
    // 0xE05B and 00 F0 give segment 0xF000.
    EXPECT_EQ(FarJump.ResetVector, (TResetVector{{0xEA, 0x5B, 0xE0, 0x00, 0xF0}, true, 0xF000, 0xE05B}));
    EXPECT_EQ(FarJump.BiosDate, "12/31/99");
    EXPECT_EQ(FarJump.ModelByte, 0xFE);

    // A near jump is no far target; a date with a byte outside 0x20..0x7E
    // is no date.
    for (char Bad : {'\0', '\x7F', '\x80', '\x1F'}) {
        std::string Date = "12/31/99";
        // Index 3 is the '3' of "31". Each replacement lies just outside 0x20..0x7E, at 0x1F or
        // 0x7F, or is zero or 0x80.
        Date[3] = Bad;
        const TFirmwareStructures Other =
            FindFirmwareStructures(TRegionBuilder().Put(0xFFFF0, "\xE9\x10\x20\x30\x40" + Date + "\0\xFC"s).Region());
        // Opcode 0xE9 is kept as bytes, but the vector is marked not far, with segment and offset
        // 0.
        EXPECT_EQ(Other.ResetVector, (TResetVector{{0xE9, 0x10, 0x20, 0x30, 0x40}, false, 0, 0}));
        EXPECT_EQ(Other.BiosDate, std::nullopt) << static_cast<int>(Bad);
        // The model byte is read even when the reset vector and date are rejected.
        EXPECT_EQ(Other.ModelByte, 0xFC);
    }
    // Spaces are printable.
    EXPECT_EQ(FindFirmwareStructures(TRegionBuilder().Put(0xFFFF5, " 1 2 3 4"s).Region()).BiosDate, " 1 2 3 4");
}

TEST(FirmwareStructures, RefusesARegionOfAnyOtherSize)
{
    // Only 0x10000 bytes are accepted. Zero, a small size, and sizes one byte either side of that
    // size must all throw invalid_argument.
    for (std::size_t Size : {0u, 16u, 0xFFFFu, 0x10001u})
        EXPECT_THROW(FindFirmwareStructures(std::string(Size, '\0')), std::invalid_argument) << Size;
}

}  // namespace

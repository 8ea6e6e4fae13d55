// SPDX-License-Identifier: MIT
// The structure scanner on crafted regions: every anchor with a good and a
// bad checksum, truncation at the region's end, lengths of zero, anchors
// close together and inside each other, and nothing at all.
#include "FirmwareStructures.h"
#include "StructureFixtures.h"
#include "StructuresFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Failures show the structure as the program would print it.
void PrintTo(const TFirmwareStructure& Structure, std::ostream* Out)
{
    *Out << FormatStructureLine(Structure);
}

namespace {

using namespace std::string_literals;

// Builds an expected structure field by field. Length and ChecksumOk are optional so that
// truncated cases can leave them empty, and Fields can be std::monostate when nothing was read.
TFirmwareStructure Found(TStructureKind Kind, std::uint32_t Address, std::optional<std::uint32_t> Length,
                         TTruncation Truncation, std::optional<bool> ChecksumOk, TStructureFields Fields)
{
    TFirmwareStructure Structure;
    Structure.Kind = Kind;
    Structure.Address = Address;
    Structure.Length = Length;
    Structure.Truncation = Truncation;
    Structure.ChecksumOk = ChecksumOk;
    Structure.Fields = std::move(Fields);
    return Structure;
}

// The common expectation: a whole structure of the stated length with its checksum passing.
TFirmwareStructure Good(TStructureKind Kind, std::uint32_t Address, std::uint32_t Length, TStructureFields Fields)
{
    return Found(Kind, Address, Length, TTruncation::None, true, std::move(Fields));
}

// Places Bytes at Address in a region made by TRegionBuilder and keeps only the structure list,
// dropping the reset vector, date and model byte.
std::vector<TFirmwareStructure> Scan(std::uint32_t Address, const std::string& Bytes)
{
    return FindFirmwareStructures(TRegionBuilder().Put(Address, Bytes).Region()).Structures;
}

// A 16-byte boundary (0xF1230 is 0x10 × 0xF123), so an anchor put here stands where the scanner
// looks.
constexpr std::uint32_t At = 0xF1230;

// Copies the six characters and drops the literal's terminating NUL, so "BOCHS " keeps its
// trailing space as the expected OEM ID.
std::array<char, 6> Oem(const char (&Text)[7])
{
    return {Text[0], Text[1], Text[2], Text[3], Text[4], Text[5]};
}

TEST(FirmwareStructures, FindsEachAnchorWithItsFieldsAndJudgesItsChecksum)
{
    // Named because its ExtendedChecksumOk starts as true, which the loop turns to false when the
    // case is broken.
    const TAcpiFields Acpi2{Oem("OEMID2"), 2, 0x7FE1000, 0x123456789ABCDEF0, true};
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<TFirmwareStructure> Expected;
        std::size_t ByteToBreak;  // a byte covered by the first structure's checksum only
    } Cases[] = {
        {"SMBIOS 2",
         Smbios2Entry(2, 8, 0x000F5A10, 388, 9),
         {Good(TStructureKind::Smbios2, At, 0x1F, TSmbios2Fields{2, 8, 0x000F5A10, 388, 9}),
          Good(TStructureKind::Dmi, At + 0x10, 15, TDmiFields{0x000F5A10, 388, 9, 0x28})},
         0x04},
        {"SMBIOS 3", Smbios3Entry(3, 6, 1, 0x12345678, 0xFEDCBA9876543210),
         {Good(TStructureKind::Smbios3, At, 0x18, TSmbios3Fields{3, 6, 1, 0x12345678, 0xFEDCBA9876543210})}, 0x0A},
        {"ACPI revision 0", AcpiRootPointer(0, "BOCHS ", 0x07FE14A2, 0),
         {Good(TStructureKind::Acpi, At, 20, TAcpiFields{Oem("BOCHS "), 0, 0x07FE14A2, std::nullopt, std::nullopt})}, 0x08},
        {"ACPI revision 2", AcpiRootPointer(2, "OEMID2", 0x7FE1000, 0x123456789ABCDEF0),
         {Good(TStructureKind::Acpi, At, 36, Acpi2)}, 0x21},
        {"MP", MpFloatingPointer(4, 0x000F5B00), {Good(TStructureKind::Mp, At, 16, TMpFields{4, 0x000F5B00})}, 0x0B},
        {"$PIR", PirTable(0x0100, 3), {Good(TStructureKind::Pir, At, 80, TPirFields{0x0100, 3})}, 0x50 - 1},
        {"$PnP", PnpHeader(0x10), {Good(TStructureKind::Pnp, At, 0x21, TPnpFields{0x10})}, 0x20},
        {"BIOS32", Bios32Directory(0x000FD3E0, 0), {Good(TStructureKind::Bios32, At, 16, TBios32Fields{0x000FD3E0, 0})},
         0x0F},
    };
    // Each case is scanned twice: intact, where every expected structure passes, then with one
    // byte changed.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Scan(At, Case.Bytes), Case.Expected);

        std::string Broken = Case.Bytes;
        // XOR with 0x40 always changes the byte. Because that byte lies under the first
        // structure's checksum only, a second structure, such as the _DMI_ at +0x10 in the SMBIOS
        // 2 case, keeps its passing checksum.
        Broken[Case.ByteToBreak] = static_cast<char>(Broken[Case.ByteToBreak] ^ 0x40);
        std::vector<TFirmwareStructure> Expected = Case.Expected;
        Expected[0].ChecksumOk = false;
        // Tests whether the optional holds a value, not whether it is true. ACPI revision 0 has no
        // extended sum and stays empty. For revision 2, byte 0x21 lies past the first 20 bytes, so
        // only the extended sum fails, yet ChecksumOk is expected false as well.
        if (auto* Acpi = std::get_if<TAcpiFields>(&Expected[0].Fields); Acpi && Acpi->ExtendedChecksumOk)
            Acpi->ExtendedChecksumOk = false;
        EXPECT_EQ(Scan(At, Broken), Expected);
    }
}

TEST(FirmwareStructures, AcpiNeedsBothItsChecksums)
{
    // The first 20 bytes broken, the extended checksum made to hold again:
    // the pointer is still bad, and the fields say which sum failed.
    std::string Pointer = AcpiRootPointer(2, "OEMID2", 0x1000, 0x2000);
    // Byte 8 lies under both sums. WithChecksum with 32 and 36 then rebalances the extended sum,
    // so the two outcomes differ and the fields can show which sum failed.
    Pointer[8] = static_cast<char>(Pointer[8] + 1);
    Pointer = WithChecksum(Pointer, 32, 36);
    EXPECT_EQ(Scan(At, Pointer), (std::vector{Found(TStructureKind::Acpi, At, 36, TTruncation::None, false,
                                                    TAcpiFields{Oem("OEMID2"), 2, 0x1000, 0x2000, true})}));
}

TEST(FirmwareStructures, AHeaderOrLengthPastTheRegionsEndIsTruncated)
{
    using enum TTruncation;
    // Each case puts a structure where it reaches past 0xFFFFF. At 0xFFFF0 only 16 bytes remain.
    // ACPI revision 2 needs its length field at +20, so it has no length (HeaderPastEnd). Revision
    // 0 has a fixed 20 bytes, which is more than 16, so it gets LengthPastEnd with Length 20. At
    // 0xFFFE0, 32 bytes remain: $PIR's 32-byte header is whole, but one 16-byte slot makes 48.
    const struct {
        const char* Name;
        std::uint32_t Address;
        std::string Bytes;
        TFirmwareStructure Expected;
    } Cases[] = {
        // Revision 2 states its length at +20: that lies past 0xFFFFF.
        {"ACPI 2 at the last boundary", 0xFFFF0, AcpiRootPointer(2, "OEMID2", 1, 2).substr(0, 16),
         Found(TStructureKind::Acpi, 0xFFFF0, std::nullopt, HeaderPastEnd, std::nullopt, std::monostate{})},
        {"ACPI 0 at the last boundary", 0xFFFF0, AcpiRootPointer(0, "OEMID0", 1, 0).substr(0, 16),
         Found(TStructureKind::Acpi, 0xFFFF0, 20, LengthPastEnd, std::nullopt, std::monostate{})},
        {"SMBIOS 2 at the last boundary", 0xFFFF0, Smbios2Entry(2, 8, 1, 2, 3).substr(0, 16),
         Found(TStructureKind::Smbios2, 0xFFFF0, 0x1F, LengthPastEnd, std::nullopt, std::monostate{})},
        {"SMBIOS 3 at the last boundary", 0xFFFF0, Smbios3Entry(3, 0, 0, 1, 2).substr(0, 16),
         Found(TStructureKind::Smbios3, 0xFFFF0, 0x18, LengthPastEnd, std::nullopt, std::monostate{})},
        {"$PnP at the last boundary", 0xFFFF0, PnpHeader(0x10).substr(0, 16),
         Found(TStructureKind::Pnp, 0xFFFF0, 0x21, LengthPastEnd, std::nullopt, TPnpFields{0x10})},
        // The header is whole, the slot entries run past the end.
        {"$PIR whose entries run past", 0xFFFE0, PirTable(0x0100, 1).substr(0, 32),
         Found(TStructureKind::Pir, 0xFFFE0, 48, LengthPastEnd, std::nullopt, TPirFields{0x0100, 1})},
        {"$PIR at the last boundary", 0xFFFF0, PirTable(0x0100, 0).substr(0, 16),
         Found(TStructureKind::Pir, 0xFFFF0, 32, LengthPastEnd, std::nullopt, std::monostate{})},
        // Ending exactly at 0xFFFFF is no truncation.
        {"MP ending at 0xFFFFF", 0xFFFF0, MpFloatingPointer(4, 0),
         Good(TStructureKind::Mp, 0xFFFF0, 16, TMpFields{4, 0})},
        {"BIOS32 of two paragraphs at the end", 0xFFFF0,
         WithChecksum("_32_\0\0\0\0\0\x02\0\0\0\0\0\0"s, 10, 16),
         Found(TStructureKind::Bios32, 0xFFFF0, 32, LengthPastEnd, std::nullopt, TBios32Fields{0, 0})},
    };
    // Each truncated structure gets no checksum verdict (nullopt). Fields are still expected where
    // the header fits in the region, as for $PnP, or both $PIR and BIOS32. In the BIOS32 case, the
    // byte 0x02 at +9 gives a length of 32, twice the 16 that fit.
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
        // The region is the first 0x10000 bytes of Buffer, and the rest of Whole follows directly
        // after it in memory. A scanner reading past the view would find a complete, valid
        // structure there.
        std::string Buffer = TRegionBuilder().Put(0xFFFF0, Whole.substr(0, 16)).Region() + Whole.substr(16);
        const auto Structures = FindFirmwareStructures(std::string_view(Buffer).substr(0, 0x10000)).Structures;
        // For the SMBIOS entry, its _DMI_ at +0x10 would start at 0x100000, just outside the view.
        ASSERT_EQ(Structures.size(), 1u) << "no _DMI_ past the end either";
        EXPECT_NE(Structures[0].Truncation, TTruncation::None);
        EXPECT_EQ(Structures[0].ChecksumOk, std::nullopt);
        EXPECT_TRUE(std::holds_alternative<std::monostate>(Structures[0].Fields));
    }
}

TEST(FirmwareStructures, ALengthOfZeroOrShorterThanTheHeaderIsTruncated)
{
    // Replaces Count bytes at Offset with zeros, on a copy of the bytes passed in.
    auto Zeroed = [](std::string Bytes, std::size_t Offset, std::size_t Count = 1) {
        Bytes.replace(Offset, Count, std::string(Count, '\0'));
        return Bytes;
    };
    using enum TTruncation;
    // Each case zeroes or shrinks the stated length: SMBIOS 2 at +5, SMBIOS 3 at +6, ACPI 2 at
    // +20, MP at +8, $PIR at +6, $PnP at +5 and BIOS32 at +9. A non-zero length below the header
    // size (20 for ACPI 2, 16 for $PIR) is too short as well. Both $PIR cases expect a second
    // field of 0, though the table was built with 1. ACPI 2 expects no extended checksum verdict.
    const struct {
        const char* Name;
        std::string Bytes;
        TFirmwareStructure Expected;
    } Cases[] = {
        // (Its _DMI_ anchor, which would be found on the next boundary, is spoilt.)
        {"SMBIOS 2", Zeroed(Smbios2Entry(2, 8, 1, 2, 3), 5).replace(0x10, 5, "_DMX_"),
         Found(TStructureKind::Smbios2, At, 0, LengthTooShort, std::nullopt, TSmbios2Fields{2, 8, 1, 2, 3})},
        {"SMBIOS 3", Zeroed(Smbios3Entry(3, 0, 0, 1, 2), 6),
         Found(TStructureKind::Smbios3, At, 0, LengthTooShort, std::nullopt, TSmbios3Fields{3, 0, 0, 1, 2})},
        {"ACPI 2", Zeroed(AcpiRootPointer(2, "OEMID2", 1, 2), 20, 4),
         Found(TStructureKind::Acpi, At, 0, LengthTooShort, std::nullopt,
               TAcpiFields{Oem("OEMID2"), 2, 1, 2, std::nullopt})},
        {"ACPI 2 stating the 20 bytes of revision 0", AcpiRootPointer(2, "OEMID2", 1, 2).replace(20, 4, Le32(20)),
         Found(TStructureKind::Acpi, At, 20, LengthTooShort, std::nullopt,
               TAcpiFields{Oem("OEMID2"), 2, 1, 2, std::nullopt})},
        {"MP", Zeroed(MpFloatingPointer(4, 5), 8),
         Found(TStructureKind::Mp, At, 0, LengthTooShort, std::nullopt, TMpFields{4, 5})},
        {"$PIR", Zeroed(PirTable(0x0100, 1), 6, 2),
         Found(TStructureKind::Pir, At, 0, LengthTooShort, std::nullopt, TPirFields{0x0100, 0})},
        {"$PIR of 16 bytes", PirTable(0x0100, 1).replace(6, 2, Le16(16)),
         Found(TStructureKind::Pir, At, 16, LengthTooShort, std::nullopt, TPirFields{0x0100, 0})},
        {"$PnP", Zeroed(PnpHeader(0x10), 5),
         Found(TStructureKind::Pnp, At, 0, LengthTooShort, std::nullopt, TPnpFields{0x10})},
        {"BIOS32", Zeroed(Bios32Directory(7, 0), 9),
         Found(TStructureKind::Bios32, At, 0, LengthTooShort, std::nullopt, TBios32Fields{7, 0})},
    };
    // The length is kept as stated, even 0, with LengthTooShort and no checksum verdict, while the
    // header's fields are still reported.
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
    // Offset 0x20 is the first slot entry. At 0xF6020 this lands on a boundary, so the stray
    // signature is scanned like any other anchor. WithChecksum with 31 and 64 then restores the
    // $PIR sum over its 32-byte header and two 16-byte slots.
    Pir.replace(0x20, 4, "$PnP");
    Pir = WithChecksum(Pir, 31, 64);
    const std::string Region = TRegionBuilder()
                                   .Put(0xF5000, Smbios2Entry(2, 4, 0xE0000, 100, 5))
                                   .Put(0xF5020, Bios32Directory(0xF8000, 0))
                                   .Put(0xF5030, MpFloatingPointer(1, 0))
                                   .Put(0xF6000, Pir)
                                   .Region();
    // The SMBIOS entry spans 0x1F bytes from 0xF5000, so BIOS32 at 0xF5020 begins on the very next
    // boundary after it. MP follows at 0xF5030. The expected list also shows results in address
    // order.
    const auto Structures = FindFirmwareStructures(Region).Structures;
    std::vector<std::pair<TStructureKind, std::uint32_t>> Seen;
    for (const TFirmwareStructure& Structure : Structures)
        Seen.emplace_back(Structure.Kind, Structure.Address);
    EXPECT_EQ(Seen, (std::vector<std::pair<TStructureKind, std::uint32_t>>{{TStructureKind::Smbios2, 0xF5000},
                                                                            {TStructureKind::Dmi, 0xF5010},
                                                                            {TStructureKind::Bios32, 0xF5020},
                                                                            {TStructureKind::Mp, 0xF5030},
                                                                            {TStructureKind::Pir, 0xF6000},
                                                                            {TStructureKind::Pnp, 0xF6020}}));
    // Every structure except the last, the stray $PnP, must pass its checksum.
    for (std::size_t Index = 0; Index + 1 < Structures.size(); ++Index)
        EXPECT_EQ(Structures[Index].ChecksumOk, std::optional(true)) << Index;
    // The stray signature's own bytes do not sum to zero.
    EXPECT_EQ(Structures.back().ChecksumOk, std::optional(false));
}

TEST(FirmwareStructures, FindsNothingWhereNoSignatureStandsOnABoundary)
{
    const std::string Near = TRegionBuilder()
                                 .Put(0xF1004, Smbios2Entry(2, 8, 1, 2, 3))     // off the boundary
                                 .Put(0xF2000, "_SM"s)                          // cut short
                                 .Put(0xF3000, "RSD PTR"s)                      // without its space
                                 .Put(0xF4000, "$pnp_mp__32"s)                  // wrong case and order
                                 .Region();
    // The builder's default fill, a region of zeros, and the near misses. On failure,
    // FormatStructureLines prints whatever was wrongly found.
    for (const std::string& Region : {TRegionBuilder().Region(), TRegionBuilder('\0').Region(), Near}) {
        const TFirmwareStructures Found = FindFirmwareStructures(Region);
        EXPECT_TRUE(Found.Structures.empty()) << FormatStructureLines(Found, "\n");
    }
}

TEST(FirmwareStructures, ReadsTheResetVectorDateAndModelByte)
{
    // At 0xFFFF0: the far jump EA with offset bytes 5B E0 and segment bytes 00 F0, read as offset
    // 0xE05B and segment 0xF000. Then come the 8-byte date at 0xFFFF5, a NUL, and the model byte
    // at 0xFFFFE.
    const TFirmwareStructures FarJump = FindFirmwareStructures(
        TRegionBuilder().Put(0xFFFF0, "\xEA\x5B\xE0\x00\xF0" "12/31/99\0\xFE"s).Region());
    EXPECT_EQ(FarJump.ResetVector, (TResetVector{{0xEA, 0x5B, 0xE0, 0x00, 0xF0}, true, 0xF000, 0xE05B}));
    EXPECT_EQ(FarJump.BiosDate, "12/31/99");
    EXPECT_EQ(FarJump.ModelByte, 0xFE);

    // A near jump is no far target; a date with a byte outside 0x20..0x7E
    // is no date.
    for (char Bad : {'\0', '\x7F', '\x80', '\x1F'}) {
        // Index 3 is the '3' after the first slash. Each bad value sits just outside 0x20..0x7E:
        // 0x00, 0x1F, 0x7F and 0x80.
        std::string Date = "12/31/99";
        Date[3] = Bad;
        const TFirmwareStructures Other =
            FindFirmwareStructures(TRegionBuilder().Put(0xFFFF0, "\xE9\x10\x20\x30\x40" + Date + "\0\xFC"s).Region());
        // E9 gives the five bytes as they are, with the far flag false and segment and offset 0.
        // The model byte 0xFC is read regardless.
        EXPECT_EQ(Other.ResetVector, (TResetVector{{0xE9, 0x10, 0x20, 0x30, 0x40}, false, 0, 0}));
        EXPECT_EQ(Other.BiosDate, std::nullopt) << static_cast<int>(Bad);
        EXPECT_EQ(Other.ModelByte, 0xFC);
    }
    // Spaces are printable.
    EXPECT_EQ(FindFirmwareStructures(TRegionBuilder().Put(0xFFFF5, " 1 2 3 4"s).Region()).BiosDate, " 1 2 3 4");
}

TEST(FirmwareStructures, RefusesARegionOfAnyOtherSize)
{
    // 0 and 16 are far too small; 0xFFFF and 0x10001 are one byte off 65536. Each must throw
    // std::invalid_argument rather than be scanned.
    for (std::size_t Size : {0u, 16u, 0xFFFFu, 0x10001u})
        EXPECT_THROW(FindFirmwareStructures(std::string(Size, '\0')), std::invalid_argument) << Size;
}

}  // namespace

// SPDX-License-Identifier: MIT
// What lies where in the segment: each structure's bytes, the SMBIOS tables
// a sound entry point names inside the segment (once, though two entry
// points name them), the text window and the fixed items, and which of them
// a range overlaps.
#include "SegmentAreas.h"

#include "RegionFixtures.h"
#include "StructureFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TExpectedArea {
    TAreaKind Kind;
    std::uint32_t Address, Length;
};

std::vector<TExpectedArea> Kinds(const std::vector<TSegmentArea>& Areas)
{
    std::vector<TExpectedArea> Out;
    for (const TSegmentArea& Area : Areas)
        Out.push_back({Area.Kind, Area.Range.Address, Area.Range.Length});
    return Out;
}

bool operator==(const TExpectedArea& Left, const TExpectedArea& Right)
{
    return Left.Kind == Right.Kind && Left.Address == Right.Address && Left.Length == Right.Length;
}

void PrintTo(const TExpectedArea& Area, std::ostream* Out)
{
    *Out << "{kind " << static_cast<int>(Area.Kind) << ", 0x" << std::hex << Area.Address << ", " << std::dec
         << Area.Length << "}";
}

// An SMBIOS 2.4 entry point at 0xF0800 (31 bytes, its DMI part at 0xF0810)
// naming 256 bytes of tables at 0xF0980, and one truncated structure that
// runs past 0xFFFFF.
std::string Region(bool GoodChecksum = true)
{
    std::string Entry = Smbios2Entry(2, 4, 0xF0980, 256, 5);
    if (!GoodChecksum)
        Entry[0x1C] ^= 1;
    return TRegionBuilder('\0').Put(0xF0800, Entry).Put(0xFFFE0, PirTable(0x0102, 1).substr(0, 32)).Region();
}

TEST(SegmentAreas, EachStructureTheTablesOnceTheWindowAndTheFixedItemsInAddressOrder)
{
    const auto Areas = SegmentAreas(FindFirmwareStructures(Region()));
    EXPECT_EQ(Kinds(Areas), (std::vector<TExpectedArea>{
                                {TAreaKind::Structure, 0xF0800, 31},
                                {TAreaKind::Structure, 0xF0810, 16},  // 15 bytes, but at least its 16-byte slot
                                {TAreaKind::SmbiosTable, 0xF0980, 256},
                                {TAreaKind::TextWindow, 0xFE000, 0x2000},
                                {TAreaKind::Structure, 0xFFFE0, 32},  // its 48 bytes cut at the segment's end
                                {TAreaKind::FixedItems, 0xFFFF0, 16},
                            }));
    ASSERT_TRUE(Areas[2].Structure);
    EXPECT_EQ(Areas[2].Structure->Address, 0xF0800u);
}

TEST(SegmentAreas, AnEntryPointWithABadChecksumNamesNoTables)
{
    for (const TSegmentArea& Area : SegmentAreas(FindFirmwareStructures(Region(false))))
        EXPECT_NE(Area.Kind, TAreaKind::SmbiosTable) << Area.Range.Address;
}

TEST(SegmentAreas, ARangeOverlapsTheAreasThatShareAByteWithIt)
{
    const TFirmwareStructures Found = FindFirmwareStructures(Region());
    const struct {
        TByteRange Range;
        std::vector<TExpectedArea> Expected;
    } Cases[] = {
        {{0xF0700, 0x100}, {}},  // ends just before the entry point
        {{0xF0800, 0x100}, {{TAreaKind::Structure, 0xF0800, 31}, {TAreaKind::Structure, 0xF0810, 16}}},
        {{0xF0A7F, 1}, {{TAreaKind::SmbiosTable, 0xF0980, 256}}},  // the tables' last byte
        {{0xF0A80, 0x80}, {}},                                       // the byte after them on
        {{0xFFF00, 0x100},
         {{TAreaKind::TextWindow, 0xFE000, 0x2000}, {TAreaKind::Structure, 0xFFFE0, 32}, {TAreaKind::FixedItems, 0xFFFF0, 16}}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Kinds(NameChangedRanges({Case.Range}, Found)[0].Overlaps), Case.Expected) << std::hex << Case.Range.Address;

    const auto Named = NameChangedRanges({{0xF0000, 0x100}, {0xF0900, 0x100}}, Found);
    ASSERT_EQ(Named.size(), 2u);
    EXPECT_TRUE(Named[0].Overlaps.empty());
    EXPECT_EQ(Kinds(Named[1].Overlaps), (std::vector<TExpectedArea>{{TAreaKind::SmbiosTable, 0xF0980, 256}}));
}

}  // namespace

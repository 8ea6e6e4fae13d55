// SPDX-License-Identifier: MIT
// The comparison of a saved report with another: texts matched by address
// and content whatever their order, a text listed twice counted twice, the
// changed blocks merged into ranges and named by the new side's structures.
#include "ReportComparison.h"
#include "RegionReport.h"

#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TSavedSegment Saved(const std::string& Region, std::vector<TReportText> Texts)
{
    TSavedSegment Report = SavedSegmentOf(ReportOfRegion("old.bin", Region));
    Report.Texts = std::move(Texts);
    return Report;
}

TEST(ReportComparison, MatchesTextsByAddressAndContentInAnyOrder)
{
    const TFirmwareReport Today = ReportOfRegion("x", SampleRegion());
    std::vector<TReportText> Texts;
    for (const TExpectedText& Text : SampleTexts())
        Texts.insert(Texts.begin(), {Text.Address, Text.Utf8});  // reversed

    const TReportComparison Same = CompareReports(Saved(SampleRegion(), Texts), Today);
    EXPECT_FALSE(Same.Changed);
    EXPECT_TRUE(Same.Removed.empty());
    EXPECT_TRUE(Same.Added.empty());
    ASSERT_TRUE(Same.Ranges);
    EXPECT_TRUE(Same.Ranges->empty());
    EXPECT_EQ(ChangedByteCount(Same), 0u);

    // A text listed twice was there once more than now; one with its
    // trailing blanks is another text; one missing was added since. The
    // same digest still counts as a change when the texts differ.
    const TReportText Moved = Texts.back();
    Texts.pop_back();
    Texts.push_back({0xFE300, "Award BIOS v6"});
    Texts.push_back(Texts.front());
    Texts.push_back({Texts.front().Address, Texts.front().Text + "  "});
    const TReportComparison Edited = CompareReports(Saved(SampleRegion(), Texts), Today);
    EXPECT_TRUE(Edited.Changed);
    EXPECT_EQ(Edited.OldDigest, Edited.NewDigest);
    ASSERT_EQ(Edited.Removed.size(), 3u);
    EXPECT_EQ(Edited.Removed[0], (TReportText{0xFE300, "Award BIOS v6"}));
    EXPECT_EQ(Edited.Added, std::vector<TReportText>{Moved});
}

TEST(ReportComparison, ChangedBlocksAreMergedAndNamedByTheNewStructures)
{
    const std::string Old = StructuresRegion();
    std::string New = Old;
    // Two adjacent blocks low in the segment, and the one holding the reset
    // vector, the date and the model byte.
    New[0x0100] ^= 1;
    New[0x02FF] ^= 1;
    New[0xFFFE] ^= 1;
    const TReportComparison Comparison = CompareReports(SavedSegmentOf(ReportOfRegion("old", Old)),
                                                        ReportOfRegion("new", New));
    EXPECT_TRUE(Comparison.Changed);
    ASSERT_TRUE(Comparison.Ranges);
    ASSERT_EQ(Comparison.Ranges->size(), 2u);
    EXPECT_EQ((*Comparison.Ranges)[0].Range, (TByteRange{0xF0100, 0x200}));
    EXPECT_TRUE((*Comparison.Ranges)[0].Overlaps.empty());
    EXPECT_EQ((*Comparison.Ranges)[1].Range, (TByteRange{0xFFF00, 0x100}));
    std::vector<TAreaKind> Kinds;
    for (const TSegmentArea& Area : (*Comparison.Ranges)[1].Overlaps)
        Kinds.push_back(Area.Kind);
    EXPECT_EQ(Kinds, (std::vector<TAreaKind>{TAreaKind::TextWindow, TAreaKind::FixedItems}));
    EXPECT_EQ(ChangedByteCount(Comparison), 0x300u);

    // Between two saved reports the structures are not known: no ranges.
    const TReportComparison Saved = CompareReports(SavedSegmentOf(ReportOfRegion("old", Old)),
                                                   SavedSegmentOf(ReportOfRegion("new", New)));
    EXPECT_TRUE(Saved.Changed);
    EXPECT_FALSE(Saved.Ranges);
    EXPECT_FALSE(ChangedByteCount(Saved));
}

}  // namespace

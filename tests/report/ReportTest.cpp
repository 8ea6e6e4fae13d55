// SPDX-License-Identifier: MIT
// The report aggregate: built from the window's two reads or from one copy
// of the segment, its parts checked against an independent SHA-1.
#include "Report.h"
#include "RegionReport.h"

#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(BuildFirmwareReport, RefusesPartsOfAnyOtherSize)
{
    const std::string Window(0x2000, 'A');
    for (std::size_t Size : {0u, 0x2000u, 0xFFFFu, 0x10001u}) {
        EXPECT_THROW(BuildFirmwareReport("x", Window, std::string(Size, 'A')), std::invalid_argument) << Size;
    }
    for (std::size_t Size : {0u, 0x1FFFu, 0x2001u, 0x10000u})
        EXPECT_THROW(BuildFirmwareReport("x", std::string(Size, 'A'), SampleRegion()), std::invalid_argument) << Size;
}

TEST(BuildFirmwareReport, ListsTheWindowItIsGivenAndFingerprintsTheRegion)
{
    // Two reads of a live segment need not agree; each result comes from
    // its own read, as in the window.
    const std::string Region = SampleRegion();
    const std::string Window = TRegionBuilder().Put(0xFE010, std::string("OTHER READ TEXT\0", 16)).Region().substr(0xE000);
    const TFirmwareReport Report = BuildFirmwareReport("x", Window, Region);
    ASSERT_EQ(Report.Texts.size(), 1u);
    EXPECT_EQ(Report.Texts[0].Address, 0xFE010u);
    EXPECT_EQ(Report.Texts[0].Text, "OTHER READ TEXT");
    EXPECT_EQ(HexDigest(Report.Digest), HexOf(IndependentSha1(Region)));
}

TEST(BuildFirmwareReport, FingerprintCoversTheWholeSegmentNotOnlyTheListedPart)
{
    std::string Region = SampleRegion();
    const TFirmwareReport Before = ReportOfRegion("x", Region);
    Region[0] ^= 1;  // 0xF0000, far below the listed 8 KiB
    const TFirmwareReport After = ReportOfRegion("x", Region);
    EXPECT_EQ(BuildFirmwareListing(After.Texts, "\n"), BuildFirmwareListing(Before.Texts, "\n"));
    EXPECT_NE(After.Fingerprint, Before.Fingerprint);
    EXPECT_EQ(HexDigest(After.Digest), HexOf(IndependentSha1(Region)));
}

TEST(BuildFirmwareReport, TextsAndDigestAloneLeaveTheStructuresAndBlocksOut)
{
    const std::string Region = StructuresRegion();
    const TFirmwareReport All = ReportOfRegion("x", Region);
    const TFirmwareReport Plain = ReportOfRegion("x", Region, TReportParts::TextsAndDigest);
    ASSERT_FALSE(All.Structures.Structures.empty());
    EXPECT_EQ(BuildFirmwareListing(Plain.Texts, "\n"), BuildFirmwareListing(All.Texts, "\n"));
    EXPECT_EQ(Plain.Texts.size(), All.Texts.size());
    EXPECT_EQ(Plain.Digest, All.Digest);
    EXPECT_EQ(Plain.Fingerprint, All.Fingerprint);
    EXPECT_TRUE(Plain.Structures.Structures.empty());
    EXPECT_FALSE(Plain.Structures.BiosDate);
    EXPECT_EQ(Plain.Blocks, TSegmentBlocks{});
    EXPECT_NE(All.Blocks, TSegmentBlocks{});
}

}  // namespace

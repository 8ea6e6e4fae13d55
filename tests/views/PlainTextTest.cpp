// SPDX-License-Identifier: MIT
// The plain view: the listing and the fingerprint, the structures' lines and
// the comparison, each line ended by LF.
#include "PlainText.h"
#include "RegionReport.h"

#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The text is checked in three parts: the listing with LF endings and a blank line before
// "fingerprint: ", then 28 fingerprint characters, then one closing LF.
TEST(PlainText, FullReportIsTheListingABlankLineAndTheFingerprint)
{
    const std::string Region = SampleRegion();
    const std::string Text = FormatListingAndFingerprint(ReportOfRegion("x", Region).Texts, ReportOfRegion("x", Region).Fingerprint);

    const std::string Head = SampleListing("\n") + "\nfingerprint: ";
    ASSERT_EQ(Text.substr(0, Head.size()), Head);
    // 28 is the Base64 length of a 20-byte SHA-1 digest: 20 bytes are six groups of 3 plus 2 left
    // over, so 7 groups of 4 characters.
    const std::string Fingerprint = Text.substr(Head.size(), 28);
    EXPECT_EQ(Text.substr(Head.size() + 28), "\n");
    // Decoding must give back exactly the raw digest of an independent SHA-1, so the fingerprint
    // is that digest in Base64 and nothing more.
    EXPECT_EQ(DecodeBase64(Fingerprint), std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

TEST(PlainText, TheListingAndTheFingerprintAlone)
{
    const std::string Region = SampleRegion();
    const TFirmwareReport Report = ReportOfRegion("x", Region);
    EXPECT_EQ(FormatListing(Report.Texts), SampleListing("\n"));

    const std::string Fingerprint = FormatFingerprint(Report.Fingerprint);
    // 28 Base64 characters, then the LF.
    ASSERT_EQ(Fingerprint.size(), 28 + 1);
    EXPECT_EQ(Fingerprint.substr(28), "\n");
    // The 2 leftover bytes encode as three characters and one '=' pad, which lands at index 27.
    EXPECT_EQ(Fingerprint[27], '=');
    EXPECT_EQ(DecodeBase64(Fingerprint.substr(0, 28)),
              std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

// With no qualifying text the listing is empty, yet the combined form still writes the blank line
// and the fingerprint line.
TEST(PlainText, NothingQualifyingLeavesTheListingEmpty)
{
    const TFirmwareReport Report = ReportOfRegion("x", RegionWithoutTexts());
    EXPECT_TRUE(Report.Texts.empty());
    EXPECT_EQ(FormatListing(Report.Texts), "");
    EXPECT_EQ(FormatListingAndFingerprint(Report.Texts, Report.Fingerprint),
              "\nfingerprint: " + Report.Fingerprint + "\n");
}

TEST(PlainText, PlainLinesInAddressOrderMarkingBadChecksums)
{
    // The expected text is the fixture's own listing with LF as the line end.
    EXPECT_EQ(FormatStructureLines(FindFirmwareStructures(StructuresRegion())), StructuresListing("\n"));
}

TEST(PlainText, PlainLinesSayWhyAStructureIsTruncatedAndShowOddBytesSafely)
{
    std::string ShortPir = PirTable(0x0100, 0);
    // Bytes 6 and 7 hold the table's length, little-endian; setting it to 16 makes the table too
    // short for its header, as the expected second line says.
    ShortPir.replace(6, 2, Le16(16));
    // The region is filled with zero bytes. The table at 0xFFFE0 gets only its first 32 bytes, but
    // its header gives 48, and 0xFFFE0 + 48 = 0x100010 runs past 0xFFFFF. The OEM field shows the
    // control byte, the backslash and the byte 0xE9 as \x escapes.
    const std::string Region = TRegionBuilder('\0')
                                   .Put(0xF1000, AcpiRootPointer(0, "A\x01\\\xE9z ", 0x1000, 0))
                                   .Put(0xF2000, ShortPir)
                                   .Put(0xFFFE0, PirTable(0x0102, 1).substr(0, 32))
                                   .Put(0xFFFF0, AcpiRootPointer(2, "\x01" "EMID2", 1, 2).substr(0, 16))
                                   .Region();
    // The pointer at 0xFFFF0 holds the reset vector, date and model byte.
    EXPECT_EQ(FormatStructureLines(FindFirmwareStructures(Region)),
              "0xF1000  ACPI root pointer, revision 0  checksum ok  OEM 'A\\x01\\x5C\\xE9z ', RSDT at 0x00001000\n"
              "0xF2000 ! PCI IRQ routing table 1.0  truncated: length 16, too short for its header  0 slot entries\n"
              "0xFFFE0 ! PCI IRQ routing table 1.2  truncated: 48 bytes run past 0xFFFFF  1 slot entries\n"
              "0xFFFF0 ! ACPI root pointer  truncated: its header runs past 0xFFFFF\n"
              "0xFFFF0  reset vector  52 53 44 20 50, not a far jump\n"
              "0xFFFF5  BIOS date  none (not printable)\n"
              "0xFFFFE  model byte  0x32\n");
}

// A report of Region's digest with Texts; the digest is an independent
// one's, so the reader and the fingerprint are checked against it.
std::string ReportJsonOfTexts(const std::vector<std::pair<std::uint32_t, std::string>>& Texts, const std::string& Region)
{
    const TFirmwareReport Of = ReportOfRegion("x", Region);
    nlohmann::json Strings = nlohmann::json::array();
    for (const auto& [Address, Text] : Texts)
        Strings.push_back({{"address", Address}, {"text", Text}});
    // No block digests are written, so a comparison against this report cannot name changed
    // ranges.
    return nlohmann::json{{"fingerprint", Of.Fingerprint}, {"sha1", HexOf(IndependentSha1(Region))}, {"strings", Strings}}
        .dump();
}

TEST(PlainText, AComparisonSaysUnchangedOrListsWhatWentAndCame)
{
    const TFirmwareReport Today = ReportOfRegion("x", SampleRegion());
    std::vector<std::pair<std::uint32_t, std::string>> Texts;
    for (const TExpectedText& Text : SampleTexts())
        Texts.insert(Texts.begin(), {Text.Address, Text.Utf8});  // reversed

    const TReportComparison Same =
        CompareReports(ParseSavedReport(ReportJsonOfTexts(Texts, SampleRegion())).Segment.value(), Today);
    EXPECT_FALSE(Same.Changed);
    EXPECT_TRUE(Same.Removed.empty());
    EXPECT_TRUE(Same.Added.empty());
    EXPECT_EQ(FormatComparison(Same), "unchanged: " + Today.Fingerprint + "\n");

    // A text listed twice was there once more than now; one with its
    // trailing blanks is another text. The same digest still counts as a
    // change when the texts differ. (No file holds either: the reader
    // refuses overlapping texts and trailing blanks.)
    TSavedSegment Twice = ParseSavedReport(ReportJsonOfTexts(Texts, SampleRegion())).Segment.value();
    Twice.Texts.push_back({0xFE000, "Award BIOS v6"});
    Twice.Texts.push_back({0xFE300, "\u00B8 Cedilla text  "});
    const TReportComparison Edited = CompareReports(Twice, Today);
    EXPECT_TRUE(Edited.Changed);
    // Each appended entry has no counterpart left in today's report, so both are removed, while
    // every text of today is still matched and nothing is added.
    ASSERT_EQ(Edited.Removed.size(), 2u);
    EXPECT_EQ(Edited.Removed[0].Address, 0xFE000u);
    EXPECT_EQ(Edited.Removed[1].Address, 0xFE300u);
    EXPECT_TRUE(Edited.Added.empty());
    // Both fingerprint lines carry the same value, since the digest is unchanged; the change comes
    // from the texts alone.
    EXPECT_EQ(FormatComparison(Edited),
              "old fingerprint: " + Today.Fingerprint + "\nnew fingerprint: " + Today.Fingerprint +
                  "\nthe report file has no block digests (an older fwreport-cli wrote it): "
                  "the changed ranges cannot be named"
                  "\n- 0xFE000  Award BIOS v6\n- 0xFE300  \u00B8 Cedilla text  \n");
}

TEST(PlainText, AComparisonWritesEachLineBreakOfATextAsALineIndented)
{
    const TFirmwareReport Old = ReportOfRegion("x", SampleRegion());
    // The new report comes from a freshly built region, so the saved text at 0xFE200 has no match
    // there and is listed as removed.
    const TFirmwareReport New = ReportOfRegion("x", TRegionBuilder().Region());
    // CRLF, a lone CR and a lone LF each count as one break, giving four lines and no empty one
    // between "one" and "two".
    std::vector<std::pair<std::uint32_t, std::string>> Texts{{0xFE200, "Line one\r\nLine two\rLine three\nend"}};
    const TReportComparison Comparison =
        CompareReports(ParseSavedReport(ReportJsonOfTexts(Texts, SampleRegion())).Segment.value(), New);
    const std::string Plain = FormatComparison(Comparison);
    // Continuation lines are indented by 11 spaces, the width of "- 0xFE200  ", so each one lines
    // up under the text.
    EXPECT_EQ(Plain.substr(Plain.find("- ")), "- 0xFE200  Line one\n"
                                              "           Line two\n"
                                              "           Line three\n"
                                              "           end\n");

    // JSON keeps the breaks inside the text.
    EXPECT_EQ(nlohmann::json::parse(ReportComparisonJson({Comparison, std::nullopt, false})).at("removed")[0].at("text"), Texts[0].second);
}

}  // namespace

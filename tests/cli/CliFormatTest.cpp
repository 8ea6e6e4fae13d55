// SPDX-License-Identifier: MIT
#include "CliFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;


// Every format test runs once with "\n" and once with "\r\n", from the instantiation at the end of
// the file.
class CliFormat : public ::testing::TestWithParam<std::string> {
protected:
    std::string Newline() const { return GetParam(); }
};

TEST_P(CliFormat, FullReportIsTheListingABlankLineAndTheFingerprint)
{
    const std::string Region = SampleRegion();
    const std::string Text = FormatCliReport(BuildFirmwareReport("x", Region), TOutputMode::Full, Newline());

    // A full report is the listing, then one extra newline as the blank line, then "fingerprint:
    // ".
    const std::string Head = SampleListing(Newline()) + Newline() + "fingerprint: ";
    ASSERT_EQ(Text.substr(0, Head.size()), Head);
    // 28 characters is the Base64 of a 20-byte SHA-1: seven groups of 3 bytes, each 4 characters,
    // the last group padded.
    const std::string Fingerprint = Text.substr(Head.size(), 28);
    EXPECT_EQ(Text.substr(Head.size() + 28), Newline());
    // IndependentSha1 is the test's own hash, so the fingerprint is checked against a digest the
    // code under test did not compute.
    EXPECT_EQ(DecodeBase64(Fingerprint), std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

TEST_P(CliFormat, StringsAndFingerprintModesPrintOnlyTheirPart)
{
    const std::string Region = SampleRegion();
    const TFirmwareReport Report = BuildFirmwareReport("x", Region);
    EXPECT_EQ(FormatCliReport(Report, TOutputMode::Strings, Newline()), SampleListing(Newline()));

    const std::string Fingerprint = FormatCliReport(Report, TOutputMode::Fingerprint, Newline());
    ASSERT_EQ(Fingerprint.size(), 28 + Newline().size());
    EXPECT_EQ(Fingerprint.substr(28), Newline());
    // 20 bytes is 6 × 3 + 2, so the last Base64 group carries exactly one '=' at index 27.
    EXPECT_EQ(Fingerprint[27], '=');
    EXPECT_EQ(DecodeBase64(Fingerprint.substr(0, 28)),
              std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

// A region with no qualifying text still gives the blank line and fingerprint in Full mode, and an
// empty array, not a missing key, for "strings" in JSON.
TEST_P(CliFormat, NothingQualifyingLeavesTheListingEmpty)
{
    const TFirmwareReport Report = BuildFirmwareReport("x", RegionWithoutTexts());
    EXPECT_TRUE(Report.Texts.empty());
    EXPECT_EQ(FormatCliReport(Report, TOutputMode::Strings, Newline()), "");
    EXPECT_EQ(FormatCliReport(Report, TOutputMode::Full, Newline()),
              Newline() + "fingerprint: " + Report.Fingerprint + Newline());
    const auto Json = nlohmann::json::parse(FormatCliReport(Report, TOutputMode::Json, Newline()));
    EXPECT_TRUE(Json.at("strings").is_array());
    EXPECT_TRUE(Json.at("strings").empty());
}

TEST_P(CliFormat, JsonHoldsSourceFingerprintDigestAndTextsFirstThenTheStructures)
{
    const std::string Region = SampleRegion();
    const TFirmwareReport Report = BuildFirmwareReport("images/rom \u00E9.bin", Region);
    const std::string Text = FormatCliReport(Report, TOutputMode::Json, Newline());

    // Every line ends with the platform's newline, the last one included.
    ASSERT_EQ(Text.substr(Text.size() - Newline().size()), Newline());
    // In CRLF mode any '\n' without a '\r' before it fails, wherever it falls in the text.
    if (Newline() == "\r\n") {
        for (std::size_t At = Text.find('\n'); At != std::string::npos; At = Text.find('\n', At + 1))
            EXPECT_EQ(Text[At - 1], '\r') << "bare LF at " << At;
    }

    // ordered_json keeps keys in the order the text has them, so the collected list checks the
    // field order.
    const auto Json = nlohmann::ordered_json::parse(Text);
    ASSERT_TRUE(Json.is_object());
    std::vector<std::string> Keys;
    for (const auto& Item : Json.items())
        Keys.push_back(Item.key());
    EXPECT_EQ(Keys, (std::vector<std::string>{"source", "fingerprint", "sha1", "strings", "structures", "bios_date",
                                              "model_byte", "reset_vector", "blocks"}));

    // Each 256-byte block's SHA-1, its first 8 bytes, in block order.
    const std::string Blocks = Json.at("blocks");
    // 4096 hex characters: the 64 KiB region holds 256 blocks of 256 bytes, and each block gives
    // 16 hex digits, which are 8 bytes of its SHA-1.
    ASSERT_EQ(Blocks.size(), 4096u);
    // The first block, block 0xE0 where the listed 8 KiB window starts (0xE000 / 256), and the
    // last block.
    for (std::size_t Block : {std::size_t{0}, std::size_t{0xE0}, std::size_t{0xFF}})
        EXPECT_EQ(Blocks.substr(16 * Block, 16), HexOf(IndependentSha1(Region.substr(256 * Block, 256))).substr(0, 16))
            << Block;

    EXPECT_EQ(Json.at("source"), "images/rom \u00E9.bin");
    EXPECT_EQ(Json.at("sha1"), HexOf(IndependentSha1(Region)));
    // With an empty newline, the Fingerprint mode's text is the bare fingerprint, which must equal
    // the JSON's value.
    EXPECT_EQ(Json.at("fingerprint").get<std::string>(), FormatCliReport(Report, TOutputMode::Fingerprint, ""));

    const auto Expected = SampleTexts();
    const auto& Strings = Json.at("strings");
    ASSERT_EQ(Strings.size(), Expected.size());
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        SCOPED_TRACE(Index);
        const auto& Entry = Strings[Index];
        // Each entry has exactly two keys, and the address must be an unsigned JSON number, not a
        // string.
        EXPECT_EQ(Entry.size(), 2u);
        ASSERT_TRUE(Entry.at("address").is_number_unsigned());
        EXPECT_EQ(Entry.at("address").get<std::uint64_t>(), Expected[Index].Address);
        EXPECT_EQ(Entry.at("text").get<std::string>(), Expected[Index].Utf8);
    }
}

TEST_P(CliFormat, JsonReplacesASourcePathThatIsNotUtf8)
{
    // A Linux file name is bytes; the report must still be valid JSON.
    const TFirmwareReport Report = BuildFirmwareReport("rom-\xE9\xFF.bin", SampleRegion());
    const auto Json = nlohmann::json::parse(FormatCliReport(Report, TOutputMode::Json, Newline()));
    // Each of the two bytes that are not UTF-8 becomes one U+FFFD.
    EXPECT_EQ(Json.at("source"), "rom-\uFFFD\uFFFD.bin");
}

// The names "Lf" and "CrLf" are used because gtest test names cannot hold newline characters.
INSTANTIATE_TEST_SUITE_P(Newlines, CliFormat, ::testing::Values("\n", "\r\n"),
                         [](const auto& Info) { return Info.param == "\n" ? "Lf"s : "CrLf"s; });

// A region must be exactly 0x10000 bytes and a window exactly 0x2000. Sizes of zero, of the other
// part, and one byte either side of the size are refused.
TEST(BuildFirmwareReport, RefusesPartsOfAnyOtherSize)
{
    const std::string Window(0x2000, 'A');
    for (std::size_t Size : {0u, 0x2000u, 0xFFFFu, 0x10001u}) {
        EXPECT_THROW(BuildFirmwareReport("x", std::string(Size, 'A')), std::invalid_argument) << Size;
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
    // The text is put at 0xFE010 in a whole region, and substr(0xE000) keeps its last 8 KiB as the
    // window. The listed address 0xFE010 therefore comes from the window, and the region given
    // beside it lacks the text.
    const std::string Window = TRegionBuilder().Put(0xFE010, std::string("OTHER READ TEXT\0", 16)).Region().substr(0xE000);
    const TFirmwareReport Report = BuildFirmwareReport("x", Window, Region);
    ASSERT_EQ(Report.Texts.size(), 1u);
    EXPECT_EQ(Report.Texts[0].Address, 0xFE010u);
    EXPECT_EQ(Report.Texts[0].Text, "OTHER READ TEXT");
    // The digest is still the separate Region's, showing the two inputs are used independently.
    EXPECT_EQ(HexDigest(Report.Digest), HexOf(IndependentSha1(Region)));
}

TEST(BuildFirmwareReport, FingerprintCoversTheWholeSegmentNotOnlyTheListedPart)
{
    std::string Region = SampleRegion();
    const TFirmwareReport Before = BuildFirmwareReport("x", Region);
    Region[0] ^= 1;  // 0xF0000, far below the listed 8 KiB
    const TFirmwareReport After = BuildFirmwareReport("x", Region);
    // The listings are identical, while the fingerprint and digest follow the flipped byte.
    EXPECT_EQ(BuildFirmwareListing(After.Texts), BuildFirmwareListing(Before.Texts));
    EXPECT_NE(After.Fingerprint, Before.Fingerprint);
    EXPECT_EQ(HexDigest(After.Digest), HexOf(IndependentSha1(Region)));
}

}  // namespace

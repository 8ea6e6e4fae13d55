#include "CliFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(Cp1252ToUtf8, DecodesEveryKindOfByte)
{
    const struct {
        std::string Bytes;
        std::string Utf8;
    } Cases[] = {
        {"", ""},
        {"Plain ASCII ~!\r\n", "Plain ASCII ~!\r\n"},
        {"\xA9", "\u00A9"},           // copyright sign
        {"\xB8", "\u00B8"},           // cedilla in 1252 (the copyright sign of 850)
        {"\x80", "\u20AC"},           // euro sign: three UTF-8 bytes
        {"\x9F", "\u0178"},           // last of the 0x80..0x9F table
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // undefined: C1 controls
        {"\xA0\xFF", "\u00A0\u00FF"},  // Latin-1 above the table
        {"\x7F\x00"s, "\x7F\x00"s},   // zero bytes are kept, not a terminator
        {"a\x96z", "a\u2013z"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Bytes);
        EXPECT_EQ(Cp1252ToUtf8(Case.Bytes), Case.Utf8);
    }
}

TEST(NormaliseLineBreaks, TurnsEachKindOfBreakIntoOneNewline)
{
    const struct {
        std::string Text;
        std::string WithLf;
    } Cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},
        {"a\n\rb", "a\n\nb"},        // LF CR is two breaks
        {"a\r\r\nb", "a\n\nb"},      // CR, then CR LF
        {"\r\n\r\n", "\n\n"},
        {"a\r", "a\n"},              // a CR at the very end
        {"no breaks", "no breaks"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(NormaliseLineBreaks(Case.Text, "\n"), Case.WithLf);
        std::string WithCrLf;
        for (char Character : Case.WithLf)
            WithCrLf += Character == '\n' ? "\r\n"s : std::string(1, Character);
        EXPECT_EQ(NormaliseLineBreaks(Case.Text, "\r\n"), WithCrLf);
    }
}

class CliFormat : public ::testing::TestWithParam<std::string> {
protected:
    std::string Newline() const { return GetParam(); }
};

TEST_P(CliFormat, FullReportIsTheListingABlankLineAndTheFingerprint)
{
    const std::string Region = SampleRegion();
    const std::string Text = FormatCliReport(BuildCliReport("x", Region), TOutputMode::Full, Newline());

    const std::string Head = SampleListing(Newline()) + Newline() + "fingerprint: ";
    ASSERT_EQ(Text.substr(0, Head.size()), Head);
    const std::string Fingerprint = Text.substr(Head.size(), 28);
    EXPECT_EQ(Text.substr(Head.size() + 28), Newline());
    EXPECT_EQ(DecodeBase64(Fingerprint), std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

TEST_P(CliFormat, StringsAndFingerprintModesPrintOnlyTheirPart)
{
    const std::string Region = SampleRegion();
    const TCliReport Report = BuildCliReport("x", Region);
    EXPECT_EQ(FormatCliReport(Report, TOutputMode::Strings, Newline()), SampleListing(Newline()));

    const std::string Fingerprint = FormatCliReport(Report, TOutputMode::Fingerprint, Newline());
    ASSERT_EQ(Fingerprint.size(), 28 + Newline().size());
    EXPECT_EQ(Fingerprint.substr(28), Newline());
    EXPECT_EQ(Fingerprint[27], '=');
    EXPECT_EQ(DecodeBase64(Fingerprint.substr(0, 28)),
              std::string(reinterpret_cast<const char*>(IndependentSha1(Region).data()), 20));
}

TEST_P(CliFormat, NothingQualifyingLeavesTheListingEmpty)
{
    const TCliReport Report = BuildCliReport("x", RegionWithoutTexts());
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
    const TCliReport Report = BuildCliReport("images/rom \u00E9.bin", Region);
    const std::string Text = FormatCliReport(Report, TOutputMode::Json, Newline());

    // Every line ends with the platform's newline, the last one included.
    ASSERT_EQ(Text.substr(Text.size() - Newline().size()), Newline());
    if (Newline() == "\r\n") {
        for (std::size_t At = Text.find('\n'); At != std::string::npos; At = Text.find('\n', At + 1))
            EXPECT_EQ(Text[At - 1], '\r') << "bare LF at " << At;
    }

    const auto Json = nlohmann::ordered_json::parse(Text);
    ASSERT_TRUE(Json.is_object());
    std::vector<std::string> Keys;
    for (const auto& Item : Json.items())
        Keys.push_back(Item.key());
    EXPECT_EQ(Keys, (std::vector<std::string>{"source", "fingerprint", "sha1", "strings", "structures", "bios_date",
                                              "model_byte", "reset_vector", "blocks"}));

    // Each 256-byte block's SHA-1, its first 8 bytes, in block order.
    const std::string Blocks = Json.at("blocks");
    ASSERT_EQ(Blocks.size(), 4096u);
    for (std::size_t Block : {std::size_t{0}, std::size_t{0xE0}, std::size_t{0xFF}})
        EXPECT_EQ(Blocks.substr(16 * Block, 16), HexOf(IndependentSha1(Region.substr(256 * Block, 256))).substr(0, 16))
            << Block;

    EXPECT_EQ(Json.at("source"), "images/rom \u00E9.bin");
    EXPECT_EQ(Json.at("sha1"), HexOf(IndependentSha1(Region)));
    EXPECT_EQ(Json.at("fingerprint").get<std::string>(), FormatCliReport(Report, TOutputMode::Fingerprint, ""));

    const auto Expected = SampleTexts();
    const auto& Strings = Json.at("strings");
    ASSERT_EQ(Strings.size(), Expected.size());
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        SCOPED_TRACE(Index);
        const auto& Entry = Strings[Index];
        EXPECT_EQ(Entry.size(), 2u);
        ASSERT_TRUE(Entry.at("address").is_number_unsigned());
        EXPECT_EQ(Entry.at("address").get<std::uint64_t>(), Expected[Index].Address);
        EXPECT_EQ(Entry.at("text").get<std::string>(), Expected[Index].Utf8);
    }
}

TEST_P(CliFormat, JsonReplacesASourcePathThatIsNotUtf8)
{
    // A Linux file name is bytes; the report must still be valid JSON.
    const TCliReport Report = BuildCliReport("rom-\xE9\xFF.bin", SampleRegion());
    const auto Json = nlohmann::json::parse(FormatCliReport(Report, TOutputMode::Json, Newline()));
    EXPECT_EQ(Json.at("source"), "rom-\uFFFD\uFFFD.bin");
}

INSTANTIATE_TEST_SUITE_P(Newlines, CliFormat, ::testing::Values("\n", "\r\n"),
                         [](const auto& Info) { return Info.param == "\n" ? "Lf"s : "CrLf"s; });

TEST(BuildCliReport, RefusesPartsOfAnyOtherSize)
{
    const std::string Window(0x2000, 'A');
    for (std::size_t Size : {0u, 0x2000u, 0xFFFFu, 0x10001u}) {
        EXPECT_THROW(BuildCliReport("x", std::string(Size, 'A')), std::invalid_argument) << Size;
        EXPECT_THROW(BuildCliReport("x", Window, std::string(Size, 'A')), std::invalid_argument) << Size;
    }
    for (std::size_t Size : {0u, 0x1FFFu, 0x2001u, 0x10000u})
        EXPECT_THROW(BuildCliReport("x", std::string(Size, 'A'), SampleRegion()), std::invalid_argument) << Size;
}

TEST(BuildCliReport, ListsTheWindowItIsGivenAndFingerprintsTheRegion)
{
    // Two reads of a live segment need not agree; each result comes from
    // its own read, as in the window.
    const std::string Region = SampleRegion();
    const std::string Window = TRegionBuilder().Put(0xFE010, std::string("OTHER READ TEXT\0", 16)).Region().substr(0xE000);
    const TCliReport Report = BuildCliReport("x", Window, Region);
    ASSERT_EQ(Report.Texts.size(), 1u);
    EXPECT_EQ(Report.Texts[0].Address, 0xFE010u);
    EXPECT_EQ(Report.Texts[0].Text, "OTHER READ TEXT");
    EXPECT_EQ(HexDigest(Report.Digest), HexOf(IndependentSha1(Region)));
}

TEST(BuildCliReport, FingerprintCoversTheWholeSegmentNotOnlyTheListedPart)
{
    std::string Region = SampleRegion();
    const TCliReport Before = BuildCliReport("x", Region);
    Region[0] ^= 1;  // 0xF0000, far below the listed 8 KiB
    const TCliReport After = BuildCliReport("x", Region);
    EXPECT_EQ(BuildFirmwareListing(After.Texts), BuildFirmwareListing(Before.Texts));
    EXPECT_NE(After.Fingerprint, Before.Fingerprint);
    EXPECT_EQ(HexDigest(After.Digest), HexOf(IndependentSha1(Region)));
}

}  // namespace

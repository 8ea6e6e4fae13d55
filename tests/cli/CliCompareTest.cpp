// SPDX-License-Identifier: MIT
// The parts of --compare in the test process: the report file's reader, the
// comparison itself, and RunCli with the fake firmware reader.
#include "CliCompare.h"
#include "CliRun.h"
#include "FakeFirmware.h"
#include "ReportFile.h"
#include "ReportJson.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

TEST(ReadReportFile, TakesUpTo16MiBAndRefusesMoreBeforeReadingIt)
{
    const TTempDir Dir;
    const std::string Limit(MaxReportFileSize, ' ');
    EXPECT_EQ(ReadReportFile(PathArgument(Dir.Write("limit.json", Limit))).size(), MaxReportFileSize);

    const std::string Over = PathArgument(Dir.Write("over.json", Limit + "x"));
    EXPECT_THROW(ReadReportFile(Over), EReportFileError);

    // A terabyte, nearly all hole: refused from its size, not read.
    const std::string Huge = PathArgument(WriteSparseFile(Dir, "huge.json", std::uint64_t{1} << 40, "{}"));
    const auto ReadBefore = BytesReadByThisProcess();
    try {
        ReadReportFile(Huge);
        ADD_FAILURE() << "accepted";
    } catch (const EReportFileError& Error) {
        EXPECT_EQ(std::string(Error.what()),
                  "the report file '" + Huge + "' is larger than 16 MiB (1099511627776 bytes), too large for a report");
    }
    const auto ReadAfter = BytesReadByThisProcess();
    if (ReadBefore && ReadAfter) {
        EXPECT_LT(*ReadAfter - *ReadBefore, 4096u);
    }
}

// A report of Region's digest with Texts; the digest is an independent
// one's, so the reader and the fingerprint are checked against it.
std::string ReportJson(const std::vector<std::pair<std::uint32_t, std::string>>& Texts, const std::string& Region)
{
    const TFirmwareReport Of = BuildFirmwareReport("x", Region);
    nlohmann::json Strings = nlohmann::json::array();
    for (const auto& [Address, Text] : Texts)
        Strings.push_back({{"address", Address}, {"text", Text}});
    return nlohmann::json{{"fingerprint", Of.Fingerprint}, {"sha1", HexOf(IndependentSha1(Region))}, {"strings", Strings}}
        .dump();
}

TEST(CompareReports, MatchesTextsByAddressAndContentInAnyOrder)
{
    const TFirmwareReport Today = BuildFirmwareReport("x", SampleRegion());
    std::vector<std::pair<std::uint32_t, std::string>> Texts;
    for (const TExpectedText& Text : SampleTexts())
        Texts.insert(Texts.begin(), {Text.Address, Text.Utf8});  // reversed

    const TReportComparison Same = CompareReports(ParseSavedReport(ReportJson(Texts, SampleRegion())), Today);
    EXPECT_FALSE(Same.Changed);
    EXPECT_TRUE(Same.Removed.empty());
    EXPECT_TRUE(Same.Added.empty());
    EXPECT_EQ(FormatComparison(Same, TOutputMode::Full, "\r\n"), "unchanged: " + Today.Fingerprint + "\r\n");

    // A text listed twice was there once more than now; one with its
    // trailing blanks is another text. The same digest still counts as a
    // change when the texts differ. (No file holds either: the reader
    // refuses overlapping texts and trailing blanks.)
    TSavedReport Twice = ParseSavedReport(ReportJson(Texts, SampleRegion()));
    Twice.Texts.push_back({0xFE000, "Award BIOS v6"});
    Twice.Texts.push_back({0xFE300, "\u00B8 Cedilla text  "});
    const TReportComparison Edited = CompareReports(Twice, Today);
    EXPECT_TRUE(Edited.Changed);
    ASSERT_EQ(Edited.Removed.size(), 2u);
    EXPECT_EQ(Edited.Removed[0].Address, 0xFE000u);
    EXPECT_EQ(Edited.Removed[1].Address, 0xFE300u);
    EXPECT_TRUE(Edited.Added.empty());
    EXPECT_EQ(FormatComparison(Edited, TOutputMode::Full, "\n"),
              "old fingerprint: " + Today.Fingerprint + "\nnew fingerprint: " + Today.Fingerprint +
                  "\nthe report file has no block digests (an older fwreport-cli wrote it): "
                  "the changed ranges cannot be named"
                  "\n- 0xFE000  Award BIOS v6\n- 0xFE300  \u00B8 Cedilla text  \n");
}

TEST(CompareReports, WritesEachLineBreakOfATextAsTheNewlineWithItsLinesIndented)
{
    const TFirmwareReport Old = BuildFirmwareReport("x", SampleRegion());
    const TFirmwareReport New = BuildFirmwareReport("x", TRegionBuilder().Region());
    std::vector<std::pair<std::uint32_t, std::string>> Texts{{0xFE200, "Line one\r\nLine two\rLine three\nend"}};
    const TReportComparison Comparison = CompareReports(ParseSavedReport(ReportJson(Texts, SampleRegion())), New);
    const std::string Plain = FormatComparison(Comparison, TOutputMode::Full, "\r\n");
    EXPECT_EQ(Plain.substr(Plain.find("- ")), "- 0xFE200  Line one\r\n"
                                              "           Line two\r\n"
                                              "           Line three\r\n"
                                              "           end\r\n");

    // JSON keeps the breaks inside the text and ends its own lines with the
    // newline.
    const std::string Json = FormatComparison(Comparison, TOutputMode::Json, "\r\n");
    for (std::size_t At = Json.find('\n'); At != std::string::npos; At = Json.find('\n', At + 1))
        EXPECT_EQ(Json[At - 1], '\r') << "bare LF at " << At;
    EXPECT_EQ(nlohmann::json::parse(Json).at("removed")[0].at("text"), Texts[0].second);
}

class CliRunCompare : public ::testing::Test {
protected:
    void SetUp() override { FakeFirmware.Reset(); FakeFirmware.Region = SampleRegion(); }
};

TEST_F(CliRunCompare, ComparesTheMachineWithItsEarlierReport)
{
    const TTempDir Dir;
    const TCliResult Before = RunCli({"--json"}, "\n");
    ASSERT_EQ(Before.ExitStatus, ExitSuccess);
    const std::string Report = PathArgument(Dir.Write("machine.json", Before.Output));

    const TCliResult Same = RunCli({"--compare", Report}, "\n");
    EXPECT_EQ(Same.ExitStatus, ExitSuccess);
    EXPECT_EQ(Same.Output, "unchanged: " + nlohmann::json::parse(Before.Output).at("fingerprint").get<std::string>() +
                               "\n");
    EXPECT_EQ(Same.Errors, "");

    FakeFirmware.Region[0] ^= 0x01;
    const TCliResult Changed = RunCli({"--compare", Report, "--json"}, "\n");
    EXPECT_EQ(Changed.ExitStatus, ExitChanged);
    EXPECT_EQ(nlohmann::json::parse(Changed.Output).at("changed"), true);

    FakeFirmware.Failure = "Cannot open /dev/mem: Permission denied";
    const TCliResult Unreadable = RunCli({"--compare", Report}, "\n");
    EXPECT_EQ(Unreadable.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Unreadable.Output, "");
    EXPECT_EQ(Unreadable.Errors, "fwreport-cli: Cannot open /dev/mem: Permission denied\n");
}

TEST_F(CliRunCompare, ABadReportFileIsRefusedBeforeTheFirmwareIsRead)
{
    const TTempDir Dir;
    const std::string Report = PathArgument(Dir.Write("bad.json", "{}"));
    const TCliResult Result = RunCli({"--compare", Report}, "\n");
    EXPECT_EQ(Result.ExitStatus, ExitUsageError);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "fwreport-cli: the report file '" + Report + "' is not a report: it has no \"fingerprint\"\n");
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

}  // namespace

// SPDX-License-Identifier: MIT
// The parts of --compare in the test process: the report file's reader, the
// comparison itself, and RunCommandLine with the fake firmware reader.
#include "SavedReportFile.h"
#include "Run.h"
#include "FakeFirmware.h"
#include "ReportFile.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// Three files are read in turn: one of exactly MaxReportFileSize bytes, one a byte longer, and a
// sparse file of 2^40 bytes. Only the first is accepted. The last must be refused from its size
// alone, with fewer than 4096 bytes read.
TEST(ReadReportFile, TakesUpTo16MiBAndRefusesMoreBeforeReadingIt)
{
    const TTempDir Dir;
    // Spaces are enough here, since ReadReportFile only reads the file and does not parse it. A
    // size equal to the limit is accepted, so the bound is inclusive.
    const std::string Limit(MaxReportFileSize, ' ');
    EXPECT_EQ(ReadReportFile(PathArgument(Dir.Write("limit.json", Limit))).size(), MaxReportFileSize);

    // A single byte past the limit is refused.
    const std::string Over = PathArgument(Dir.Write("over.json", Limit + "x"));
    EXPECT_THROW(ReadReportFile(Over), EReportFileError);

    // A terabyte, nearly all hole: refused from its size, not read.
    const std::string Huge = PathArgument(WriteSparseFile(Dir, "huge.json", std::uint64_t{1} << 40, "{}"));
    // BytesReadByThisProcess gives an optional. Where either reading is empty, the read-count
    // check below is skipped and only the message is checked.
    const auto ReadBefore = BytesReadByThisProcess();
    try {
        ReadReportFile(Huge);
        ADD_FAILURE() << "accepted";
    } catch (const EReportFileError& Error) {
        // The size in the message is the file's own: 1 << 40 is 1099511627776 bytes.
        EXPECT_EQ(std::string(Error.what()),
                  "the report file '" + Huge + "' is larger than 16 MiB (1099511627776 bytes), too large for a report");
    }
    const auto ReadAfter = BytesReadByThisProcess();
    if (ReadBefore && ReadAfter) {
        // A read of the whole file would be a terabyte, so fewer than 4096 bytes read shows the
        // refusal came from the size.
        EXPECT_LT(*ReadAfter - *ReadBefore, 4096u);
    }
}

// Each test starts from a reset fake holding the sample region, so no calls, failure or edited
// region carry over from an earlier test.
class CliRunCompare : public ::testing::Test {
protected:
    void SetUp() override { FakeFirmware.Reset(); FakeFirmware.Region = SampleRegion(); }
};

// One saved --json report is compared three ways: the same region gives "unchanged" with the saved
// fingerprint, a one-bit change gives ExitChanged, and a failed read gives ExitReadFailure with
// only the error line.
TEST_F(CliRunCompare, ComparesTheMachineWithItsEarlierReport)
{
    const TTempDir Dir;
    const TRunResult Before = RunCommandLine({"--json"});
    ASSERT_EQ(Before.ExitStatus, ExitSuccess);
    const std::string Report = PathArgument(Dir.Write("machine.json", Before.Output));

    const TRunResult Same = RunCommandLine({"--compare", Report});
    EXPECT_EQ(Same.ExitStatus, ExitSuccess);
    EXPECT_EQ(Same.Output, "unchanged: " + nlohmann::json::parse(Before.Output).at("fingerprint").get<std::string>() +
                               "\n");
    EXPECT_EQ(Same.Errors, "");

    // Flipping the low bit of the region's first byte changes its fingerprint, so the comparison
    // must see a change.
    FakeFirmware.Region[0] ^= 0x01;
    const TRunResult Changed = RunCommandLine({"--compare", Report, "--json"});
    EXPECT_EQ(Changed.ExitStatus, ExitChanged);
    EXPECT_EQ(nlohmann::json::parse(Changed.Output).at("changed"), true);

    // With Failure set, the fake's read fails with this text, which appears after the
    // "fwreport-cli: " prefix.
    FakeFirmware.Failure = "Cannot open /dev/mem: Permission denied";
    const TRunResult Unreadable = RunCommandLine({"--compare", Report});
    EXPECT_EQ(Unreadable.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Unreadable.Output, "");
    EXPECT_EQ(Unreadable.Errors, "fwreport-cli: Cannot open /dev/mem: Permission denied\n");
}

TEST_F(CliRunCompare, ABadReportFileIsRefusedBeforeTheFirmwareIsRead)
{
    const TTempDir Dir;
    const std::string Report = PathArgument(Dir.Write("bad.json", "{}"));
    const TRunResult Result = RunCommandLine({"--compare", Report});
    EXPECT_EQ(Result.ExitStatus, ExitUsageError);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "fwreport-cli: the report file '" + Report + "' is not a report: it has no \"fingerprint\"\n");
    // The fake was never called, so the report file is checked before the firmware is read.
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

}  // namespace

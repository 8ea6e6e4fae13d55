// SPDX-License-Identifier: MIT
// --metrics in a run: what a failed read or an unusable report prints, and
// the exit status of a comparison (the view itself: tests/views).
#include "Run.h"
#include "RegionReport.h"
#include "FakeFirmware.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string ReadSuccessHead =
    "# HELP fwreport_read_success Whether the firmware segment was read and reported (1) or not "
    "(0; then no other fwreport figure is given).\n"
    "# TYPE fwreport_read_success gauge\n";

class CliRunMetrics : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeFirmware.Reset();
        FakeFirmware.Region = StructuresRegion();
    }
};

TEST_F(CliRunMetrics, AFailedReadStillPrintsMetricsThatSaySoWithStatus1)
{
    const std::string Failed = ReadSuccessHead + "fwreport_read_success 0\n";
    FakeFirmware.Failure = "cannot open /dev/mem: Operation not permitted";
    const TRunResult Machine = RunCommandLine({"--metrics"});
    EXPECT_EQ(Machine.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Machine.Output, Failed);
    EXPECT_EQ(Machine.Errors, "fwreport-cli: cannot open /dev/mem: Operation not permitted\n");

    // With --compare too, and for an image that cannot be read.
    const TTempDir Dir;
    const std::string Saved = PathArgument(
        Dir.Write("old.json", ReportJson({ReportOfRegion("x", StructuresRegion()), std::nullopt})));
    const TRunResult Compared = RunCommandLine({"--metrics", "--compare", Saved});
    EXPECT_EQ(Compared.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Compared.Output, Failed);
    const TRunResult Image = RunCommandLine({"--metrics", "--image", PathArgument(Dir.PathOf("missing.bin"))});
    EXPECT_EQ(Image.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Image.Output, Failed);

    // A saved report that cannot be used: status 2, and nothing read, so
    // nothing that could be taken for today's figures.
    const std::string Bad = PathArgument(Dir.Write("bad.json", "{}"));
    FakeFirmware.Failure.reset();
    FakeFirmware.Calls.clear();
    const TRunResult Refused = RunCommandLine({"--metrics", "--compare", Bad});
    EXPECT_EQ(Refused.ExitStatus, ExitUsageError);
    EXPECT_EQ(Refused.Output, Failed);
    EXPECT_TRUE(FakeFirmware.Calls.empty());

    // Usage errors print no metrics: nothing was asked for yet.
    const TRunResult Usage = RunCommandLine({"--metrics", "--json"});
    EXPECT_EQ(Usage.ExitStatus, ExitUsageError);
    EXPECT_EQ(Usage.Output, "");
}

TEST_F(CliRunMetrics, CompareExitsAsTheComparisonDoes)
{
    const TTempDir Dir;
    const std::string Same = PathArgument(
        Dir.Write("same.json", ReportJson({ReportOfRegion("x", StructuresRegion()), std::nullopt})));
    const TRunResult Unchanged = RunCommandLine({"--compare", Same, "--metrics"});
    EXPECT_EQ(Unchanged.ExitStatus, ExitSuccess);
    EXPECT_NE(Unchanged.Output.find("\nfwreport_firmware_changed 0\n"), std::string::npos);
    EXPECT_NE(Unchanged.Output.find("\nfwreport_firmware_changed_bytes 0\n"), std::string::npos);
    EXPECT_EQ(Unchanged.Errors, "");

    std::string Other = StructuresRegion();
    Other[0] ^= 1;
    const std::string Old = PathArgument(
        Dir.Write("old.json", ReportJson({ReportOfRegion("x", Other), std::nullopt})));
    const TRunResult Changed = RunCommandLine({"--compare", Old, "--metrics"});
    EXPECT_EQ(Changed.ExitStatus, ExitChanged);
    EXPECT_NE(Changed.Output.find("\nfwreport_firmware_changed 1\n"), std::string::npos);
    EXPECT_NE(Changed.Output.find("\nfwreport_firmware_changed_bytes 256\n"), std::string::npos);
    // LF only, as the format requires, even where the platform ends lines in CR LF.
    EXPECT_EQ(RunCommandLine({"--compare", Old, "--metrics"}).Output, Changed.Output);
}

}  // namespace

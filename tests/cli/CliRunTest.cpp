// SPDX-License-Identifier: MIT
// RunCommandLine in the test process, with the fake firmware reader linked in place
// of the platform's.
#include "Run.h"
#include "FakeFirmware.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {


class CliRun : public ::testing::Test {
protected:
    // Each test starts from a fresh fake. Reset clears what earlier tests set, and Region is then
    // the sample, so machine reads and image reads see the same bytes.
    void SetUp() override { FakeFirmware.Reset(); FakeFirmware.Region = SampleRegion(); }
};

TEST_F(CliRun, ReadsTheMachineFirmwareWhenNoImageIsGiven)
{
    const TTempDir Dir;
    // The image holds the same bytes the fake serves, so output from the machine and output from
    // --image must be equal.
    const std::string Image = PathArgument(Dir.Write("same.bin", FakeFirmware.Region));
    // The empty mode list is the full report, which is then followed by the listing and
    // fingerprint modes.
    for (const std::vector<std::string>& Mode : {std::vector<std::string>{}, {"--strings"}, {"--fingerprint"}}) {
        std::vector<std::string> WithImage = Mode;
        WithImage.insert(WithImage.end(), {"--image", Image});
        const TRunResult FromMachine = RunCommandLine(Mode);
        EXPECT_EQ(FromMachine.ExitStatus, ExitSuccess);
        EXPECT_EQ(FromMachine.Errors, "");
        EXPECT_EQ(FromMachine.Output, RunCommandLine(WithImage).Output);
    }
    // Each run reads as the window does: the listed 8 KiB, then all 64 KiB.
    const std::pair<std::uint32_t, std::uint32_t> Strings{0xFE000, 0x2000}, Segment{0xF0000, 0x10000};
    // Three modes each read twice: first 0x2000 bytes at 0xFE000, ending at 0xFFFFF, then 0x10000
    // bytes at 0xF0000. The --image runs add no calls.
    EXPECT_EQ(FakeFirmware.Calls, (decltype(FakeFirmware.Calls){Strings, Segment, Strings, Segment, Strings, Segment}));

    const TRunResult Json = RunCommandLine({"--json"});
    ASSERT_EQ(Json.ExitStatus, ExitSuccess);
    // source names the fake reader's source, not a file.
    EXPECT_EQ(nlohmann::json::parse(Json.Output).at("source"), FakeFirmwareSource);
}

TEST_F(CliRun, AFirmwareReadFailureIsOneLineWithTheReadersMessage)
{
    const struct {
        std::string Message;
        std::string Line;
    } Cases[] = {
        {"Cannot open /dev/mem: Permission denied", "fwreport-cli: Cannot open /dev/mem: Permission denied\n"},
        {"first part\r\nsecond part\n", "fwreport-cli: first part second part\n"},
        {"a\rb", "fwreport-cli: a b\n"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Message);
        FakeFirmware.Failure = Case.Message;
        for (const char* Mode : {"--strings", "--fingerprint", "--json"}) {
            const TRunResult Result = RunCommandLine({Mode});
            EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
            EXPECT_EQ(Result.Output, "");
            EXPECT_EQ(Result.Errors, Case.Line);
        }
    }
}

TEST_F(CliRun, AFailureOfTheSecondReadStillPrintsNothing)
{
    // The window would show the listing and keep "Edit1"; a report without
    // its fingerprint is no report.
    FakeFirmware.Failure = "the segment cannot be read";
    // FailAt 0xF0000 makes only the segment read fail, after the listing read has succeeded.
    FakeFirmware.FailAt = 0xF0000;
    for (const char* Mode : {"--strings", "--json"}) {
        const TRunResult Result = RunCommandLine({Mode});
        EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
        EXPECT_EQ(Result.Output, "");
        EXPECT_EQ(Result.Errors, "fwreport-cli: the segment cannot be read\n");
    }
    // Two modes with two reads each give 4 calls. Nothing was printed although each listing read
    // succeeded.
    EXPECT_EQ(FakeFirmware.Calls.size(), 4u);
}

// The machine's zeros mean no segment or a hidden one; an image's zeros are
// the user's data and are reported as they are.
TEST_F(CliRun, AnAllZeroMachineReadIsAnErrorButAnAllZeroImageIsReported)
{
    // The fake now serves 64 KiB of zero bytes.
    FakeFirmware.Region.assign(0x10000, '\0');
    const std::string Refused = "fwreport-cli: The firmware could not be read: " + std::string(FakeFirmwareSource) +
                                " holds only zero bytes at 0xFE000-0xFFFFF, so what is there is not a firmware image.";
    for (const char* Mode : {"--strings", "--fingerprint", "--json"}) {
        SCOPED_TRACE(Mode);
        const TRunResult Result = RunCommandLine({Mode});
        EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
        EXPECT_EQ(Result.Output, "");
        EXPECT_EQ(Result.Errors.rfind(Refused, 0), 0u) << Result.Errors;
        EXPECT_NE(Result.Errors.find("CONFIG_STRICT_DEVMEM"), std::string::npos) << Result.Errors;
        EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << "one line";
    }
    // The listing's read is refused before the segment is read.
    EXPECT_EQ(FakeFirmware.Calls, (decltype(FakeFirmware.Calls)(3, {0xFE000, 0x2000})));

    FakeFirmware.Calls.clear();
    const TTempDir Dir;
    const std::string Zeros = PathArgument(Dir.Write("zeros.bin", FakeFirmware.Region));
    const TRunResult Image = RunCommandLine({"--fingerprint", "--image", Zeros});
    EXPECT_EQ(Image.ExitStatus, ExitSuccess);
    EXPECT_EQ(Image.Errors, "");
    // RunCommandLine's output ends lines with LF, as the version check below also shows.
    EXPECT_EQ(Image.Output, "GtyVvr6e6owRLUDNBKt6jXXE+WE=\n");
    EXPECT_EQ(RunCommandLine({"--strings", "--image", Zeros}).ExitStatus, ExitSuccess);
    // Neither image run called the fake, so image runs never touch the machine reader.
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

TEST_F(CliRun, AnImageFailureNeverFallsBackToTheMachine)
{
    const TTempDir Dir;
    const std::string Missing = PathArgument(Dir.Path() / "none.bin");
    const TRunResult Result = RunCommandLine({"--image", Missing});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors.rfind("fwreport-cli: the image file '" + Missing + "' cannot be opened: ", 0), 0u)
        << Result.Errors;
    EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << "one line";
    // A failing image is not retried from the machine: the fake saw no call.
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

TEST_F(CliRun, UsageErrorsGiveStatus2AReasonAndTheSynopsis)
{
    for (const std::vector<std::string>& Arguments :
         {std::vector<std::string>{"--bogus"}, {"--json", "--strings"}, {"--image"}, {"--help", "x"}}) {
        SCOPED_TRACE(Arguments.front());
        const TRunResult Result = RunCommandLine(Arguments);
        EXPECT_EQ(Result.ExitStatus, ExitUsageError);
        EXPECT_EQ(Result.Output, "");
        const std::size_t FirstEnd = Result.Errors.find('\n');
        ASSERT_NE(FirstEnd, std::string::npos);
        EXPECT_EQ(Result.Errors.rfind("fwreport-cli: ", 0), 0u);
        // The line after the reason starts the synopsis.
        EXPECT_EQ(Result.Errors.substr(FirstEnd + 1, 20), "usage: fwreport-cli ");
    }
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

TEST_F(CliRun, HelpAndVersionReadNoFirmware)
{
    // Failure is set so that any read would fail the run. The empty Calls list confirms that no
    // read happened at all.
    FakeFirmware.Failure = "must not be read";
    const TRunResult Help = RunCommandLine({"--help"});
    EXPECT_EQ(Help.ExitStatus, ExitSuccess);
    EXPECT_EQ(Help.Output.rfind("usage: fwreport-cli", 0), 0u);
    EXPECT_EQ(Help.Errors, "");

    const TRunResult Version = RunCommandLine({"--version"});
    EXPECT_EQ(Version.ExitStatus, ExitSuccess);
    EXPECT_EQ(Version.Output, "fwreport-cli " FWREPORT_VERSION "\n");
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

}  // namespace

// SPDX-License-Identifier: MIT
// --structures and the structure members of --json: their formatting, the
// exit status in process, and the built program on an image.
#include "FirmwareStructures.h"
#include "Run.h"
#include "FakeFirmware.h"
#include "StructureFixtures.h"
#include "PlainText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

class CliStructuresRun : public ::testing::Test {
protected:
    void SetUp() override { FakeFirmware.Reset(); FakeFirmware.Region = StructuresRegion(); }
};

TEST_F(CliStructuresRun, ABadChecksumIsTheAnswerNotAFailure)
{
    const TRunResult Result = RunCommandLine({"--structures"});
    EXPECT_EQ(Result.ExitStatus, ExitSuccess);
    EXPECT_EQ(Result.Errors, "");
    EXPECT_EQ(Result.Output, StructuresListing("\n"));
    // The live segment is read as for every report: the structures come
    // from the second, whole-segment read.
    const std::pair<std::uint32_t, std::uint32_t> Strings{0xFE000, 0x2000}, Segment{0xF0000, 0x10000};
    EXPECT_EQ(FakeFirmware.Calls, (decltype(FakeFirmware.Calls){Strings, Segment}));
}

TEST_F(CliStructuresRun, AReadFailureStillGivesStatus1AndNoOutput)
{
    FakeFirmware.Failure = "the segment cannot be read";
    const TRunResult Result = RunCommandLine({"--structures"});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "fwreport-cli: the segment cannot be read\n");
}

TEST(CliStructuresProgram, ListsTheStructuresOfAnImageWithStatus0)
{
    const TTempDir Dir;
    // A whole 128 KiB image: the structures are those of its last 64 KiB.
    const std::string Image = TRegionBuilder().Put(0xF5000, PnpHeader(0x10)).Region() + StructuresRegion();
    const std::string Path = PathArgument(Dir.Write("rom.bin", Image));
    const TProcessResult Plain = RunProgram({"--structures", "--image", Path});
    ASSERT_EQ(Plain.ExitStatus, 0) << Plain.Errors;
    EXPECT_EQ(Plain.Errors, "");
    EXPECT_EQ(Plain.Output, StructuresListing(ExpectedNewline()));

    const TProcessResult Json = RunProgram({"--json", "--image", Path});
    ASSERT_EQ(Json.ExitStatus, 0) << Json.Errors;
    const auto Object = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Object.at("structures").size(), 9u);
    EXPECT_EQ(Object.at("bios_date"), "04/01/24");
}

}  // namespace

// SPDX-License-Identifier: MIT
// fwreport-cli --output FILE, the built program run as a process: the file
// holds what would have been printed, or, when the run fails, what it held
// before; no temporary file is left either way.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(CliOutput, TheFileHoldsExactlyWhatWouldBePrinted)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    // old.json holds a saved JSON report of the sample image. Comparing the text-free image
    // against it gives the differing run in the list, the one with status 3.
    const std::string Old = PathArgument(Dir.Write("old.json", RunProgram({"--json", "--image", Image}).Output));
    const std::vector<std::vector<std::string>> Runs = {
        {"--json", "--image", Image},
        {"--image", Image},
        {"--strings", "--image", PathArgument(Dir.Write("empty.bin", RegionWithoutTexts()))},  // an empty file
        {"--compare", Old, "--image", PathArgument(Dir.Write("other.bin", RegionWithoutTexts()))},  // status 3
    };
    for (const std::vector<std::string>& Run : Runs) {
        SCOPED_TRACE(Run[0] + " " + Run[1]);
        // The run without --output is the reference. The --output run must give the same status
        // and the same standard error, and the file must hold this run's standard output.
        const TProcessResult Printed = RunProgram(Run);
        // Over an existing file of another content, and as a new file.
        for (bool Exists : {true, false}) {
            const auto Target = Dir.PathOf("out.txt");
            // Removing first turns the Exists=false pass into a write of a new file. The
            // 100000-byte filler for the true pass is longer than these reports, so a write that
            // did not truncate would leave a tail and fail the file comparison.
            std::filesystem::remove(Target);
            if (Exists)
                Dir.Write("out.txt", std::string(100000, 'x'));
            std::vector<std::string> WithOutput = Run;
            WithOutput.insert(WithOutput.end(), {"--output", PathArgument(Target)});
            const TProcessResult Written = RunProgram(WithOutput);
            EXPECT_EQ(Written.ExitStatus, Printed.ExitStatus);
            // Standard output must stay empty, even for the run with status 3 that differs from
            // its baseline.
            EXPECT_EQ(Written.Output, "");
            EXPECT_EQ(Written.Errors, Printed.Errors);
            EXPECT_EQ(ReadFile(Target), Printed.Output);
        }
    }
    // Only the inputs and out.txt may remain after all eight runs. Any temporary file a run wrote
    // beside the target would show here as an extra name.
    EXPECT_EQ(FileNames(Dir.Path()), (std::set<std::string>{"dump.bin", "old.json", "empty.bin", "other.bin", "out.txt"}));
}

// Each pass rewrites report.json with a valid report first, so any change a failed run makes to
// the file shows up. The folder listing taken before the run catches any file left beside the
// target.
TEST(CliOutput, AFailedRunLeavesTheFileAsItWasAndNothingBeside)
{
    const TTempDir Dir;
    const std::string Report = RunProgram({"--json", "--image", PathArgument(Dir.Write("dump.bin", SampleRegion()))}).Output;
    Dir.Write("bad.json", "{ not a report");
    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        int ExitStatus;
    } Cases[] = {
        {"a missing image", {"--json", "--image", PathArgument(Dir.PathOf("missing.bin"))}, 1},
        {"an image too short", {"--image", PathArgument(Dir.Write("short.bin", "tiny"))}, 1},
        {"a folder for an image", {"--fingerprint", "--image", PathArgument(Dir.Path())}, 1},
        {"a report that is not one", {"--compare", PathArgument(Dir.PathOf("bad.json")), "--image",
                                      PathArgument(Dir.PathOf("dump.bin"))}, 2},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const auto Target = Dir.Write("report.json", Report);
        const auto Before = FileNames(Dir.Path());
        const TProcessResult Printed = RunProgram(Case.Arguments);
        std::vector<std::string> WithOutput = Case.Arguments;
        WithOutput.insert(WithOutput.end(), {"--output", PathArgument(Target)});
        const TProcessResult Written = RunProgram(WithOutput);
        // Case.ExitStatus pins status 1 for an unusable image and status 2 for a saved report that
        // does not parse. The comparison with Printed ties the --output run to the same failure.
        EXPECT_EQ(Written.ExitStatus, Case.ExitStatus);
        // The message is the one the run gives without --output.
        EXPECT_EQ(Written.ExitStatus, Printed.ExitStatus);
        EXPECT_EQ(Written.Errors, Printed.Errors);
        EXPECT_NE(Written.Errors, "");
        EXPECT_EQ(Written.Output, "");
        // The target keeps the full report written before the run, byte for byte.
        EXPECT_EQ(ReadFile(Target), Report);
        EXPECT_EQ(FileNames(Dir.Path()), Before);
    }
}

// Both targets are refused before anything is written. The message names the path as given and the
// reason. When the target is Dir itself, no file may appear in it either.
TEST(CliOutput, AFileThatCannotBeWrittenIsStatus1AndNamed)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const struct {
        const char* Name;
        std::filesystem::path Target;
        const char* Problem;
    } Cases[] = {
        {"a folder that does not exist", Dir.PathOf("no-such-folder") / "r.json", "cannot be written"},
        {"a folder", Dir.Path(), "is a directory"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TProcessResult Result = RunProgram({"--json", "--image", Image, "--output", PathArgument(Case.Target)});
        EXPECT_EQ(Result.ExitStatus, 1);
        EXPECT_EQ(Result.Output, "");
        EXPECT_NE(Result.Errors.find("fwreport-cli: the output file '" + PathArgument(Case.Target) + "' " +
                                     Case.Problem),
                  std::string::npos)
            << Result.Errors;
    }
    // dump.bin is the only name left, so neither failing target created a file.
    EXPECT_EQ(FileNames(Dir.Path()), (std::set<std::string>{"dump.bin"}));
}

}  // namespace

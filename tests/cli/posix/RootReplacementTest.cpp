// SPDX-License-Identifier: MIT
// What root's replacements leave where another account (uid 4242) set the
// scene: a set-user-ID file writable by everyone in a folder of its own, a
// hard link to a third account's file (uid 4343), run with and without
// CAP_CHOWN (setpriv, as a confined service or a container runs it). The
// new file's mode and owner are checked, and every victim must come out
// byte for byte. Root is needed to plant the files; without it the cases
// are skipped.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t Planter = 4242;
constexpr uid_t Bystander = 4343;

struct TStatus {
    mode_t Mode = 0;  // permission bits with the special ones
    uid_t Owner = 0;
    gid_t Group = 0;
    nlink_t Links = 0;
};

TStatus StatusOf(const std::filesystem::path& Path)
{
    struct stat Status {};
    EXPECT_EQ(::lstat(Path.c_str(), &Status), 0) << Path;
    return {Status.st_mode & 07777, Status.st_uid, Status.st_gid, Status.st_nlink};
}

// The umask for as long as the object lives; the program inherits it.
class TUmask {
public:
    explicit TUmask(mode_t Mask) : Saved(::umask(Mask)) {}
    ~TUmask() { ::umask(Saved); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t Saved;
};

class RootReplacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CanRunAsRootWithoutChown())
            GTEST_SKIP() << "planting files as other users and dropping CAP_CHOWN needs root and setpriv";
        Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
        Victim = Dir.Write("victim", "4343's own file, which no run may change\n");
        ASSERT_EQ(::chown(Victim.c_str(), Bystander, Bystander), 0);
        ASSERT_EQ(::chmod(Victim.c_str(), 0600), 0);
    }

    // A fresh folder of 4242's, as it leaves it for root to write in.
    std::filesystem::path PlantedFolder(const std::string& Name) const
    {
        const auto Folder = Dir.PathOf(Name);
        std::filesystem::create_directory(Folder);
        EXPECT_EQ(::chown(Folder.c_str(), Planter, Planter), 0);
        EXPECT_EQ(::chmod(Folder.c_str(), 0755), 0);
        return Folder;
    }

    // A set-user-ID and set-group-ID file that everyone may write, 4242's.
    static void PlantSetUid(const std::filesystem::path& Path)
    {
        std::ofstream(Path) << "4242's trap\n";
        ASSERT_EQ(::chown(Path.c_str(), Planter, Planter), 0);
        ASSERT_EQ(::chmod(Path.c_str(), 06777), 0);  // after chown, which clears the bits
    }

    // A second name for the bystander's file.
    void PlantHardLink(const std::filesystem::path& Path) const
    {
        ASSERT_EQ(::link(Victim.c_str(), Path.c_str()), 0);
    }

    const TTempDir Dir;
    std::string Image;
    std::filesystem::path Victim;
};

enum class TWrite { Output, Metrics };

TEST_F(RootReplacement, TheNewFilesModeIsChosenAndAnOwnerThatCannotBeKeptIsAnError)
{
    struct TCase {
        const char* What;
        TWrite Write;
        TRunAs RunAs;
        std::function<void(const std::filesystem::path&)> Plant;
        int Status;
        std::string Says;  // in the one line on standard error; empty when written
        TStatus Written;   // Mode and Owner of the file written, when it is
    };
    const auto Nothing = [](const std::filesystem::path&) {};
    const auto SetUid = [](const std::filesystem::path& Path) { PlantSetUid(Path); };
    const auto HardLink = [this](const std::filesystem::path& Path) { PlantHardLink(Path); };
    const std::string HardLinkRefusal = "' is a hard link (one of 2 names of one file), which is never replaced: "
                                        "remove this name, or give the path of a file of its own\n";
    const TCase Cases[] = {
        {"--output over 4242's set-user-ID file", TWrite::Output, TRunAs::Caller, SetUid, 0, "", {0775, Planter}},
        {"--output over 4242's set-user-ID file, no CAP_CHOWN", TWrite::Output, TRunAs::RootWithoutChown, SetUid, 1,
         "' cannot be written (it belongs to user 4242, to whom the new file cannot be given; run as that user, or "
         "remove the file first): Operation not permitted\n",
         {}},
        {"--output where nothing is, no CAP_CHOWN, umask 0", TWrite::Output, TRunAs::RootWithoutChown, Nothing, 0, "",
         {0664, 0}},
        {"--metrics-file over 4242's set-user-ID file", TWrite::Metrics, TRunAs::Caller, SetUid, 0, "", {0644, 0}},
        {"--metrics-file over 4242's set-user-ID file, no CAP_CHOWN", TWrite::Metrics, TRunAs::RootWithoutChown,
         SetUid, 0, "", {0644, 0}},
        {"--output at a hard link to 4343's file", TWrite::Output, TRunAs::Caller, HardLink, 1, HardLinkRefusal, {}},
        {"--metrics-file at a hard link to 4343's file, no CAP_CHOWN", TWrite::Metrics, TRunAs::RootWithoutChown,
         HardLink, 1, HardLinkRefusal, {}},
    };
    const TUmask Mask(0);
    const std::string Victimised = ReadFile(Victim);
    int Number = 0;
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        const auto Folder = PlantedFolder("planted-" + std::to_string(++Number));
        const auto Target = Folder / "fwreport.prom";
        Case.Plant(Target);
        const bool Planted = std::filesystem::exists(Target);
        const TStatus Before = Planted ? StatusOf(Target) : TStatus{};
        const std::string PlantedBytes = ReadFile(Target);

        const auto State = Dir.PathOf("state-" + std::to_string(Number));
        std::filesystem::create_directory(State);
        ASSERT_EQ(::chmod(State.c_str(), 0700), 0);
        const std::vector<std::string> Arguments =
            Case.Write == TWrite::Output
                ? std::vector<std::string>{"--fingerprint", "--image", Image, "--output", PathArgument(Target)}
                : std::vector<std::string>{"--watch", PathArgument(State), "--image", Image, "--metrics-file",
                                           PathArgument(Target)};
        const TProcessResult Result = RunProgram(Arguments, Case.RunAs);

        EXPECT_EQ(Result.ExitStatus, Case.Status) << Result.Errors;
        EXPECT_EQ(ReadFile(Victim), Victimised);
        EXPECT_EQ(StatusOf(Victim).Mode, 0600u);
        EXPECT_EQ(StatusOf(Victim).Owner, Bystander);
        // Nothing but the name itself, and no temporary file left.
        EXPECT_EQ(FileNames(Folder), (std::set<std::string>{"fwreport.prom"}));
        const TStatus After = StatusOf(Target);
        if (Case.Says.empty()) {
            EXPECT_EQ(After.Mode, Case.Written.Mode);
            EXPECT_EQ(After.Owner, Case.Written.Owner);
            EXPECT_EQ(After.Links, 1u);
            EXPECT_NE(ReadFile(Target), PlantedBytes);
        } else {
            const std::string Which = Case.Write == TWrite::Output ? "output" : "metrics";
            EXPECT_NE(Result.Errors.find("fwreport-cli: the " + Which + " file '" + PathArgument(Target) + Case.Says),
                      std::string::npos)
                << Result.Errors;
            // What was there is there as it was.
            EXPECT_EQ(ReadFile(Target), PlantedBytes);
            EXPECT_EQ(After.Mode, Before.Mode);
            EXPECT_EQ(After.Owner, Before.Owner);
            EXPECT_EQ(After.Links, Before.Links);
        }
        if (Case.Write == TWrite::Metrics) {
            // The baseline is saved all the same, root's own.
            const TStatus Baseline = StatusOf(State / "baseline.json");
            EXPECT_EQ(Baseline.Mode, 0600u);
            EXPECT_EQ(Baseline.Owner, 0u);
        }
        // The victim's second name goes with the case.
        std::filesystem::remove_all(Folder);
    }
}

// The baseline's and the metrics' fixed modes hold whatever the umask and
// whatever mode the file had: an accepted baseline that had become
// readable by everyone is root's alone again.
TEST_F(RootReplacement, TheWatchsFilesGetTheirFixedModesWhateverTheUmaskAndTheOldMode)
{
    const TUmask Mask(0);
    const auto State = Dir.PathOf("state");
    std::filesystem::create_directory(State);
    ASSERT_EQ(::chmod(State.c_str(), 0700), 0);
    const auto Metrics = Dir.PathOf("fwreport.prom");
    const std::vector<std::string> Watch{"--watch", PathArgument(State), "--image", Image, "--metrics-file",
                                         PathArgument(Metrics)};
    ASSERT_EQ(RunProgram(Watch, TRunAs::RootWithoutChown).ExitStatus, 0);
    EXPECT_EQ(StatusOf(State / "baseline.json").Mode, 0600u);
    EXPECT_EQ(StatusOf(Metrics).Mode, 0644u);

    ASSERT_EQ(::chmod((State / "baseline.json").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(Metrics.c_str(), 0666), 0);
    std::vector<std::string> Accept = Watch;
    Accept.push_back("--accept");
    const TProcessResult Accepted = RunProgram(Accept, TRunAs::RootWithoutChown);
    EXPECT_EQ(Accepted.ExitStatus, 0) << Accepted.Errors;
    EXPECT_EQ(StatusOf(State / "baseline.json").Mode, 0600u);
    EXPECT_EQ(StatusOf(Metrics).Mode, 0644u);
}

}  // namespace

// SPDX-License-Identifier: MIT
// What root writes and reads, where another account could have set a trap:
// folders and links planted as another user (uid 4242) would plant them, a
// victim file that must come out byte for byte as it went in, and report
// files that are FIFOs, devices or sockets. Root is needed to give the
// planted files away; without it the cases are skipped.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An arbitrary uid that needs no account, because lchown accepts any number; the program is
// expected to name it as "user 4242".
constexpr uid_t Planter = 4242;

// lchown changes the owner of a symbolic link itself, not its target, so the victim that a planted
// link points to stays root's.
void GiveAway(const std::filesystem::path& Path)
{
    ASSERT_EQ(::lchown(Path.c_str(), Planter, Planter), 0) << Path;
}

class WatchSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only root may chown to another uid, so without root every case of this fixture is
        // skipped.
        if (::geteuid() != 0)
            GTEST_SKIP() << "planting files as another user needs root";
        Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
        Victim = Dir.Write("victim", "root's own file, which no run may change\n");
        // The victim is written only here; every later check compares its bytes with what was read
        // before the runs.
        ASSERT_EQ(::chmod(Victim.c_str(), 0640), 0);
        State = Dir.PathOf("state");
        std::filesystem::create_directory(State);
        // State belongs to root and is closed to group and others (0700), the shape the program
        // accepts; the tests that break it do so one property at a time.
        ASSERT_EQ(::chmod(State.c_str(), 0700), 0);
        Metrics = Dir.PathOf("metrics");
        std::filesystem::create_directory(Metrics);
    }

    TProcessResult Watch(const std::filesystem::path& StatePath, const std::filesystem::path& MetricsFile,
                         bool Accept = false) const
    {
        // Both paths are passed in the form the program receives them. With Accept the run also
        // gets --accept, and each test runs both ways to show that --accept does not lift a
        // refusal.
        std::vector<std::string> Arguments{"--watch", PathArgument(StatePath), "--image", Image, "--metrics-file",
                                           PathArgument(MetricsFile)};
        if (Accept)
            Arguments.push_back("--accept");
        return RunProgram(Arguments);
    }

    const TTempDir Dir;
    std::string Image;
    std::filesystem::path Victim, State, Metrics;
};

// The metrics file, where root writes it: a folder of another account's
// holding a link at the name, or a link in place of the folder. Refused
// with a line that says why; the victim untouched; the check done all the
// same (the baseline saved, status 1 for the write).
TEST_F(WatchSafety, AMetricsFileOrFolderThatIsALinkIsRefusedAndWhatItPointsToStaysAsItWas)
{
    // Plants a folder of uid 4242 inside Folder, holding a link that is also 4242's, named
    // fwreport.prom and pointing at the victim; the returned target ends at that link.
    const auto LinkAtName = [this](const std::filesystem::path& Folder) {
        const auto Planted = Folder / "planted";
        std::filesystem::create_directory(Planted);
        std::filesystem::create_symlink(Victim, Planted / "fwreport.prom");
        GiveAway(Planted / "fwreport.prom");
        GiveAway(Planted);
        return Planted / "fwreport.prom";
    };
    // Puts the link in the folder's place instead: Folder/planted, given to uid 4242, points at an
    // empty folder of root's, so a write that followed it would land in victim-folder.
    const auto LinkForFolder = [this](const std::filesystem::path& Folder) {
        const auto VictimFolder = Folder / "victim-folder";
        std::filesystem::create_directory(VictimFolder);
        std::filesystem::create_symlink(VictimFolder, Folder / "planted");
        GiveAway(Folder / "planted");
        return Folder / "planted" / "fwreport.prom";
    };
    // Each case is paired with whether the link sits at the file's name (true) or in place of its
    // folder (false), which picks the expected message.
    const auto Cases = std::vector<std::pair<bool, std::function<std::filesystem::path()>>>{
        {true, [&] { return LinkAtName(Metrics); }},
        {false, [&] { return LinkForFolder(Metrics); }},
    };
    const std::string Before = ReadFile(Victim);
    for (const auto& [AtName, Plant] : Cases) {
        SCOPED_TRACE(AtName ? "a link at the name" : "a link for the folder");
        // Each case starts from an empty metrics folder and no baseline, so a baseline found
        // afterwards was written by this case's first run. remove_all on a link removes the link,
        // not what it points to.
        std::filesystem::remove_all(Metrics);
        std::filesystem::create_directory(Metrics);
        std::filesystem::remove_all(State / "baseline.json");
        const std::filesystem::path Target = Plant();
        // The run without --accept comes first and saves the baseline; the run with --accept must
        // be refused in the same way.
        for (const bool Accept : {false, true}) {
            const TProcessResult Result = Watch(State, Target, Accept);
            // Status 1: the check itself ran, and only the metrics write failed.
            EXPECT_EQ(Result.ExitStatus, 1) << Result.Errors;
            const std::string Expected =
                AtName
                    ? "fwreport-cli: the metrics file '" + PathArgument(Target) +
                          "' is a symbolic link: it is not followed (to write the file it points to, give that "
                          "file's path)\n"
                    : "fwreport-cli: the metrics file '" + PathArgument(Target) + "' cannot be written: its folder '" +
                          PathArgument(Target.parent_path()) + "' is a symbolic link, not a folder\n";
            // Searched for rather than compared whole, so other lines on stderr are allowed around
            // this one.
            EXPECT_NE(Result.Errors.find(Expected), std::string::npos) << Result.Errors;
            EXPECT_EQ(ReadFile(Victim), Before);
            EXPECT_TRUE(std::filesystem::exists(State / "baseline.json"));
        }
        // The planted link is still in place after both runs: the program refused it rather than
        // removing or replacing it.
        EXPECT_TRUE(std::filesystem::is_symlink(Target.parent_path()) || std::filesystem::is_symlink(Target));
        // Nothing appeared beside the four entries SetUp made, such as a metrics file written at a
        // resolved path.
        EXPECT_EQ(FileNames(Dir.Path()), (std::set<std::string>{"dump.bin", "victim", "state", "metrics"}));
        // Only the link-for-folder case creates victim-folder, and it must still be empty, so
        // nothing was written through the link.
        if (std::filesystem::exists(Metrics / "victim-folder")) {
            EXPECT_TRUE(FileNames(Metrics / "victim-folder").empty());
        }
    }
}

// The state folder and its baseline: refused, with or without --accept,
// before anything is read or written (status 2, no metrics, no baseline),
// with what is wrong and what would fix it.
TEST_F(WatchSafety, AStateFolderOrBaselineAnotherAccountControlsIsRefusedAndNothingIsWritten)
{
    const auto Fifo = [](const std::filesystem::path& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); };
    // One planting: a label for the trace, the change made to a fresh state folder, the fragments
    // that the single error line must contain, and whether the state path ends up as a link to a
    // renamed folder.
    struct TCase {
        const char* What;
        std::function<void(const std::filesystem::path& State)> Plant;
        std::vector<std::string> Says;
        bool StateIsLink = false;
    };
    const std::string Victimised = ReadFile(Victim);
    // Ten cases. Four change the folder: its owner, its group or world write bit, or a link in its
    // place. Six change baseline.json: a link, another owner, a write bit, or a file that is not
    // regular.
    const TCase Cases[] = {
        {"another account's folder", [](const auto& S) { GiveAway(S); },
         {"the state folder '", "' belongs to user 4242, not to root (user 0), who runs this",
          "chown root '"}},
        {"a folder everyone may write", [](const auto& S) { ::chmod(S.c_str(), 0777); },
         {"may be written by everyone (mode 0777)", "chmod go-w '"}},
        {"a folder its group may write", [](const auto& S) { ::chmod(S.c_str(), 0770); },
         {"may be written by its group (mode 0770)"}},
        {"a link for the folder",
         [](const auto& S) {
             // The real folder moves to state-real and a link takes its name, so the program is
             // handed a state path whose last part is a link.
             std::filesystem::rename(S, S.string() + "-real");
             std::filesystem::create_symlink(S.string() + "-real", S);
         },
         {"the state folder '", "' is a symbolic link, not a folder", "not a link to it"}, true},
        {"a baseline that is a link",
         [this](const auto& S) {
             // A link owned by 4242 at baseline.json, pointing at the victim: following it would
             // read root's file, or overwrite it when the baseline is saved.
             std::filesystem::create_symlink(Victim, S / "baseline.json");
             GiveAway(S / "baseline.json");
         },
         {"/baseline.json' is a symbolic link, which is never followed", "remove the link"}},
        {"a baseline of another account's",
         [](const auto& S) {
             // Mode 0600 leaves only the owner able to write, so ownership alone has to trigger
             // the refusal.
             std::ofstream(S / "baseline.json") << "{}\n";
             ::chmod((S / "baseline.json").c_str(), 0600);
             GiveAway(S / "baseline.json");
         },
         {"the baseline '", "/baseline.json' belongs to user 4242, not to root (user 0), who runs this",
          "could choose what the watch compares against", "chown root '", "/baseline.json' && chmod go-w '"}},
        {"a baseline everyone may write",
         [](const auto& S) {
             std::ofstream(S / "baseline.json") << "{}\n";
             ::chmod((S / "baseline.json").c_str(), 0666);
         },
         {"/baseline.json' may be written by everyone (mode 0666)", "chmod go-w '"}},
        {"a baseline its group may write",
         [](const auto& S) {
             // Root's own file, but group-writable (0620); the message must say so.
             std::ofstream(S / "baseline.json") << "{}\n";
             ::chmod((S / "baseline.json").c_str(), 0620);
         },
         {"/baseline.json' may be written by its group (mode 0620)"}},
        {"a baseline that is a FIFO", [&](const auto& S) { Fifo(S / "baseline.json"); },
         {"/baseline.json' is not a regular file", "remove it"}},
        {"a baseline that is a folder", [](const auto& S) { std::filesystem::create_directory(S / "baseline.json"); },
         {"/baseline.json' is not a regular file"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Each case gets its own temporary folder, so nothing planted by an earlier case can
        // affect it.
        const TTempDir Place;
        const auto CaseState = Place.PathOf("state");
        std::filesystem::create_directory(CaseState);
        ::chmod(CaseState.c_str(), 0700);
        Case.Plant(CaseState);
        // A snapshot of the folder after planting; both runs must leave it identical.
        const auto Listed = FileNames(Place.Path());
        // A FIFO would wait for a writer: only a file's bytes are kept.
        const auto Baseline = CaseState / "baseline.json";
        // symlink_status does not follow links, so the baseline that links to the victim counts as
        // not a file and its target is not read here.
        const bool BaselineIsFile = std::filesystem::is_regular_file(std::filesystem::symlink_status(Baseline));
        const std::string Planted = BaselineIsFile ? ReadFile(Baseline) : "";
        const auto CaseMetrics = Place.PathOf("fwreport.prom");
        for (const bool Accept : {false, true}) {
            const TProcessResult Result = Watch(CaseState, CaseMetrics, Accept);
            // Status 2, unlike the metrics test's 1: the refusal comes before any check is made.
            EXPECT_EQ(Result.ExitStatus, 2);
            // rfind from position 0 can match only at the start, so this checks that the message
            // begins with the program's prefix.
            EXPECT_EQ(Result.Errors.rfind("fwreport-cli: ", 0), 0u) << Result.Errors;
            // Exactly one newline: the whole refusal fits on one line.
            EXPECT_EQ(std::count(Result.Errors.begin(), Result.Errors.end(), '\n'), 1) << Result.Errors;
            for (const std::string& Part : Case.Says)
                EXPECT_NE(Result.Errors.find(Part), std::string::npos) << Result.Errors;
            EXPECT_EQ(ReadFile(Victim), Victimised);
            EXPECT_EQ(FileNames(Place.Path()), Listed);
            // No metrics file appears in either run, not even with --accept.
            EXPECT_FALSE(std::filesystem::exists(CaseMetrics));
            if (BaselineIsFile) {
                EXPECT_EQ(ReadFile(Baseline), Planted);
            }
        }
        // In the link case the folder's contents are looked at under its real name.
        const auto Inside = Case.StateIsLink ? std::filesystem::path(CaseState.string() + "-real") : CaseState;
        EXPECT_LE(FileNames(Inside).size(), 1u);  // at most what was planted
    }
}

// A UNIX socket bound at Path, as long as the object lives.
class TBoundSocket {
public:
    // If socket fails, Socket stays negative and Bound stays false; the destructor closes only a
    // valid descriptor.
    explicit TBoundSocket(const std::filesystem::path& Path) : Socket(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        // Copies at most sun_path minus one bytes; Address was zeroed, so the name ends in NUL
        // even when the path is cut short.
        Path.string().copy(Address.sun_path, sizeof Address.sun_path - 1);
        // Bound is true only if both socket and bind succeeded, which the test asserts before
        // using the path.
        Bound = Socket >= 0 && ::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0;
    }
    ~TBoundSocket()
    {
        if (Socket >= 0)
            ::close(Socket);
    }
    // Copying is deleted so the descriptor is closed exactly once.
    TBoundSocket(const TBoundSocket&) = delete;
    TBoundSocket& operator=(const TBoundSocket&) = delete;
    bool Bound = false;

private:
    int Socket;
};

// --compare reads a regular file only: a FIFO with no writer, a device or
// a socket is refused at once, with one line, before the firmware is read.
TEST(ReportFileKinds, AFifoADeviceOrASocketIsRefusedAtOnce)
{
    // A plain test rather than the WatchSafety fixture: nothing is given away, so it runs without
    // root.
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const auto Fifo = Dir.PathOf("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
    const auto Socket = Dir.PathOf("socket");
    // Kept alive for the whole test, so the socket created by bind is at the path during every
    // run.
    const TBoundSocket Bound(Socket);
    ASSERT_TRUE(Bound.Bound);
    struct TCase {
        std::string Path;
        std::string Kind;
    };
    // /dev/null and /dev/zero are both character devices. The FIFO has no writer, so a program
    // that opened it for reading would wait.
    const TCase Cases[] = {
        {Fifo.string(), "a FIFO"},
        {"/dev/null", "a device"},
        {"/dev/zero", "a device"},
        {Socket.string(), "a socket"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        const TProcessResult Result = RunProgram({"--compare", Case.Path, "--image", Image});
        EXPECT_EQ(Result.ExitStatus, 2);
        EXPECT_EQ(Result.Output, "");
        // Compared whole, not searched: stderr must be exactly this one line.
        EXPECT_EQ(Result.Errors, "fwreport-cli: the report file '" + Case.Path + "' is " + Case.Kind +
                                     ", not a report\n");
    }
}

}  // namespace

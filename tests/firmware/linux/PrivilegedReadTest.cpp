// SPDX-License-Identifier: MIT
// The window's privileged read, with shell scripts standing in for pkexec
// and the helper. The stand-in pkexec logs its arguments and runs them, as
// the real one does once polkit agrees.
#include "DropRoot.h"
#include "PhysicalMemory.h"
#include "PrivilegedRead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t Address = 0xFE000;
constexpr std::uint32_t Count = 0x2000;

std::string ReadWholeFile(const fs::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Every byte value, and zeros, so that nothing in between may alter them.
std::string Segment()
{
    std::string Bytes(0x10000, '\0');
    for (std::size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<char>(I * 151 % 256);
    return Bytes;
}

class PrivilegedReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string Template = (fs::temp_directory_path() / "fwreport-pkexec-XXXXXX").string();
        ASSERT_NE(::mkdtemp(Template.data()), nullptr) << std::strerror(errno);
        Directory = Template;
        // Entered and run by the ordinary user the tests become.
        ASSERT_EQ(::chmod(Directory.c_str(), 0755), 0);
        Write("segment", Segment(), 0644);
        Write("pkexec.log", "", 0666);
        Reader.Pkexec = Write("pkexec", "#!/bin/sh\necho \"$*\" >>" + Path("pkexec.log") + "\nexec \"$@\"\n", 0755);
        Reader.Lockdown = Write("lockdown", "[none] integrity confidentiality\n", 0644);
        // The part of the segment asked for, by the helper's numbers; its
        // standard input must be /dev/null, never the window's.
        UseHelper("[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || { echo 'stdin is not /dev/null' >&2; exit 9; }\n"
                  "tail -c +$(($1 - 0xF0000 + 1)) " + Path("segment") + " | head -c $2\n");
    }
    void TearDown() override { fs::remove_all(Directory); }

    std::string Path(const std::string& Name) const { return (Directory / Name).string(); }

    std::string Write(const std::string& Name, const std::string& Text, mode_t Mode)
    {
        std::ofstream(Path(Name), std::ios::binary) << Text;
        EXPECT_EQ(::chmod(Path(Name).c_str(), Mode), 0);
        return Path(Name);
    }

    void UseHelper(const std::string& Body) { Reader.Helper = Write("helper", "#!/bin/sh\n" + Body, 0755); }

    std::string PkexecLog() const { return ReadWholeFile(Directory / "pkexec.log"); }

    fs::path Directory;
    TPrivilegedReader Reader;
};

// What a read gave: the bytes, or the exception's message.
struct TOutcome {
    bool Failed = false;
    std::string Text;
};

TOutcome Outcome(const std::function<std::string()>& Read)
{
    try {
        return {false, Read()};
    } catch (const std::exception& Error) {
        return {true, Error.what()};
    }
}

// Runs Read in a child process with an ordinary user's rights (nobody, when
// the tests run as root), as the window runs.
TOutcome OutcomeAsOrdinaryUser(const std::function<std::string()>& Read)
{
    const std::optional<std::string> Report = ReportAsOrdinaryUser([&Read] {
        const TOutcome Result = Outcome(Read);
        return (Result.Failed ? "E" : "B") + Result.Text;
    });
    if (!Report || Report->empty())
        return {true, "the child process died"};
    if (*Report == "cannot drop root")
        return {true, *Report};
    return {(*Report)[0] == 'E', Report->substr(1)};
}

std::function<std::string()> Refused(int Error)
{
    return [Error]() -> std::string {
        throw EPhysicalMemoryError("/dev/mem", Address, Count, std::error_code(Error, std::system_category()));
    };
}

TEST_F(PrivilegedReadTest, ReturnsExactlyTheBytesTheHelperWrote)
{
    for (const auto& [Start, Size] : {std::pair{Address, Count}, {0xF0000u, 0x10000u}, {0xFFFFFu, 1u}}) {
        SCOPED_TRACE(Start);
        const TOutcome Read =
            Outcome([&, Start = Start, Size = Size] { return ReadThroughPkexec(Reader, Start, Size); });
        ASSERT_FALSE(Read.Failed) << Read.Text;
        EXPECT_TRUE(Read.Text == Segment().substr(Start - 0xF0000, Size));
    }
    // By absolute paths, the numbers in decimal.
    EXPECT_EQ(PkexecLog(), Reader.Helper + " 1040384 8192\n" + Reader.Helper + " 983040 65536\n" + Reader.Helper +
                               " 1048575 1\n");
}

// Much on standard error while the bytes come: neither pipe may block the other.
TEST_F(PrivilegedReadTest, ReadsBothOutputsAtOnce)
{
    UseHelper("head -c 300000 /dev/zero | tr '\\0' x >&2\n"
              "tail -c +$(($1 - 0xF0000 + 1)) " + Path("segment") + " | head -c $2\n"
              "head -c 300000 /dev/zero | tr '\\0' y >&2\n");
    const TOutcome Read = Outcome([&] { return ReadThroughPkexec(Reader, 0xF0000, 0x10000); });
    ASSERT_FALSE(Read.Failed) << Read.Text.substr(0, 200);
    EXPECT_TRUE(Read.Text == Segment());
}

TEST_F(PrivilegedReadTest, EachFailureIsAMessageForAPerson)
{
    const struct {
        const char* Name;
        std::string Helper;
        std::string Message;
    } Cases[] = {
        {"too few bytes", "head -c 100 " + Path("segment") + "\n",
         "gave 100 bytes instead of 8192"},
        {"too many bytes", "head -c 8193 " + Path("segment") + "\n",
         "gave more than 8192 bytes."},
        {"nothing", "exit 0\n", "gave 0 bytes instead of 8192"},
        {"dismissed (pkexec's 126)",
         "head -c 100 " + Path("segment") +
             "\necho 'Error executing command as another user: Request dismissed' >&2\nexit 126\n",
         "Reading the firmware needs administrator rights; the request was cancelled."},
        {"refused (pkexec's 127 and its words)",
         "echo 'Error executing command as another user: Not authorized' >&2\necho >&2\n"
         "echo 'This incident has been reported.' >&2\nexit 127\n",
         "Reading the firmware needs administrator rights; the request was refused: the password was not accepted, "
         "or this user may not read it."},
        {"pkexec did not run the helper (127)",
         "echo 'Error executing command as another user: Cannot run program' >&2\nexit 127\n",
         "did not run " + Path("helper") + ": Error executing command as another user: Cannot run program."},
        {"no agent to ask for the password (127)",
         "echo 'Error creating textual authentication agent: Error opening current controlling terminal' >&2\n"
         "exit 127\n",
         "No polkit authentication agent runs in this session to ask for the password; run fwreport as root"},
        {"polkit is not running (127)",
         "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or "
         "directory' >&2\nexit 127\n",
         "The firmware could not be read: polkit, which asks for the password, is not running here; reading the "
         "firmware needs root."},
        {"the reader's own message (the helper's 1)",
         "echo 'fwreport-read-firmware: Cannot read physical memory 0xFE000-0xFFFFF from /dev/mem: it failed.' >&2\n"
         "exit 1\n",
         "Cannot read physical memory 0xFE000-0xFFFFF from /dev/mem: it failed."},
        {"refused input (the helper's 2)",
         "echo 'fwreport-read-firmware: the count is 0' >&2\nexit 2\n",
         "a fault of fwreport: the count is 0"},
        {"the helper's 1 without a word", "exit 1\n", Path("helper") + " failed and it gave no reason."},
        {"another status", "exit 5\n", "ended with exit status 5: it gave no reason."},
        // A window title, a bell, the C1 CSI in UTF-8 and a byte of no UTF-8.
        {"control bytes in its words", "printf 'a\\033]0;PWNED\\007 \\302\\233 \\377 b\\n' >&2\nexit 5\n",
         "ended with exit status 5: a\\x1B]0;PWNED\\x07 \\xC2\\x9B \\xFF b."},
        {"a signal", "kill -SEGV $$\n", "stopped on signal 11"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        UseHelper(Case.Helper);
        const TOutcome Read = Outcome([&] { return ReadThroughPkexec(Reader, Address, Count); });
        ASSERT_TRUE(Read.Failed) << Read.Text.size() << " bytes returned";
        EXPECT_NE(Read.Text.find(Case.Message), std::string::npos) << Read.Text;
        EXPECT_EQ(Read.Text.find('\n'), std::string::npos) << Read.Text;
    }
}

// Runs Read in a child process with an alarm, so that a read that hangs
// fails the test instead of stopping it.
TOutcome OutcomeWithoutHanging(const std::function<std::string()>& Read)
{
    // Not inherited by pkexec: what it leaves behind must not hold the report back.
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
        return {true, "no pipe"};
    const pid_t Child = ::fork();
    if (Child < 0)
        return {true, "no child process"};
    if (Child == 0) {
        ::close(Pipe[0]);
        ::alarm(60);
        const TOutcome Result = Outcome(Read);
        const std::string Report = (Result.Failed ? "E" : "B") + Result.Text;
        for (std::size_t Done = 0; Done < Report.size();) {
            const ssize_t Wrote = ::write(Pipe[1], Report.data() + Done, Report.size() - Done);
            if (Wrote <= 0)
                break;
            Done += static_cast<std::size_t>(Wrote);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Report;
    char Buffer[65536];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Report.append(Buffer, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (!WIFEXITED(Status) || Report.empty())
        return {true, "the read hung (signal " + std::to_string(WIFSIGNALED(Status) ? WTERMSIG(Status) : 0) + ")"};
    return {Report[0] == 'E', Report.substr(1)};
}

// A helper that writes on and on, far past what a pipe holds, and cannot be
// stopped by a signal, as pkexec's root helper cannot be by the window: the
// read gives up on it, and its writes must fail so that it ends, rather
// than keep the window waiting for it.
TEST_F(PrivilegedReadTest, AHelperThatWritesTooMuchIsLeftWithNobodyToReadIt)
{
    UseHelper("trap '' TERM\nhead -c 4194304 /dev/zero\necho 'wrote on' >&2\n");
    const TOutcome Read = OutcomeWithoutHanging([&] { return ReadThroughPkexec(Reader, Address, Count); });
    EXPECT_TRUE(Read.Failed);
    EXPECT_EQ(Read.Text, "The firmware could not be read with administrator rights: " + Reader.Helper +
                             " gave more than 8192 bytes.");
}

// The wait ends with pkexec's own process, not with its pipes: what it or
// the helper leaves in the background may hold them open for as long as it
// likes.
TEST_F(PrivilegedReadTest, TheReadEndsWithPkexecWhateverItLeavesBehind)
{
    UseHelper("sleep 600 &\necho $! >" + Path("left.pid") + "\n" + "tail -c +$(($1 - 0xF0000 + 1)) " +
              Path("segment") + " | head -c $2\n");
    const TOutcome Read = OutcomeWithoutHanging([&] { return ReadThroughPkexec(Reader, Address, Count); });
    if (const std::string Left = ReadWholeFile(Directory / "left.pid"); !Left.empty())
        ::kill(std::stoi(Left), SIGKILL);
    ASSERT_FALSE(Read.Failed) << Read.Text.substr(0, 300);
    EXPECT_TRUE(Read.Text == Segment().substr(Address - 0xF0000, Count)) << Read.Text.size() << " bytes";
}

// A pkexec that never ends, or says more than any pkexec does, is given up
// on with one line, and stopped, signals ignored or not. The person's time
// to answer is shortened here from minutes.
TEST_F(PrivilegedReadTest, APkexecThatTakesTooLongOrSaysTooMuchIsStopped)
{
    const std::string Pid = "echo $$ >" + Path("helper.pid") + "\n";
    const struct {
        const char* Name;
        std::string Helper;
        std::chrono::milliseconds Patience;
        std::string Message;
    } Cases[] = {
        {"no answer", Pid + "exec sleep 600\n", std::chrono::milliseconds(300), " did not finish within 300 milliseconds."},
        {"no answer, and deaf to SIGTERM", "trap '' TERM\n" + Pid + "while :; do sleep 1; done\n",
         std::chrono::seconds(1), " did not finish within 1 second."},
        {"standard error on and on", Pid + "while :; do echo 'Error: again' >&2; done\n", std::chrono::minutes(5),
         " wrote more than 1048576 bytes on its standard error."},
        {"more than a megabyte on standard error, then an end", Pid + "head -c 2000000 /dev/zero >&2\n" + "exit 0\n",
         std::chrono::minutes(5), " wrote more than 1048576 bytes on its standard error."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        UseHelper(Case.Helper);
        Write("helper.pid", "", 0644);
        TPrivilegedReader Impatient = Reader;
        Impatient.Patience = Case.Patience;
        const TOutcome Read = OutcomeWithoutHanging([&] { return ReadThroughPkexec(Impatient, Address, Count); });
        EXPECT_TRUE(Read.Failed);
        EXPECT_EQ(Read.Text, "The firmware could not be read with administrator rights: " + Reader.Pkexec +
                                 Case.Message);
        // Stopped and waited for: no such process is left.
        const std::string Started = ReadWholeFile(Directory / "helper.pid");
        ASSERT_FALSE(Started.empty());
        EXPECT_EQ(::kill(std::stoi(Started), 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(PrivilegedReadTest, APkexecThatCannotBeStartedIsAnError)
{
    Reader.Pkexec = Path("no-such-pkexec");
    const TOutcome Read = Outcome([&] { return ReadThroughPkexec(Reader, Address, Count); });
    ASSERT_TRUE(Read.Failed);
    EXPECT_NE(Read.Text.find("Cannot run " + Reader.Pkexec), std::string::npos) << Read.Text;
}

// The window as an ordinary user: when a password helps, pkexec is asked,
// and otherwise the direct read's own message stays, with no pkexec run.
TEST_F(PrivilegedReadTest, AsksPkexecOnlyWhereAPasswordHelps)
{
    const std::string Bytes = Segment().substr(Address - 0xF0000, Count);
    const std::string Zeros(Count, '\0');
    const struct {
        const char* Name;
        std::function<std::string()> Direct;
        std::string Lockdown;  // the kernel's lockdown file; empty: none there
        bool WithPkexec, WithHelper;
        bool PkexecRuns;
        std::string Result;  // the bytes, or words of the message
        bool EventLog = false;  // the TPM's event log is there
    } Cases[] = {
        {"read directly", [&] { return Bytes; }, "[none] integrity", true, true, false, Bytes},
        {"all zero directly: judged by the caller, no password", [&] { return Zeros; }, "", true, true, false, Zeros},
        {"no permission", Refused(EACCES), "[none] integrity", true, true, true, Bytes},
        {"no permission, no lockdown file", Refused(EACCES), "", true, true, true, Bytes},
        {"no capability under lockdown", Refused(EPERM), "none [integrity] confidentiality", true, true, false,
         "integrity lockdown mode"},
        {"no permission under lockdown", Refused(EACCES), "none integrity [confidentiality]", true, true, false,
         "confidentiality lockdown mode"},
        {"no capability, no lockdown", Refused(EPERM), "[none] integrity", true, true, true, Bytes},
        {"no device", Refused(ENOENT), "", true, true, false, "CONFIG_DEVMEM"},
        {"lockdown, the log there", Refused(EACCES), "none [integrity]", true, true, false,
         "lockdown mode, which refuses /dev/mem to every program, root's included (Secure Boot often turns it on). "
         "The TPM's event log is there: fwreport-cli --measured",
         true},
        {"no device, the log there", Refused(ENOENT), "", true, true, false, "fwreport-cli --measured", true},
        {"no pkexec, the log there", Refused(EACCES), "", false, true, false, "fwreport-cli --measured", true},
        {"no such range", Refused(EINVAL), "", true, true, false, "does not give access to this range"},
        {"no pkexec", Refused(EACCES), "", false, true, false, "needs root"},
        {"no helper", Refused(EACCES), "", true, false, false, "needs root"},
        {"something else", [&]() -> std::string { throw std::runtime_error("out of memory"); }, "", true, true, false,
         "out of memory"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::ofstream(Path("pkexec.log"), std::ios::trunc).flush();
        TPrivilegedReader Paths = Reader;
        Paths.Lockdown = Case.Lockdown.empty() ? Path("no-lockdown-file") : Write("lockdown", Case.Lockdown, 0644);
        Paths.EventLog = Case.EventLog ? Write("binary_bios_measurements", "log", 0600) : Path("no-event-log");
        if (!Case.WithPkexec)
            Paths.Pkexec = Path("no-such-pkexec");
        if (!Case.WithHelper)
            Paths.Helper = Path("no-such-helper");
        const TOutcome Read = OutcomeAsOrdinaryUser([&] {
            TPrivilegedSegment Kept;
            return ReadWithPrivilegeIfNeeded(Paths, Kept, Case.Direct, "/dev/mem", Address, Count);
        });
        EXPECT_EQ(PkexecLog().empty(), !Case.PkexecRuns) << PkexecLog();
        if (Case.Result.size() == Count) {
            EXPECT_FALSE(Read.Failed) << Read.Text;
            EXPECT_TRUE(Read.Text == Case.Result) << Read.Text.size() << " bytes";
        } else {
            EXPECT_TRUE(Read.Failed);
            EXPECT_NE(Read.Text.find(Case.Result), std::string::npos) << Read.Text;
        }
    }
}

// The real reader on a file the user may not open gives EACCES. The
// window's two reads make one request, for the whole segment, which the
// second read is then served from.
TEST_F(PrivilegedReadTest, AnUnreadableDeviceIsReadThroughPkexecOnce)
{
    const std::string Device = Write("mem", std::string(0x100000, '\0'), 0);
    const TOutcome Read = OutcomeAsOrdinaryUser([&] {
        TPrivilegedSegment Kept;
        const auto Direct = [&](std::uint32_t Start, std::uint32_t Size) {
            return [&, Start, Size] { return ReadPhysicalMemory(Device, Start, Size); };
        };
        return ReadWithPrivilegeIfNeeded(Reader, Kept, Direct(Address, Count), Device, Address, Count) +
               ReadWithPrivilegeIfNeeded(Reader, Kept, Direct(0xF0000, 0x10000), Device, 0xF0000, 0x10000);
    });
    ASSERT_FALSE(Read.Failed) << Read.Text;
    EXPECT_TRUE(Read.Text == Segment().substr(Address - 0xF0000, Count) + Segment());
    EXPECT_EQ(PkexecLog(), Reader.Helper + " 983040 65536\n");
}

// A request that fails is not kept: the next read asks again.
TEST_F(PrivilegedReadTest, AFailedRequestIsNotKept)
{
    UseHelper("exit 1\n");
    const TOutcome Read = OutcomeAsOrdinaryUser([&] {
        TPrivilegedSegment Kept;
        const TOutcome First = Outcome(
            [&] { return ReadWithPrivilegeIfNeeded(Reader, Kept, Refused(EACCES), "/dev/mem", Address, Count); });
        return std::string(First.Failed ? "failed " : "read ") +
               ReadWithPrivilegeIfNeeded(Reader, Kept, Refused(EACCES), "/dev/mem", Address, Count);
    });
    EXPECT_TRUE(Read.Failed) << Read.Text;
    EXPECT_EQ(PkexecLog(), Reader.Helper + " 983040 65536\n" + Reader.Helper + " 983040 65536\n");
}

// Root refused with EPERM lacks what the helper, as root, would lack too.
TEST_F(PrivilegedReadTest, RootRefusedWithoutLockdownIsNotAskedForAPassword)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root";
    TPrivilegedSegment Kept;
    const TOutcome Read =
        Outcome([&] { return ReadWithPrivilegeIfNeeded(Reader, Kept, Refused(EPERM), "/dev/mem", Address, Count); });
    EXPECT_TRUE(Read.Failed);
    EXPECT_NE(Read.Text.find("CAP_SYS_RAWIO"), std::string::npos) << Read.Text;
    EXPECT_EQ(PkexecLog(), "");
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "PrivilegedRead.h"

#include "Descriptor.h"
#include "Escape.h"
#include "firmware/Firmware.h"
#include "PhysicalMemory.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// pkexec's own exit statuses; every other one is the helper's. 127 is also
// what pkexec gives when polkit refuses, which it then says in these words
// (pkexec's messages are not translated).
constexpr int PkexecDismissed = 126;
constexpr int PkexecFailed = 127;
const char* const PkexecRefusal = "Not authorized";
// What pkexec says when it cannot reach polkitd ("Error getting authority:
// Error initializing authority: Could not connect: ...").
const char* const PkexecNoAuthority = "Error getting authority";

// The helper's: its input was refused, so the window asked for something wrong.
constexpr int HelperRefusedInput = 2;

// pkexec and the helper say little; more than this is not shown.
constexpr std::size_t ErrorTextLimit = 4096;

const char* const HelperPrefix = "fwreport-read-firmware: ";

[[noreturn]] void FailToRun(const TPrivilegedReader& Reader, const std::string& What, int Error)
{
    throw std::runtime_error("Cannot run " + Reader.Pkexec + " to read the firmware with administrator rights: " +
                             What + ": " + std::strerror(Error) + ".");
}

void MakePipe(const TPrivilegedReader& Reader, TDescriptor& ReadEnd, TDescriptor& WriteEnd)
{
    int Ends[2];
    if (::pipe2(Ends, O_CLOEXEC) != 0)
        FailToRun(Reader, "pipe", errno);
    ReadEnd = TDescriptor(Ends[0]);
    WriteEnd = TDescriptor(Ends[1]);
    // Read only what is there: once pkexec has ended, what it wrote is read
    // without waiting for a writer that may never close its end.
    if (::fcntl(ReadEnd.Native(), F_SETFL, O_NONBLOCK) != 0)
        FailToRun(Reader, "fcntl", errno);
}

// The decimal form of a number, as the helper reads it.
std::string Decimal(std::uint32_t Value)
{
    return std::to_string(Value);
}

struct TRun {
    int Status = 0;           // waitpid's
    bool Ended = false;       // pkexec's process has ended and been waited for
    std::string Output;       // standard output, at most the Count bytes asked for
    std::uint64_t OutputSize = 0;
    std::string Errors;
    std::uint64_t ErrorsSize = 0;
};

// How much may come on standard error before the read gives up: far more
// than pkexec or the helper ever says, far less than one that writes on and
// on would.
constexpr std::uint64_t ErrorsReadLimit = 1 << 20;

// Without a process descriptor to wait on (a kernel before 5.3), pkexec's
// end is looked for this often.
constexpr int EndCheckMilliseconds = 50;

[[noreturn]] void GiveUp(const std::string& Why)
{
    throw std::runtime_error("The firmware could not be read with administrator rights: " + Why);
}

// "5 minutes", "2 seconds", "300 milliseconds".
std::string DurationText(std::chrono::milliseconds Duration)
{
    const auto Count = Duration.count();
    const auto Unit = [](long long Number, const char* Name) {
        return std::to_string(Number) + " " + Name + (Number == 1 ? "" : "s");
    };
    if (Count != 0 && Count % 60000 == 0)
        return Unit(Count / 60000, "minute");
    if (Count != 0 && Count % 1000 == 0)
        return Unit(Count / 1000, "second");
    return Unit(Count, "millisecond");
}

// Reads what Pipe holds now, until it would block or ends. Index 0 is
// standard output, 1 standard error.
void ReadReady(const TPrivilegedReader& Reader, TDescriptor& Pipe, int Index, std::uint32_t Count, TRun& Run)
{
    char Buffer[65536];
    while (Pipe.Valid()) {
        const ssize_t Got = ::read(Pipe.Native(), Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (Got < 0)
            FailToRun(Reader, "read", errno);
        if (Got == 0) {
            Pipe.Close();
            return;
        }
        const auto Size = static_cast<std::size_t>(Got);
        if (Index == 0) {
            Run.OutputSize += Size;
            if (Run.OutputSize > Count)
                GiveUp(Reader.Helper + " gave more than " + std::to_string(Count) + " bytes.");
            Run.Output.append(Buffer, Size);
        } else {
            Run.ErrorsSize += Size;
            if (Run.ErrorsSize > ErrorsReadLimit)
                GiveUp(Reader.Pkexec + " wrote more than " + std::to_string(ErrorsReadLimit) +
                       " bytes on its standard error.");
            if (Run.Errors.size() < ErrorTextLimit)
                Run.Errors.append(Buffer, std::min(Size, ErrorTextLimit - Run.Errors.size()));
        }
    }
}

// Reads both pipes while pkexec runs, so that neither child's write can
// block on a full pipe while the other is read, until pkexec's own process
// has ended; then what its writes left in them. The pipes' end is not
// waited for: a process left behind in the background may hold them open
// for ever. Gives up with an error, pkexec still running, once Patience has
// passed or a pipe has brought more than its limit.
void WaitForPkexec(const TPrivilegedReader& Reader, pid_t Child, TDescriptor& Output, TDescriptor& Errors,
                   std::uint32_t Count, TRun& Run)
{
    const TDescriptor Process(::pidfd_open(Child, 0));
    const auto Deadline = std::chrono::steady_clock::now() + Reader.Patience;
    for (;;) {
        const pid_t Waited = ::waitpid(Child, &Run.Status, WNOHANG);
        if (Waited == Child)
            break;
        if (Waited < 0 && errno != EINTR)
            FailToRun(Reader, "waitpid", errno);
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            GiveUp(Reader.Pkexec + " did not finish within " + DurationText(Reader.Patience) + ".");
        int Timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(Left.count(), 24 * 3600 * 1000));
        if (!Process.Valid())
            Timeout = std::min(Timeout, EndCheckMilliseconds);
        pollfd Watched[3] = {
            {Output.Native(), POLLIN, 0}, {Errors.Native(), POLLIN, 0}, {Process.Native(), POLLIN, 0}};
        if (::poll(Watched, 3, Timeout) < 0) {
            if (errno == EINTR)
                continue;
            FailToRun(Reader, "poll", errno);
        }
        if (Watched[0].revents != 0)
            ReadReady(Reader, Output, 0, Count, Run);
        if (Watched[1].revents != 0)
            ReadReady(Reader, Errors, 1, Count, Run);
    }
    Run.Ended = true;
    ReadReady(Reader, Output, 0, Count, Run);
    ReadReady(Reader, Errors, 1, Count, Run);
}

TRun RunPkexec(const TPrivilegedReader& Reader, std::uint32_t Address, std::uint32_t Count)
{
    TDescriptor OutputRead, OutputWrite, ErrorsRead, ErrorsWrite;
    MakePipe(Reader, OutputRead, OutputWrite);
    MakePipe(Reader, ErrorsRead, ErrorsWrite);

    posix_spawn_file_actions_t Actions;
    if (const int Error = ::posix_spawn_file_actions_init(&Actions); Error != 0)
        FailToRun(Reader, "posix_spawn_file_actions_init", Error);
    int Error = ::posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (Error == 0)
        Error = ::posix_spawn_file_actions_adddup2(&Actions, OutputWrite.Native(), STDOUT_FILENO);
    if (Error == 0)
        Error = ::posix_spawn_file_actions_adddup2(&Actions, ErrorsWrite.Native(), STDERR_FILENO);

    std::string AddressText = Decimal(Address), CountText = Decimal(Count);
    std::string Pkexec = Reader.Pkexec, Helper = Reader.Helper;
    char* const Arguments[] = {Pkexec.data(), Helper.data(), AddressText.data(), CountText.data(), nullptr};
    pid_t Child = -1;
    if (Error == 0)
        Error = ::posix_spawn(&Child, Pkexec.c_str(), &Actions, nullptr, Arguments, environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
        FailToRun(Reader, "posix_spawn", Error);

    OutputWrite.Close();
    ErrorsWrite.Close();
    TRun Run;
    try {
        WaitForPkexec(Reader, Child, OutputRead, ErrorsRead, Count, Run);
    } catch (...) {
        // The read ends first: once pkexec has started the root helper, the
        // kill fails (EPERM), and a helper blocked on a full pipe then ends
        // only when its writes fail. pkexec keeps the window's process
        // group, so that its own password prompt can use the terminal; what
        // it started in the background is left to fail its writes as well.
        OutputRead.Close();
        ErrorsRead.Close();
        if (!Run.Ended) {
            ::kill(Child, SIGKILL);
            while (::waitpid(Child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        throw;
    }
    return Run;
}

// What pkexec or the helper said, on one line, without the helper's name,
// ended by a full stop; a control byte in it is shown as \xNN, so that the
// message cannot act on the terminal or the window that shows it.
std::string OneLine(std::string Text)
{
    if (Text.rfind(HelperPrefix, 0) == 0)
        Text.erase(0, std::strlen(HelperPrefix));
    const std::string Line = ShowControlBytes(FoldOntoOneLine(Text), TShownBytes::Utf8Text);
    if (Line.empty())
        return "it gave no reason.";
    return Line.back() == '.' ? Line : Line + ".";
}

bool IsExecutable(const std::string& Path)
{
    return !Path.empty() && Path.front() == '/' && ::access(Path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ReadThroughPkexec(const TPrivilegedReader& Reader, std::uint32_t Address, std::uint32_t Count)
{
    const TRun Run = RunPkexec(Reader, Address, Count);
    if (WIFSIGNALED(Run.Status))
        throw std::runtime_error("The firmware could not be read with administrator rights: " + Reader.Pkexec +
                                 " stopped on signal " + std::to_string(WTERMSIG(Run.Status)) + " (" +
                                 strsignal(WTERMSIG(Run.Status)) + ").");
    const int Status = WIFEXITED(Run.Status) ? WEXITSTATUS(Run.Status) : -1;
    switch (Status) {
    case 0:
        if (Run.OutputSize != Count)
            throw std::runtime_error("The firmware could not be read with administrator rights: " + Reader.Helper +
                                     " gave " + std::to_string(Run.OutputSize) + " bytes instead of " +
                                     std::to_string(Count) + ".");
        return Run.Output;
    case PkexecDismissed:
        throw std::runtime_error("Reading the firmware needs administrator rights; the request was cancelled.");
    case PkexecFailed:
        // pkexec's own words tell a person less than these.
        if (Run.Errors.find(PkexecRefusal) != std::string::npos)
            throw std::runtime_error("Reading the firmware needs administrator rights; the request was refused: "
                                     "the password was not accepted, or this user may not read it.");
        // pkexec cannot reach polkitd on the system bus (a container, a
        // rescue shell, a minimal system): nothing there can ask for the
        // password, whatever pkexec's words for it.
        if (Run.Errors.find(PkexecNoAuthority) != std::string::npos)
            throw std::runtime_error("The firmware could not be read: polkit, which asks for the password, is not "
                                     "running here; reading the firmware needs root.");
        // Without an agent in the session (a desktop's, or a terminal for
        // pkexec's own), nobody can be asked for the password.
        throw std::runtime_error(
            "The firmware could not be read with administrator rights: " + Reader.Pkexec + " did not run " +
            Reader.Helper + ": " + OneLine(Run.Errors) +
            (Run.Errors.find("authentication agent") == std::string::npos
                 ? ""
                 : " No polkit authentication agent runs in this session to ask for the password; "
                   "run fwreport as root instead."));
    case HelperRefusedInput:
        throw std::runtime_error("fwreport asked " + Reader.Helper + " for a range it refuses, a fault of fwreport: " +
                                 OneLine(Run.Errors));
    case 1:
        // The reader's own message, as the window would give it reading
        // /dev/mem itself.
        if (OneLine(Run.Errors) == OneLine({}))
            throw std::runtime_error("The firmware could not be read with administrator rights: " + Reader.Helper +
                                     " failed and " + OneLine({}));
        throw std::runtime_error(OneLine(Run.Errors));
    default:
        throw std::runtime_error("The firmware could not be read with administrator rights: " + Reader.Pkexec +
                                 " ended with exit status " + std::to_string(Status) + ": " + OneLine(Run.Errors));
    }
}

std::string ReadWithPrivilegeIfNeeded(const TPrivilegedReader& Reader, TPrivilegedSegment& Kept,
                                      const std::function<std::string()>& ReadDirectly,
                                      const std::string& DevicePath, std::uint32_t Address, std::uint32_t Count)
{
    RequireFirmwareRange(Address, Count);
    try {
        return ReadDirectly();
    } catch (const EPhysicalMemoryError& Error) {
        const std::error_code Code = Error.Code();
        const TMachineReadFacts Facts = ReadMachineReadFacts(Reader.Lockdown, Reader.EventLog);
        if (Code.category() != std::system_category() || (Code.value() != EACCES && Code.value() != EPERM))
            ThrowForMachine(Error, DevicePath, Address, Count, Facts);
        // Root would be refused as well: a password cannot help.
        if (Facts.LockdownMode)
            throw EPhysicalMemoryError(DevicePath, Address, Count, std::error_code(EPERM, std::system_category()),
                                       Facts);
        // Root refused with EPERM lacks a capability or meets a restriction
        // that the helper, as root, would meet too.
        if (Code.value() == EPERM && ::geteuid() == 0)
            ThrowForMachine(Error, DevicePath, Address, Count, Facts);
        if (!IsExecutable(Reader.Pkexec) || !IsExecutable(Reader.Helper))
            ThrowForMachine(Error, DevicePath, Address, Count, Facts);
    }
    if (Kept.Bytes.empty())
        Kept.Bytes = ReadThroughPkexec(Reader, FirmwareRegionAddress, FirmwareRegionSize);
    return Kept.Bytes.substr(Address - FirmwareRegionAddress, Count);
}

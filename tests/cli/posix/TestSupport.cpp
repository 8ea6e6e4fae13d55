// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include "DropRoot.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef FWREPORT_CLI_PATH
#error "FWREPORT_CLI_PATH must name the fwreport-cli executable"
#endif

namespace {

// Builds the message from errno as it stands on entry, so a caller that makes other calls first
// must put errno back, as WriteSparseFile does.
[[noreturn]] void FailWithErrno(const std::string& What)
{
    throw std::runtime_error(What + ": " + std::strerror(errno));
}

// Reads in binary so the bytes arrive unchanged; a file that cannot be opened reads as an empty
// string rather than throwing.
std::string ReadWholeFile(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// util-linux's, which Debian installs everywhere.
const char* const SetprivPath = "/usr/bin/setpriv";

}  // namespace

// True only when the tests run with effective uid 0 and setpriv is executable, the two things
// RunProgram needs to start the program as root stripped of the chown capability.
bool CanRunAsRootWithoutChown()
{
    return ::geteuid() == 0 && ::access(SetprivPath, X_OK) == 0;
}

TProcessResult RunProgram(const std::vector<std::string>& Arguments, TRunAs RunAs)
{
    const TTempDir Capture;
    const auto OutputPath = Capture.Path() / "stdout";
    const auto ErrorsPath = Capture.Path() / "stderr";

    // Root is dropped only when asked and when the test itself is root; a test already run by an
    // ordinary user starts the program as it is.
    const bool DropRoot = RunAs == TRunAs::OrdinaryUser && ::geteuid() == 0;
    std::string Program = FWREPORT_CLI_PATH;
    if (DropRoot) {
        // The build tree may lie in a directory an ordinary user cannot
        // enter; a copy in the (world-traversable) capture directory can be
        // run from anywhere.
        const auto Copy = Capture.Path() / "fwreport-cli";
        std::filesystem::copy_file(Program, Copy);
        // Mode 0755: root keeps all rights, while group and others may read and run the copy after
        // the child has given up root.
        std::filesystem::permissions(Copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        Program = Copy.string();
    }

    std::vector<std::string> Command{Program};
    if (RunAs == TRunAs::RootWithoutChown)
        Command.insert(Command.begin(), {SetprivPath, "--inh-caps=-chown", "--bounding-set=-chown"});
    Command.insert(Command.end(), Arguments.begin(), Arguments.end());
    // Argv points into Command's strings, so Command must stay alive and unchanged until execv. It
    // is built before fork because the child may make only async-signal-safe calls, and allocation
    // is not one.
    std::vector<char*> Argv;
    for (std::string& Argument : Command)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);

    const pid_t Child = ::fork();
    if (Child < 0)
        FailWithErrno("fork");
    if (Child == 0) {
        // Only async-signal-safe calls from here on; report trouble by status.
        const int Output = ::open(OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int Errors = ::open(ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int Input = ::open("/dev/null", O_RDONLY);
        if (Output < 0 || Errors < 0 || Input < 0 || ::dup2(Input, 0) < 0 || ::dup2(Output, 1) < 0 ||
            ::dup2(Errors, 2) < 0)
            ::_exit(126);
        if (DropRoot && !DropRootInChild())
            ::_exit(126);
        ::execv(Argv[0], Argv.data());
        // Reached only if execv failed; descriptor 2 is already the capture file, so the message
        // ends up in Result.Errors.
        static constexpr char Message[] = "the test could not start fwreport-cli\n";
        [[maybe_unused]] const ssize_t Ignored = ::write(2, Message, sizeof Message - 1);
        ::_exit(127);
    }

    int Status = 0;
    // waitpid is retried when a signal interrupts it; any other failure throws.
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR)
            FailWithErrno("waitpid");

    TProcessResult Result;
    // A child killed by SIGKILL (9) gives 1009, while real exit statuses lie in 0..255.
    if (WIFEXITED(Status))
        Result.ExitStatus = WEXITSTATUS(Status);
    else
        Result.ExitStatus = 1000 + WTERMSIG(Status);  // no exit status can look like it
    // Read only after the child has ended, so the files hold everything it wrote.
    Result.Output = ReadWholeFile(OutputPath);
    Result.Errors = ReadWholeFile(ErrorsPath);
    return Result;
}

std::filesystem::path WriteSparseFile(const TTempDir& Dir, const std::string& Name, std::uint64_t Size,
                                      std::string_view Tail)
{
    const auto FilePath = Dir.Path() / Name;
    const int File = ::open(FilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (File < 0)
        FailWithErrno("open " + FilePath.string());
    // Places the tail so that it ends exactly at Size: for Size 0x100000000 and a 16-byte tail it
    // starts at 0xFFFFFFF0. ftruncate extends the file with a hole, so only the tail's blocks take
    // space.
    const auto Start = static_cast<off_t>(Size - Tail.size());
    const bool Written = ::ftruncate(File, static_cast<off_t>(Size)) == 0 &&
                         ::pwrite(File, Tail.data(), Tail.size(), Start) == static_cast<ssize_t>(Tail.size());
    // Saved before close, which may change errno, and restored so that the thrown message names
    // the failure of ftruncate or pwrite.
    const int Error = errno;
    ::close(File);
    if (!Written) {
        errno = Error;
        FailWithErrno("cannot make the sparse file " + FilePath.string());
    }
    return FilePath;
}

std::string UnpositionablePath(const TTempDir& Dir)
{
    const auto FifoPath = Dir.Path() / "fifo";
    // A FIFO is not a positionable file, so a program that has to seek meets a path it cannot use
    // that way.
    if (::mkfifo(FifoPath.c_str(), 0644) != 0)
        FailWithErrno("mkfifo " + FifoPath.string());
    return FifoPath.string();
}

TUnreadableFile::TUnreadableFile(const TTempDir& Dir, const std::string& Name)
    : FilePath(Dir.Write(Name, std::string(0x10000, 'x')))
{
    // Mode 000 on 0x10000 (65536) bytes of 'x': opening it for reading fails for any process that
    // lacks the capability to override file permissions.
    std::filesystem::permissions(FilePath, std::filesystem::perms::none);
}

TUnreadableFile::~TUnreadableFile() = default;

std::optional<std::uint64_t> BytesReadByThisProcess()
{
    // rchar counts the bytes every read-like call returned, cache or not.
    std::ifstream Io("/proc/self/io");
    std::string Key;
    std::uint64_t Value = 0;
    // Reads the file as key/value pairs and stops at end of file or at the first text that does
    // not fit. A missing file or a missing rchar gives nullopt; "self" is the test process, not a
    // child.
    while (Io >> Key >> Value)
        if (Key == "rchar:")
            return Value;
    return std::nullopt;
}

TSHA1Digest IndependentSha1(std::string_view Bytes)
{
    TSHA1Digest Digest{};
    unsigned int Size = 0;
    // One-shot SHA-1 through OpenSSL, computed apart from the program under test; Size is checked
    // so that a digest which does not fill TSHA1Digest exactly is never returned.
    if (EVP_Digest(Bytes.data(), Bytes.size(), Digest.data(), &Size, EVP_sha1(), nullptr) != 1 ||
        Size != Digest.size())
        throw std::runtime_error("OpenSSL's SHA-1 failed");
    return Digest;
}

std::filesystem::path HostFile(const std::string& PosixPath)
{
    // On POSIX the host path is already the program's path, so it passes through unchanged.
    return PosixPath;
}

std::string_view ExpectedNewline()
{
    // The line ending the program writes on this platform.
    return "\n";
}

// SPDX-License-Identifier: MIT
#include "ReadOnlyFile.h"
#include "WrittenFile.h"
#include "WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void FailWithErrno(const std::string& Problem, int Error)
{
    throw EFileProblem(Problem + ": " + std::strerror(Error));
}

int OpenFile(const std::string& Path, TFileUse Use)
{
    // O_NONBLOCK: opening a FIFO to position it must not wait for a writer;
    // End refuses it. Regular files and devices ignore the flag.
    const int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (Use == TFileUse::Positioned ? O_NONBLOCK : 0);
    int Descriptor;
    do
        Descriptor = ::open(Path.c_str(), Flags);
    while (Descriptor < 0 && errno == EINTR);
    if (Descriptor < 0)
        FailWithErrno("cannot be opened", errno);
    return Descriptor;
}

}  // namespace

TReadOnlyFile::TReadOnlyFile(const std::string& Path, TFileUse Use, const std::string& Expected)
    : Handle(OpenFile(Path, Use))
{
    struct stat Status {};
    if (::fstat(static_cast<int>(Handle), &Status) != 0) {
        const int Error = errno;
        ::close(static_cast<int>(Handle));
        FailWithErrno("cannot be examined", Error);
    }
    if (S_ISDIR(Status.st_mode)) {
        ::close(static_cast<int>(Handle));
        throw EFileProblem("is a directory, not " + Expected);
    }
    if (S_ISREG(Status.st_mode))
        Size = static_cast<std::uint64_t>(Status.st_size);
}

TReadOnlyFile::~TReadOnlyFile()
{
    ::close(static_cast<int>(Handle));
}

std::uint64_t TReadOnlyFile::End()
{
    // Found by seeking, not from the size, so that a block device holding an
    // image works as well as a regular file.
    const off_t Offset = ::lseek(static_cast<int>(Handle), 0, SEEK_END);
    if (Offset < 0)
        FailWithErrno("cannot be positioned (a regular file or a device is needed)", errno);
    return static_cast<std::uint64_t>(Offset);
}

void TReadOnlyFile::Seek(std::uint64_t Offset)
{
    if (::lseek(static_cast<int>(Handle), static_cast<off_t>(Offset), SEEK_SET) < 0)
        FailWithErrno("cannot be positioned", errno);
}

std::size_t TReadOnlyFile::Read(char* Buffer, std::size_t Count)
{
    for (;;) {
        const ssize_t Got = ::read(static_cast<int>(Handle), Buffer, Count);
        if (Got >= 0)
            return static_cast<std::size_t>(Got);
        if (errno != EINTR)
            FailWithErrno("cannot be read", errno);
    }
}

// ---- files written ----

namespace {

// The folder part of Path ("." for a bare name) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& Path)
{
    const std::size_t Slash = Path.rfind('/');
    if (Slash == std::string::npos)
        return {".", Path};
    return {Slash == 0 ? "/" : Path.substr(0, Slash), Path.substr(Slash + 1)};
}

// A new file beside Target that nobody else can have opened (O_EXCL), with
// the mode a new file gets from the umask. The name starts with a dot and
// ends in ".tmp", so that a textfile collector, which reads *.prom only,
// and a casual listing both pass it by.
int CreateTemporary(const std::string& Folder, const std::string& Name, std::string& TemporaryPath)
{
    static unsigned Attempt = 0;
    for (int Tries = 0; Tries < 100; ++Tries) {
        TemporaryPath = Folder + "/." + Name + "." + std::to_string(::getpid()) + "-" + std::to_string(++Attempt) +
                        ".tmp";
        int Descriptor;
        do
            Descriptor = ::open(TemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        while (Descriptor < 0 && errno == EINTR);
        if (Descriptor >= 0)
            return Descriptor;
        if (errno != EEXIST)
            FailWithErrno("cannot be written (no temporary file can be made in '" + Folder + "')", errno);
    }
    throw EFileProblem("cannot be written: no unused temporary name in '" + Folder + "'");
}

}  // namespace

void ReplaceFileContent(const std::string& Path, std::string_view Content)
{
    // A symbolic link stays one: its target is what gets replaced.
    std::string Target = Path;
    struct stat Link {};
    if (::lstat(Path.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode)) {
        char* Resolved = ::realpath(Path.c_str(), nullptr);
        if (Resolved == nullptr)
            FailWithErrno("cannot be written (the link's target cannot be found)", errno);
        Target = Resolved;
        std::free(Resolved);
    }
    struct stat Existing {};
    const bool Exists = ::stat(Target.c_str(), &Existing) == 0;
    if (Exists && S_ISDIR(Existing.st_mode))
        throw EFileProblem("is a directory, not a file that can be written");
    if (Exists && !S_ISREG(Existing.st_mode))
        throw EFileProblem("is not a regular file: it cannot be replaced");

    const auto [Folder, Name] = SplitPath(Target);
    std::string TemporaryPath;
    const int Descriptor = CreateTemporary(Folder, Name, TemporaryPath);
    int Error = 0;
    std::string Step;
    if (Exists) {
        // The replaced file's mode; and its owner where root replaces
        // another user's file, as far as it may: a sandboxed service may be
        // denied the call (systemd's @privileged filter), and an ordinary
        // user cannot give a file away, so the owner is not worth a failure.
        struct stat Made {};
        if (::fchmod(Descriptor, Existing.st_mode & 07777) != 0 || ::fstat(Descriptor, &Made) != 0)
            Error = errno, Step = "cannot be written (its permissions cannot be kept)";
        else if (Made.st_uid != Existing.st_uid || Made.st_gid != Existing.st_gid)
            [[maybe_unused]] const int Ignored = ::fchown(Descriptor, Existing.st_uid, Existing.st_gid);
    }
    if (Error == 0 && (Error = WriteAll(Descriptor, Content)) != 0)
        Step = "cannot be written";
    // Flushed before the rename: otherwise a crash could leave the new name
    // on an empty file.
    if (Error == 0 && ::fsync(Descriptor) != 0)
        Error = errno, Step = "cannot be written (it cannot be flushed to the disk)";
    if (::close(Descriptor) != 0 && Error == 0)
        Error = errno, Step = "cannot be written";
    if (Error == 0 && ::rename(TemporaryPath.c_str(), Target.c_str()) != 0)
        Error = errno, Step = "cannot be written (the new file cannot be renamed over it)";
    if (Error != 0) {
        ::unlink(TemporaryPath.c_str());
        FailWithErrno(Step, Error);
    }

    // The rename itself lasts once the folder is flushed. Some file systems
    // cannot flush a folder (EINVAL); the file is in place all the same.
    const int FolderDescriptor = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FolderDescriptor >= 0) {
        const bool Flushed = ::fsync(FolderDescriptor) == 0 || errno == EINVAL;
        const int FlushError = errno;
        ::close(FolderDescriptor);
        if (!Flushed)
            FailWithErrno("was replaced, but its folder cannot be flushed to the disk", FlushError);
    }
}

bool PathExists(const std::string& Path)
{
    struct stat Status {};
    if (::lstat(Path.c_str(), &Status) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    FailWithErrno("cannot be examined", errno);
}

std::string PathInFolder(const std::string& Folder, std::string_view Name)
{
    std::string Path = Folder;
    if (Path.empty() || Path.back() != '/')
        Path.push_back('/');
    return Path.append(Name);
}

std::optional<std::string> DefaultMetricsFolder()
{
    // Debian's prometheus-node-exporter reads this folder.
    return std::string("/var/lib/prometheus/node-exporter");
}

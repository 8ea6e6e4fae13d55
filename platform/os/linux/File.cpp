// SPDX-License-Identifier: MIT
#include "Folder.h"
#include "ReadOnlyFile.h"
#include "WriteAll.h"
#include "WrittenFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void FailWithErrno(const std::string& Problem, int Error)
{
    throw EFileProblem(Problem + ": " + std::strerror(Error), Error);
}

TDescriptor OpenRetried(int Folder, const char* Path, int Flags, mode_t Mode = 0)
{
    int Descriptor;
    do
        Descriptor = ::openat(Folder, Path, Flags, Mode);
    while (Descriptor < 0 && errno == EINTR);
    return TDescriptor(Descriptor);
}

// What a file that is neither a regular file nor a directory is, in words.
std::string KindOf(mode_t Mode)
{
    if (S_ISFIFO(Mode))
        return "a FIFO";
    if (S_ISCHR(Mode) || S_ISBLK(Mode))
        return "a device";
    if (S_ISSOCK(Mode))
        return "a socket";
    if (S_ISLNK(Mode))
        return "a symbolic link";
    return "something other than a regular file";
}

// The refusal of what Use cannot read, judged before it is opened where a
// status is at hand, and again from the opened file (the name may have
// been swapped in between).
void RequireReadable(const struct stat& Status, TFileUse Use, const std::string& Expected)
{
    if (S_ISDIR(Status.st_mode))
        throw EFileProblem("is a directory, not " + Expected, EISDIR);
    if (Use == TFileUse::Regular && !S_ISREG(Status.st_mode))
        throw EFileProblem("is " + KindOf(Status.st_mode) + ", not " + Expected);
}

// O_NONBLOCK: opening a FIFO must not wait for a writer (End refuses it for
// an image; a report refuses it at once). Regular files and devices ignore
// the flag. O_NOFOLLOW where a link at the name is refused.
TDescriptor OpenForReading(int Folder, const std::string& Name, TFileUse Use, const std::string& Expected,
                           bool NoFollow)
{
    struct stat Status {};
    if (::fstatat(Folder, Name.c_str(), &Status, NoFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (NoFollow && S_ISLNK(Status.st_mode))
            throw EFileProblem("is a symbolic link, not " + Expected);
        RequireReadable(Status, Use, Expected);
    }
    const int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (NoFollow ? O_NOFOLLOW : 0);
    TDescriptor Opened = OpenRetried(Folder, Name.c_str(), Flags);
    if (!Opened.Valid() && NoFollow && errno == ELOOP)
        throw EFileProblem("is a symbolic link, not " + Expected);
    if (!Opened.Valid())
        FailWithErrno("cannot be opened", errno);
    return Opened;
}

// The size of the opened file, once what Use cannot read is refused.
std::optional<std::uint64_t> CheckOpened(const TDescriptor& Opened, TFileUse Use, const std::string& Expected)
{
    struct stat Status {};
    if (::fstat(Opened.Native(), &Status) != 0)
        FailWithErrno("cannot be examined", errno);
    RequireReadable(Status, Use, Expected);
    if (!S_ISREG(Status.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(Status.st_size);
}

}  // namespace

// The descriptor is a member: when the check refuses the file, it closes.
TReadOnlyFile::TReadOnlyFile(const std::string& Path, TFileUse Use, const std::string& Expected)
    : File(OpenForReading(AT_FDCWD, Path, Use, Expected, false)), Size(CheckOpened(File, Use, Expected))
{
}

TReadOnlyFile::TReadOnlyFile(const TFolder& Folder, const std::string& Name, TFileUse Use,
                             const std::string& Expected)
    : File(OpenForReading(Folder.Native(), Name, Use, Expected, true)), Size(CheckOpened(File, Use, Expected))
{
}

std::uint64_t TReadOnlyFile::End()
{
    // Found by seeking, not from the size, so that a block device holding an
    // image works as well as a regular file.
    const off_t Offset = ::lseek(File.Native(), 0, SEEK_END);
    if (Offset < 0)
        FailWithErrno("cannot be positioned (a regular file or a device is needed)", errno);
    return static_cast<std::uint64_t>(Offset);
}

void TReadOnlyFile::Seek(std::uint64_t Offset)
{
    if (::lseek(File.Native(), static_cast<off_t>(Offset), SEEK_SET) < 0)
        FailWithErrno("cannot be positioned", errno);
}

std::size_t TReadOnlyFile::Read(char* Buffer, std::size_t Count)
{
    for (;;) {
        const ssize_t Got = ::read(File.Native(), Buffer, Count);
        if (Got >= 0)
            return static_cast<std::size_t>(Got);
        if (errno != EINTR)
            FailWithErrno("cannot be read", errno);
    }
}

// ---- folders ----

namespace {

// O_NOFOLLOW: a link at the folder's own name is refused, not entered; the
// folders on the way to it are the path's as given (relative to Parent).
TDescriptor OpenFolder(const std::string& Path, int Parent = AT_FDCWD)
{
    TDescriptor Opened = OpenRetried(Parent, Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Opened.Valid())
        return Opened;
    const int Error = errno;
    struct stat Status {};
    if ((Error == ELOOP || Error == ENOTDIR) && ::fstatat(Parent, Path.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(Status.st_mode))
            throw EFileProblem("is a symbolic link, not a folder");
        if (!S_ISDIR(Status.st_mode))
            throw EFileProblem("is not a folder");
    }
    FailWithErrno("cannot be opened", Error);
}

std::string UserName(uid_t User)
{
    const struct passwd* Entry = ::getpwuid(User);
    const std::string Number = "user " + std::to_string(User);
    return Entry != nullptr ? std::string(Entry->pw_name) + " (" + Number + ")" : Number;
}

std::string ModeText(mode_t Mode)
{
    const char Digits[] = {'0', static_cast<char>('0' + ((Mode >> 6) & 7)), static_cast<char>('0' + ((Mode >> 3) & 7)),
                           static_cast<char>('0' + (Mode & 7)), '\0'};
    return Digits;
}

// Why another account than the one running could change what Status
// describes (a folder's entries, a file's bytes); none when only it can.
std::optional<std::string> ControlOf(const struct stat& Status)
{
    const uid_t Running = ::geteuid();
    if (Status.st_uid != Running)
        return "belongs to " + UserName(Status.st_uid) + ", not to " + UserName(Running) + ", who runs this";
    if (Status.st_mode & S_IWOTH)
        return "may be written by everyone (mode " + ModeText(Status.st_mode) + ")";
    if (Status.st_mode & S_IWGRP)
        return "may be written by its group (mode " + ModeText(Status.st_mode) + ")";
    return std::nullopt;
}

}  // namespace

TFolder::TFolder(const std::string& Path) : FolderPath(Path), Handle(OpenFolder(Path)) {}

TFolder TFolder::Folder(const std::string& Name) const
{
    return TFolder(PathInFolder(FolderPath, Name), OpenFolder(Name, Native()));
}

std::vector<std::string> TFolder::Names() const
{
    // The listing reads through a descriptor of its own, so this one keeps
    // its position and stays open.
    TDescriptor Listed = OpenRetried(Native(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!Listed.Valid())
        FailWithErrno("cannot be listed", errno);
    DIR* Stream = ::fdopendir(Listed.Native());
    if (Stream == nullptr)
        FailWithErrno("cannot be listed", errno);
    Listed.Release();
    std::vector<std::string> Names;
    errno = 0;
    while (const struct dirent* Entry = ::readdir(Stream)) {
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..")
            Names.push_back(Name);
        errno = 0;
    }
    const int Error = errno;
    ::closedir(Stream);
    if (Error != 0)
        FailWithErrno("cannot be listed", Error);
    return Names;
}

std::optional<TFolder> TFolder::OpenIfPresent(const std::string& Path)
{
    struct stat Status {};
    if (::lstat(Path.c_str(), &Status) != 0 && errno == ENOENT)
        return std::nullopt;
    return TFolder(Path);
}

std::optional<std::string> TFolder::SharedControl() const
{
    struct stat Status {};
    if (::fstat(Native(), &Status) != 0)
        return std::string("cannot be examined: ") + std::strerror(errno);
    return ControlOf(Status);
}

std::optional<std::string> TFolder::SharedControlOf(const std::string& Name) const
{
    struct stat Status {};
    if (::fstatat(Native(), Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0)
        return ControlOf(Status);
    if (errno == ENOENT)
        return std::nullopt;
    FailWithErrno("cannot be examined", errno);
}

TFolder::TEntry TFolder::EntryAt(const std::string& Name) const
{
    struct stat Status {};
    if (::fstatat(Native(), Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(Status.st_mode))
            return TEntry::File;
        if (S_ISLNK(Status.st_mode))
            return TEntry::Link;
        return S_ISDIR(Status.st_mode) ? TEntry::Folder : TEntry::Other;
    }
    if (errno == ENOENT)
        return TEntry::None;
    FailWithErrno("cannot be examined", errno);
}

bool RunningAsAdministrator()
{
    return ::geteuid() == 0;
}

std::string RunningUserName()
{
    const struct passwd* Entry = ::getpwuid(::geteuid());
    return Entry != nullptr ? std::string(Entry->pw_name) : std::to_string(::geteuid());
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

// The status of what is replaced, none where nothing is; refuses what must
// not be: a link (followed, it would hand the write to whoever made it), a
// file of several names (its owner and mode may be another account's, and
// its other names would keep the old bytes), a directory, a FIFO or a
// device.
std::optional<struct stat> ReplacedFile(int Folder, const std::string& Name)
{
    struct stat Existing {};
    if (::fstatat(Folder, Name.c_str(), &Existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        FailWithErrno("cannot be written (it cannot be examined)", errno);
    }
    if (S_ISLNK(Existing.st_mode))
        throw EFileProblem("is a symbolic link: it is not followed (to write the file it points to, give that "
                           "file's path)");
    if (S_ISDIR(Existing.st_mode))
        throw EFileProblem("is a directory, not a file that can be written");
    if (!S_ISREG(Existing.st_mode))
        throw EFileProblem("is not a regular file: it cannot be replaced");
    if (Existing.st_nlink > 1)
        throw EFileProblem("is a hard link (one of " + std::to_string(Existing.st_nlink) +
                           " names of one file), which is never replaced: remove this name, or give the path of a "
                           "file of its own");
    return Existing;
}

// A new file beside Name that nobody else can have opened (O_EXCL, which
// follows no link either), with the mode a new file gets from the umask.
// The name starts with a dot and ends in ".tmp", so that a textfile
// collector, which reads *.prom only, and a casual listing both pass it by.
TDescriptor CreateTemporary(const TFolder& Folder, const std::string& Name, std::string& TemporaryName)
{
    static unsigned Attempt = 0;
    for (int Tries = 0; Tries < 100; ++Tries) {
        TemporaryName = "." + Name + "." + std::to_string(::getpid()) + "-" + std::to_string(++Attempt) + ".tmp";
        TDescriptor Made = OpenRetried(Folder.Native(), TemporaryName.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (Made.Valid())
            return Made;
        if (errno != EEXIST)
            FailWithErrno("cannot be written (no temporary file can be made in '" + Folder.Path() + "')", errno);
    }
    throw EFileProblem("cannot be written: no unused temporary name in '" + Folder.Path() + "'");
}

// Gives the new file the permissions Mode chooses (WrittenFile.h); 0, or
// the errno with the step that failed in Step.
int ChoosePermissions(int Descriptor, const std::optional<struct stat>& Existing, TNewFileMode Mode,
                      std::string& Step)
{
    Step = "cannot be written (its permissions cannot be set)";
    struct stat Made {};
    if (::fstat(Descriptor, &Made) != 0)
        return errno;
    if (Mode.FixedMode)
        return ::fchmod(Descriptor, static_cast<mode_t>(*Mode.FixedMode) & 0777) == 0 ? 0 : errno;
    if (!Existing) {
        // The umask's, but never writable by others, whatever the umask.
        if ((Made.st_mode & S_IWOTH) && ::fchmod(Descriptor, Made.st_mode & 0775) != 0)
            return errno;
        return 0;
    }
    mode_t Chosen = Existing->st_mode & 0775;
    if (Made.st_uid != Existing->st_uid || Made.st_gid != Existing->st_gid) {
        if (::geteuid() == 0) {
            // Root may give the file to its owner; a confined root (no
            // CAP_CHOWN) that cannot would leave it root's, with bits that
            // were meant for that owner: refused.
            if (::fchown(Descriptor, Existing->st_uid, Existing->st_gid) != 0) {
                const int Error = errno;  // before the account's name is looked up
                Step = "cannot be written (it belongs to " + UserName(Existing->st_uid) +
                       ", to whom the new file cannot be given; run as that user, or remove the file first)";
                return Error;
            }
        } else {
            // An ordinary user cannot give a file away; the group is kept
            // where the user belongs to it, and its write bit only then.
            [[maybe_unused]] const int Ignored = ::fchown(Descriptor, static_cast<uid_t>(-1), Existing->st_gid);
            if (::fstat(Descriptor, &Made) != 0)
                return errno;
            if (Made.st_gid != Existing->st_gid)
                Chosen &= ~static_cast<mode_t>(S_IWGRP);
        }
    }
    return ::fchmod(Descriptor, Chosen) == 0 ? 0 : errno;
}

// Writes, flushes and closes the temporary file; the step that failed, if
// one did, in Step, and its errno returned. Flushed before the rename:
// otherwise a crash could leave the new name on an empty file.
int FillTemporary(TDescriptor& Temporary, const std::optional<struct stat>& Existing, TNewFileMode Mode,
                  std::string_view Content, std::string& Step)
{
    const int Descriptor = Temporary.Native();
    int Error = ChoosePermissions(Descriptor, Existing, Mode, Step);
    if (Error != 0)
        return Error;
    if ((Error = WriteAll(Descriptor, Content)) != 0)
        Step = "cannot be written";
    else if (::fsync(Descriptor) != 0)
        Error = errno, Step = "cannot be written (it cannot be flushed to the disk)";
    if (const int Closed = Temporary.CloseChecked(); Closed != 0 && Error == 0)
        Error = Closed, Step = "cannot be written";
    return Error;
}

// The rename itself lasts once the folder is flushed. Some file systems
// cannot flush a folder (EINVAL); the file is in place all the same.
void FlushFolder(const TFolder& Folder)
{
    if (::fsync(Folder.Native()) != 0 && errno != EINVAL)
        FailWithErrno("was replaced, but its folder cannot be flushed to the disk", errno);
}

}  // namespace

void TFolder::ReplaceFileContent(const std::string& Name, std::string_view Content, TNewFileMode Mode) const
{
    const int Folder = Native();
    const std::optional<struct stat> Existing = ReplacedFile(Folder, Name);
    std::string TemporaryName;
    TDescriptor Temporary = CreateTemporary(*this, Name, TemporaryName);
    std::string Step;
    int Error = FillTemporary(Temporary, Existing, Mode, Content, Step);
    // renameat replaces the name itself: a link planted there meanwhile is
    // what goes, never the file it points to.
    if (Error == 0 && ::renameat(Folder, TemporaryName.c_str(), Folder, Name.c_str()) != 0)
        Error = errno, Step = "cannot be written (the new file cannot be renamed over it)";
    if (Error != 0) {
        Temporary.Close();
        ::unlinkat(Folder, TemporaryName.c_str(), 0);
        FailWithErrno(Step, Error);
    }
    FlushFolder(*this);
}

void ReplaceFileContent(const std::string& Path, std::string_view Content, TNewFileMode Mode)
{
    const auto [FolderPath, Name] = SplitPath(Path);
    if (Name.empty())
        throw EFileProblem("is a directory, not a file that can be written");
    std::optional<TFolder> Folder;
    try {
        Folder.emplace(FolderPath);
    } catch (const EFileProblem& Problem) {
        // A folder that is not there, or may not be entered, is told as it
        // always was: as the place where no temporary file can be made.
        const std::string_view Opening = "cannot be opened: ";
        const std::string_view What = Problem.what();
        if (What.substr(0, Opening.size()) == Opening)
            throw EFileProblem("cannot be written (no temporary file can be made in '" + FolderPath +
                               "'): " + std::string(What.substr(Opening.size())));
        throw EFileProblem("cannot be written: its folder '" + FolderPath + "' " + Problem.what());
    }
    Folder->ReplaceFileContent(Name, Content, Mode);
}

std::string PathInFolder(const std::string& Folder, std::string_view Name)
{
    std::string Path = Folder;
    if (Path.empty() || Path.back() != '/')
        Path.push_back('/');
    return Path.append(Name);
}

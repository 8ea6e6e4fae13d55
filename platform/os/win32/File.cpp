// SPDX-License-Identifier: MIT
#include "Folder.h"
#include "ReadOnlyFile.h"
#include "WrittenFile.h"

#include "Win32Text.h"

namespace {

int CodeOf(DWORD Code)
{
    return static_cast<int>(Code);
}

[[noreturn]] void FailWithLastError(const std::string& Problem)
{
    const DWORD Code = GetLastError();
    throw EFileProblem(Problem + ": " + Win32ErrorText(Code), CodeOf(Code));
}

// Opens WidePath for reading; with NoFollow, a reparse point at the name (a
// symbolic link, a junction) is opened as itself, so that the caller can
// refuse it rather than follow it.
TDescriptor OpenFile(const std::wstring& WidePath, const std::string& Expected, bool NoFollow)
{
    // Sharing everything: a file another program has open is still read.
    TDescriptor Opened(CreateFileW(WidePath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                          (NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                                      nullptr));
    if (!Opened.Valid()) {
        const DWORD Code = GetLastError();
        // Windows refuses to open a directory as a file with "access denied";
        // say what it really is.
        const DWORD Attributes = GetFileAttributesW(WidePath.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw EFileProblem("is a directory, not " + Expected, CodeOf(ERROR_DIRECTORY));
        throw EFileProblem("cannot be opened: " + Win32ErrorText(Code), CodeOf(Code));
    }
    return Opened;
}

// The file of Name in Folder, by its path.
std::wstring PathIn(const TFolder& Folder, const std::string& Name)
{
    std::wstring Path = Utf8ToWide(Folder.Path());
    if (!Path.empty() && Path.back() != L'\\' && Path.back() != L'/' && Path.back() != L':')
        Path.push_back(L'\\');
    return Path + Utf8ToWide(Name);
}

bool IsReparsePoint(DWORD Attributes)
{
    return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The size of the opened file, once what Use cannot read is refused; none
// for a pipe, a console or a device.
std::optional<std::uint64_t> ExamineOpened(const TDescriptor& Opened, TFileUse Use, const std::string& Expected)
{
    const HANDLE File = Opened.Native();
    // Pipes, consoles and devices such as NUL have no size and no position.
    if (GetFileType(File) != FILE_TYPE_DISK) {
        if (Use != TFileUse::Regular)
            return std::nullopt;
        throw EFileProblem("is a pipe or a device, not " + Expected);
    }
    // GetFileSize and SetFilePointer with their high words handle sizes past
    // 4 GiB and, unlike their ...Ex forms, exist on every Windows.
    DWORD SizeHigh = 0;
    SetLastError(NO_ERROR);  // a low word of 0xFFFFFFFF is a size, not a failure
    const DWORD SizeLow = GetFileSize(File, &SizeHigh);
    if (SizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        const DWORD Code = GetLastError();
        throw EFileProblem("cannot be examined: " + Win32ErrorText(Code), CodeOf(Code));
    }
    return (std::uint64_t{SizeHigh} << 32) | SizeLow;
}

// Opens Name in Folder as itself, refusing a reparse point there.
TDescriptor OpenInFolder(const TFolder& Folder, const std::string& Name, const std::string& Expected)
{
    TDescriptor File = OpenFile(PathIn(Folder, Name), Expected, true);
    BY_HANDLE_FILE_INFORMATION Information{};
    if (GetFileInformationByHandle(File.Native(), &Information) && IsReparsePoint(Information.dwFileAttributes))
        throw EFileProblem("is a symbolic link, not " + Expected);
    return File;
}

}  // namespace

// The handle is a member: when the check refuses the file, it closes.
TReadOnlyFile::TReadOnlyFile(const std::string& Path, TFileUse Use, const std::string& Expected)
    : File(OpenFile(Utf8ToWide(Path), Expected, false)), Size(ExamineOpened(File, Use, Expected))
{
}

TReadOnlyFile::TReadOnlyFile(const TFolder& Folder, const std::string& Name, TFileUse Use,
                             const std::string& Expected)
    : File(OpenInFolder(Folder, Name, Expected)), Size(ExamineOpened(File, Use, Expected))
{
}

std::uint64_t TReadOnlyFile::End()
{
    if (!Size)
        throw EFileProblem("cannot be positioned (a regular file is needed)");
    return *Size;
}

void TReadOnlyFile::Seek(std::uint64_t Offset)
{
    LONG High = static_cast<LONG>(Offset >> 32);
    SetLastError(NO_ERROR);
    if (SetFilePointer(File.Native(), static_cast<LONG>(Offset & 0xFFFFFFFFu), &High, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        FailWithLastError("cannot be positioned");
}

std::size_t TReadOnlyFile::Read(char* Buffer, std::size_t Count)
{
    DWORD Got = 0;
    const DWORD Asked = Count < 0x40000000u ? static_cast<DWORD>(Count) : 0x40000000u;
    if (!ReadFile(File.Native(), Buffer, Asked, &Got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer has gone: the end
            return 0;
        FailWithLastError("cannot be read");
    }
    return Got;
}

// ---- folders ----

namespace {

bool IsMissing(DWORD Code)
{
    return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND;
}

// Held without FILE_SHARE_DELETE, so that the folder cannot be renamed or
// removed, and another put in its place, while it is used; opened as itself
// where it is a reparse point, which is refused.
TDescriptor OpenFolder(const std::string& Path)
{
    TDescriptor Opened(CreateFileW(Utf8ToWide(Path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!Opened.Valid())
        FailWithLastError("cannot be opened");
    BY_HANDLE_FILE_INFORMATION Information{};
    if (!GetFileInformationByHandle(Opened.Native(), &Information)) {
        const DWORD Code = GetLastError();
        throw EFileProblem("cannot be examined: " + Win32ErrorText(Code), CodeOf(Code));
    }
    const DWORD Attributes = Information.dwFileAttributes;
    if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        throw EFileProblem("is a symbolic link or a junction, not a folder");
    if (!(Attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileProblem("is not a folder");
    return Opened;
}

}  // namespace

TFolder::TFolder(const std::string& Path) : FolderPath(Path), Handle(OpenFolder(Path)) {}

// By its path: the handle held on this folder keeps it from being renamed
// or replaced meanwhile, and a reparse point at Name is refused.
TFolder TFolder::Folder(const std::string& Name) const
{
    return TFolder(PathInFolder(FolderPath, Name));
}

std::vector<std::string> TFolder::Names() const
{
    WIN32_FIND_DATAW Found{};
    HANDLE Search = FindFirstFileW(Utf8ToWide(PathInFolder(FolderPath, "*")).c_str(), &Found);
    if (Search == INVALID_HANDLE_VALUE)
        FailWithLastError("cannot be listed");
    std::vector<std::string> Names;
    do {
        const std::string Name = WideToUtf8(Found.cFileName);
        if (Name != "." && Name != "..")
            Names.push_back(Name);
    } while (FindNextFileW(Search, &Found));
    const DWORD Code = GetLastError();
    FindClose(Search);
    if (Code != ERROR_NO_MORE_FILES)
        throw EFileProblem("cannot be listed: " + Win32ErrorText(Code), CodeOf(Code));
    return Names;
}

std::optional<TFolder> TFolder::OpenIfPresent(const std::string& Path)
{
    if (GetFileAttributesW(Utf8ToWide(Path).c_str()) == INVALID_FILE_ATTRIBUTES && IsMissing(GetLastError()))
        return std::nullopt;
    return TFolder(Path);
}

std::optional<std::string> TFolder::SharedControl() const
{
    // Who may write in a folder is its access list's to say, and the watch
    // does not judge access lists (docs/watch.md).
    return std::nullopt;
}

std::optional<std::string> TFolder::SharedControlOf(const std::string&) const
{
    // A file's access list likewise.
    return std::nullopt;
}

TFolder::TEntry TFolder::EntryAt(const std::string& Name) const
{
    const DWORD Attributes = GetFileAttributesW(PathIn(*this, Name).c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD Code = GetLastError();
        if (IsMissing(Code))
            return TEntry::None;
        throw EFileProblem("cannot be examined: " + Win32ErrorText(Code), CodeOf(Code));
    }
    if (Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return TEntry::Link;
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) ? TEntry::Folder : TEntry::File;
}

bool RunningAsAdministrator()
{
    return false;
}

std::string RunningUserName()
{
    return {};
}

// ---- files written ----

namespace {

// The full path, and where its last part begins.
std::wstring FullPath(const std::wstring& Path, std::size_t& NameAt)
{
    std::wstring Full(MAX_PATH, L'\0');
    for (;;) {
        wchar_t* Name = nullptr;
        const DWORD Length = GetFullPathNameW(Path.c_str(), static_cast<DWORD>(Full.size()), Full.data(), &Name);
        if (Length == 0)
            FailWithLastError("cannot be written (its full path cannot be found)");
        if (Length < Full.size()) {
            if (Name == nullptr)
                throw EFileProblem("cannot be written: it names a folder, not a file");
            NameAt = static_cast<std::size_t>(Name - Full.data());
            Full.resize(Length);
            return Full;
        }
        Full.resize(Length);
    }
}

// A new file beside Target, that nobody else can have opened (CREATE_NEW),
// with the folder's inherited permissions.
TDescriptor CreateTemporary(const std::wstring& Folder, const std::wstring& Name, std::wstring& Temporary)
{
    static unsigned Attempt = 0;
    for (int Tries = 0; Tries < 100; ++Tries) {
        Temporary = Folder + L"." + Name + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++Attempt) + L".tmp";
        TDescriptor File(
            CreateFileW(Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (File.Valid())
            return File;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            FailWithLastError("cannot be written (no temporary file can be made in its folder)");
    }
    throw EFileProblem("cannot be written: no unused temporary name in its folder");
}

// Writes Content, flushes it and closes the file; NO_ERROR or the failure.
// On the disk before the rename: otherwise a crash could leave the name on
// an empty file.
DWORD FillTemporary(TDescriptor& Temporary, std::string_view Content)
{
    const HANDLE File = Temporary.Native();
    DWORD Code = NO_ERROR;
    std::string_view Rest = Content;
    while (Code == NO_ERROR && !Rest.empty()) {
        const DWORD Chunk = Rest.size() < 0x100000u ? static_cast<DWORD>(Rest.size()) : 0x100000u;
        DWORD Written = 0;
        if (!WriteFile(File, Rest.data(), Chunk, &Written, nullptr))
            Code = GetLastError();
        Rest.remove_prefix(Written);
    }
    if (Code == NO_ERROR && !FlushFileBuffers(File))
        Code = GetLastError();
    if (const int Closed = Temporary.CloseChecked(); Closed != 0 && Code == NO_ERROR)
        Code = static_cast<DWORD>(Closed);
    return Code;
}

// ReplaceFileW would keep the old file's permissions, but it does not exist
// before Windows 2000; MoveFileExW replaces the file in one step on the NT
// family and keeps the new file's (the folder's). A reparse point at Target
// is replaced itself, not the file it leads to.
DWORD MoveIntoPlace(const std::wstring& Temporary, const std::wstring& Target)
{
    if (MoveFileExW(Temporary.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return NO_ERROR;
    const DWORD Code = GetLastError();
    if (Code != ERROR_CALL_NOT_IMPLEMENTED)
        return Code;
    // Windows 9x has no MoveFileEx: there, the old file is deleted first and
    // the new one renamed after it, which leaves a moment without the file.
    if ((!DeleteFileW(Target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) ||
        !MoveFileW(Temporary.c_str(), Target.c_str()))
        return GetLastError();
    return NO_ERROR;
}

// Refuses a file of several names at Target (NTFS hard links), as POSIX
// does: its other names would keep the old content.
void RefuseHardLink(const std::wstring& Target)
{
    const TDescriptor File(CreateFileW(Target.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION Information{};
    if (File.Valid() && GetFileInformationByHandle(File.Native(), &Information) &&
        Information.nNumberOfLinks > 1)
        throw EFileProblem("is a hard link (one of " + std::to_string(Information.nNumberOfLinks) +
                           " names of one file), which is never replaced: remove this name, or give the path of a "
                           "file of its own");
}

}  // namespace

// The mode is POSIX's: here the new file has its folder's access list.
void TFolder::ReplaceFileContent(const std::string& Name, std::string_view Content, TNewFileMode) const
{
    const std::wstring Target = PathIn(*this, Name);
    const DWORD Attributes = GetFileAttributesW(Target.c_str());
    if (IsReparsePoint(Attributes))
        throw EFileProblem("is a symbolic link: it is not followed (to write the file it points to, give that "
                           "file's path)");
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileProblem("is a directory, not a file that can be written");
    if (Attributes != INVALID_FILE_ATTRIBUTES)
        RefuseHardLink(Target);

    const std::size_t NameAt = Target.size() - Utf8ToWide(Name).size();
    std::wstring Temporary;
    TDescriptor File = CreateTemporary(Target.substr(0, NameAt), Target.substr(NameAt), Temporary);
    DWORD Code = FillTemporary(File, Content);
    std::string Step = "cannot be written";
    if (Code == NO_ERROR) {
        Step = "cannot be written (the new file cannot be renamed over it)";
        Code = MoveIntoPlace(Temporary, Target);
    }
    if (Code != NO_ERROR) {
        DeleteFileW(Temporary.c_str());
        throw EFileProblem(Step + ": " + Win32ErrorText(Code));
    }
}

void ReplaceFileContent(const std::string& Path, std::string_view Content, TNewFileMode Mode)
{
    std::size_t NameAt = 0;
    const std::wstring Full = FullPath(Utf8ToWide(Path), NameAt);
    // The folder without its last separator, but for a drive's root ("C:\").
    std::wstring FolderPath = Full.substr(0, NameAt);
    if (FolderPath.size() > 3 && (FolderPath.back() == L'\\' || FolderPath.back() == L'/'))
        FolderPath.pop_back();
    const std::string Folder = WideToUtf8(FolderPath);
    std::optional<TFolder> Opened;
    try {
        Opened.emplace(Folder);
    } catch (const EFileProblem& Problem) {
        // A folder that is not there, or may not be entered, is told as it
        // always was: as the place where no temporary file can be made.
        const std::string_view Opening = "cannot be opened: ";
        const std::string_view What = Problem.what();
        if (What.substr(0, Opening.size()) == Opening)
            throw EFileProblem("cannot be written (no temporary file can be made in its folder): " +
                               std::string(What.substr(Opening.size())));
        throw EFileProblem("cannot be written: its folder '" + Folder + "' " + Problem.what());
    }
    Opened->ReplaceFileContent(WideToUtf8(Full.substr(NameAt)), Content, Mode);
}

std::string PathInFolder(const std::string& Folder, std::string_view Name)
{
    std::string Path = Folder;
    if (Path.empty() || (Path.back() != '\\' && Path.back() != '/' && Path.back() != ':'))
        Path.push_back('\\');
    return Path.append(Name);
}

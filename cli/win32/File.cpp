// SPDX-License-Identifier: MIT
#include "ReadOnlyFile.h"
#include "WrittenFile.h"

#include "Win32Text.h"

namespace {

HANDLE Native(std::intptr_t Handle)
{
    return reinterpret_cast<HANDLE>(Handle);
}

[[noreturn]] void FailWithLastError(const std::string& Problem)
{
    const DWORD Code = GetLastError();
    throw EFileProblem(Problem + ": " + Win32ErrorText(Code));
}

HANDLE OpenFile(const std::string& Path, const std::string& Expected)
{
    const std::wstring WidePath = Utf8ToWide(Path);
    // Sharing everything: a file another program has open is still read.
    const HANDLE Opened = CreateFileW(WidePath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (Opened == INVALID_HANDLE_VALUE) {
        const DWORD Code = GetLastError();
        // Windows refuses to open a directory as a file with "access denied";
        // say what it really is.
        const DWORD Attributes = GetFileAttributesW(WidePath.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw EFileProblem("is a directory, not " + Expected);
        throw EFileProblem("cannot be opened: " + Win32ErrorText(Code));
    }
    return Opened;
}

}  // namespace

TReadOnlyFile::TReadOnlyFile(const std::string& Path, TFileUse, const std::string& Expected)
    : Handle(reinterpret_cast<std::intptr_t>(OpenFile(Path, Expected)))
{
    // Pipes, consoles and devices such as NUL have no size and no position.
    if (GetFileType(Native(Handle)) != FILE_TYPE_DISK)
        return;
    // GetFileSize and SetFilePointer with their high words handle sizes past
    // 4 GiB and, unlike their ...Ex forms, exist on every Windows.
    DWORD SizeHigh = 0;
    SetLastError(NO_ERROR);  // a low word of 0xFFFFFFFF is a size, not a failure
    const DWORD SizeLow = GetFileSize(Native(Handle), &SizeHigh);
    if (SizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        const DWORD Code = GetLastError();
        CloseHandle(Native(Handle));
        throw EFileProblem("cannot be examined: " + Win32ErrorText(Code));
    }
    Size = (std::uint64_t{SizeHigh} << 32) | SizeLow;
}

TReadOnlyFile::~TReadOnlyFile()
{
    CloseHandle(Native(Handle));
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
    if (SetFilePointer(Native(Handle), static_cast<LONG>(Offset & 0xFFFFFFFFu), &High, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        FailWithLastError("cannot be positioned");
}

std::size_t TReadOnlyFile::Read(char* Buffer, std::size_t Count)
{
    DWORD Got = 0;
    const DWORD Asked = Count < 0x40000000u ? static_cast<DWORD>(Count) : 0x40000000u;
    if (!ReadFile(Native(Handle), Buffer, Asked, &Got, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer has gone: the end
            return 0;
        FailWithLastError("cannot be read");
    }
    return Got;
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

}  // namespace

void ReplaceFileContent(const std::string& Path, std::string_view Content)
{
    std::size_t NameAt = 0;
    const std::wstring Target = FullPath(Utf8ToWide(Path), NameAt);
    const DWORD Attributes = GetFileAttributesW(Target.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFileProblem("is a directory, not a file that can be written");

    // A new file beside the target, that nobody else can have opened
    // (CREATE_NEW), with the folder's inherited permissions.
    static unsigned Attempt = 0;
    std::wstring Temporary;
    HANDLE File = INVALID_HANDLE_VALUE;
    for (int Tries = 0; Tries < 100 && File == INVALID_HANDLE_VALUE; ++Tries) {
        Temporary = Target.substr(0, NameAt) + L"." + Target.substr(NameAt) + L"." +
                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++Attempt) + L".tmp";
        File = CreateFileW(Temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (File == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            FailWithLastError("cannot be written (no temporary file can be made in its folder)");
    }
    if (File == INVALID_HANDLE_VALUE)
        throw EFileProblem("cannot be written: no unused temporary name in its folder");

    DWORD Code = NO_ERROR;
    std::string_view Rest = Content;
    while (Code == NO_ERROR && !Rest.empty()) {
        const DWORD Chunk = Rest.size() < 0x100000u ? static_cast<DWORD>(Rest.size()) : 0x100000u;
        DWORD Written = 0;
        if (!WriteFile(File, Rest.data(), Chunk, &Written, nullptr))
            Code = GetLastError();
        Rest.remove_prefix(Written);
    }
    // On the disk before the rename: otherwise a crash could leave the name
    // on an empty file.
    if (Code == NO_ERROR && !FlushFileBuffers(File))
        Code = GetLastError();
    CloseHandle(File);
    std::string Step = "cannot be written";
    if (Code == NO_ERROR) {
        // ReplaceFileW would keep the old file's permissions, but it does
        // not exist before Windows 2000; MoveFileExW replaces the file in
        // one step on the NT family and keeps the new file's (the folder's).
        Step = "cannot be written (the new file cannot be renamed over it)";
        if (!MoveFileExW(Temporary.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            Code = GetLastError();
            // Windows 9x has no MoveFileEx: there, the old file is deleted
            // first and the new one renamed after it, which leaves a moment
            // without the file.
            if (Code == ERROR_CALL_NOT_IMPLEMENTED) {
                Code = NO_ERROR;
                if ((!DeleteFileW(Target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) ||
                    !MoveFileW(Temporary.c_str(), Target.c_str()))
                    Code = GetLastError();
            }
        }
    }
    if (Code != NO_ERROR) {
        DeleteFileW(Temporary.c_str());
        throw EFileProblem(Step + ": " + Win32ErrorText(Code));
    }
}

bool PathExists(const std::string& Path)
{
    if (GetFileAttributesW(Utf8ToWide(Path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD Code = GetLastError();
    if (Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND)
        return false;
    throw EFileProblem("cannot be examined: " + Win32ErrorText(Code));
}

std::string PathInFolder(const std::string& Folder, std::string_view Name)
{
    std::string Path = Folder;
    if (Path.empty() || (Path.back() != '\\' && Path.back() != '/' && Path.back() != ':'))
        Path.push_back('\\');
    return Path.append(Name);
}

std::optional<std::string> DefaultMetricsFolder()
{
    // The Windows exporter's textfile folder depends on how it was
    // installed; the watch writes metrics only where told.
    return std::nullopt;
}

// SPDX-License-Identifier: MIT
#include "ReadOnlyFile.h"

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

#include "ReportFile.h"

#include "Win32Text.h"

namespace {

class THandle {
public:
    explicit THandle(HANDLE Handle) : Handle(Handle) {}
    ~THandle() { CloseHandle(Handle); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return Handle; }

private:
    HANDLE Handle;
};

[[noreturn]] void FailWithLastError(const std::string& Path, const std::string& Problem)
{
    const DWORD Code = GetLastError();
    FailReportFile(Path, Problem + ": " + Win32ErrorText(Code));
}

// Size is empty when the file's size is not known.
[[noreturn]] void FailTooLarge(const std::string& Path, const std::string& Size)
{
    FailReportFile(Path, "is larger than 16 MiB" + (Size.empty() ? "" : " (" + Size + " bytes)") +
                             ", too large for a report");
}

}  // namespace

std::string ReadReportFile(const std::string& Path)
{
    const std::wstring WidePath = Utf8ToWide(Path);
    const HANDLE Opened = CreateFileW(WidePath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (Opened == INVALID_HANDLE_VALUE) {
        const DWORD Code = GetLastError();
        // Windows refuses to open a directory as a file with "access denied".
        const DWORD Attributes = GetFileAttributesW(WidePath.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
            FailReportFile(Path, "is a directory, not a report");
        FailReportFile(Path, "cannot be opened: " + Win32ErrorText(Code));
    }
    const THandle File(Opened);

    if (GetFileType(File.Get()) == FILE_TYPE_DISK) {
        DWORD SizeHigh = 0;
        SetLastError(NO_ERROR);  // a low word of 0xFFFFFFFF is a size, not a failure
        const DWORD SizeLow = GetFileSize(File.Get(), &SizeHigh);
        if (SizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
            FailWithLastError(Path, "cannot be examined");
        const std::uint64_t Size = (std::uint64_t{SizeHigh} << 32) | SizeLow;
        if (Size > MaxReportFileSize)
            FailTooLarge(Path, std::to_string(Size));
    }

    // Read to the end rather than trust the size: a pipe has none, and a
    // file may grow meanwhile. One byte past the limit tells "too large".
    std::string Content;
    char Buffer[65536];
    for (;;) {
        DWORD Count = 0;
        if (!ReadFile(File.Get(), Buffer, sizeof Buffer, &Count, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE)  // the writer has gone: the end
                return Content;
            FailWithLastError(Path, "cannot be read");
        }
        if (Count == 0)
            return Content;
        if (Content.size() + Count > MaxReportFileSize)
            FailTooLarge(Path, "");
        Content.append(Buffer, Count);
    }
}

#include "FirmwareImage.h"

#include "Firmware.h"
#include "FirmwareReport.h"
#include "Win32Text.h"

#include <cstdint>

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

[[noreturn]] void Fail(const std::string& Path, const std::string& Problem)
{
    throw EFirmwareImageError("the image file '" + Path + "' " + Problem);
}

[[noreturn]] void FailWithLastError(const std::string& Path, const std::string& Problem)
{
    const DWORD Code = GetLastError();
    Fail(Path, Problem + ": " + Win32ErrorText(Code));
}

}  // namespace

std::string ReadFirmwareImage(const std::string& Path)
{
    const std::wstring WidePath = Utf8ToWide(Path);
    // Sharing everything: an image another program has open is still read.
    const HANDLE Opened = CreateFileW(WidePath.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (Opened == INVALID_HANDLE_VALUE) {
        const DWORD Code = GetLastError();
        // Windows refuses to open a directory as a file with "access denied";
        // say what it really is.
        const DWORD Attributes = GetFileAttributesW(WidePath.c_str());
        if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail(Path, "is a directory, not a firmware image");
        Fail(Path, "cannot be opened: " + Win32ErrorText(Code));
    }
    const THandle File(Opened);

    // Pipes, consoles and devices such as NUL have no size and no position.
    if (GetFileType(File.Get()) != FILE_TYPE_DISK)
        Fail(Path, "cannot be positioned (a regular file is needed)");

    // GetFileSize and SetFilePointer with their high words handle sizes past
    // 4 GiB and, unlike their ...Ex forms, exist on every Windows.
    DWORD SizeHigh = 0;
    SetLastError(NO_ERROR);  // a low word of 0xFFFFFFFF is a size, not a failure
    const DWORD SizeLow = GetFileSize(File.Get(), &SizeHigh);
    if (SizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        FailWithLastError(Path, "cannot be examined");
    const std::uint64_t Size = (std::uint64_t{SizeHigh} << 32) | SizeLow;
    if (Size < FirmwareRegionSize)
        Fail(Path, "holds " + std::to_string(Size) + " bytes, fewer than the " +
                       std::to_string(FirmwareRegionSize) + " of the firmware segment");

    const std::uint64_t Start = Size - FirmwareRegionSize;
    LONG StartHigh = static_cast<LONG>(Start >> 32);
    SetLastError(NO_ERROR);
    if (SetFilePointer(File.Get(), static_cast<LONG>(Start & 0xFFFFFFFFu), &StartHigh, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        FailWithLastError(Path, "cannot be positioned");

    std::string Region(FirmwareRegionSize, '\0');
    std::size_t Done = 0;
    while (Done < Region.size()) {
        DWORD Count = 0;
        if (!ReadFile(File.Get(), Region.data() + Done, static_cast<DWORD>(Region.size() - Done), &Count, nullptr))
            FailWithLastError(Path, "cannot be read");
        if (Count == 0)
            Fail(Path, "ended after " + std::to_string(Done) + " of its last " +
                           std::to_string(FirmwareRegionSize) + " bytes (did it shrink while being read?)");
        Done += Count;
    }
    return Region;
}

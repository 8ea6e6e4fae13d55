/*
 * Reads the last FirmwareRegionSize bytes of a firmware image, which may be a regular file or a
 * block device, and returns them as a string. The file is opened, then held by TFileDescriptor so
 * that it is closed on every path, including the throws. fstat refuses a directory, and a seek to
 * the end gives the size. A pread loop then fills the region from that end backwards. Every
 * failure throws EFirmwareImageError through Fail, naming the path and the reason.
 */
#include "FirmwareImage.h"

#include "Firmware.h"
#include "FirmwareReport.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one open descriptor and closes it when it leaves scope, so each Fail after the open still
// releases it. Copying is deleted so that only one owner closes it.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int Descriptor) : Descriptor(Descriptor) {}
    ~TFileDescriptor() { ::close(Descriptor); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return Descriptor; }

private:
    int Descriptor;
};

[[noreturn]] void Fail(const std::string& Path, const std::string& Problem)
{
    throw EFirmwareImageError("the image file '" + Path + "' " + Problem);
}

[[noreturn]] void FailWithErrno(const std::string& Path, const std::string& Problem, int Error)
{
    Fail(Path, Problem + ": " + std::strerror(Error));
}

}  // namespace

std::string ReadFirmwareImage(const std::string& Path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below because it cannot be positioned. Regular files ignore the flag.
    int Descriptor;
    do
        Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (Descriptor < 0 && errno == EINTR);
    if (Descriptor < 0)
        FailWithErrno(Path, "cannot be opened", errno);
    const TFileDescriptor File(Descriptor);

    struct stat Status {};
    if (::fstat(File.Get(), &Status) != 0)
        FailWithErrno(Path, "cannot be examined", errno);
    if (S_ISDIR(Status.st_mode))
        Fail(Path, "is a directory, not a firmware image");

    // The end found by seeking, not st_size, so a block device holding an
    // image works as well as a regular file.
    const off_t End = ::lseek(File.Get(), 0, SEEK_END);
    if (End < 0)
        FailWithErrno(Path, "cannot be positioned (a regular file or a device is needed)", errno);
    // The size is checked before the subtraction below, so Start is never negative.
    if (End < static_cast<off_t>(FirmwareRegionSize))
        Fail(Path, "holds " + std::to_string(End) + " bytes, fewer than the " +
                       std::to_string(FirmwareRegionSize) + " of the firmware segment");

    std::string Region(FirmwareRegionSize, '\0');
    // With a 65536-byte region and a 1 MiB image, Start = 1048576 - 65536 = 983040.
    const off_t Start = End - static_cast<off_t>(FirmwareRegionSize);
    std::size_t Done = 0;
    while (Done < Region.size()) {
        // pread takes its own offset and does not use the file position. It may return fewer bytes
        // than asked, so the loop resumes at Start + Done until the region is full.
        const ssize_t Count = ::pread(File.Get(), Region.data() + Done, Region.size() - Done,
                                      Start + static_cast<off_t>(Done));
        if (Count < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno(Path, "cannot be read", errno);
        }
        // A zero count means end of file before the region was filled, which the seek earlier said
        // could not happen.
        if (Count == 0)
            Fail(Path, "ended after " + std::to_string(Done) + " of its last " +
                           std::to_string(FirmwareRegionSize) + " bytes (did it shrink while being read?)");
        Done += static_cast<std::size_t>(Count);
    }
    return Region;
}

/*
 * Reads a whole report file through POSIX descriptor calls. It opens the path, retrying on EINTR,
 * rejects a directory and a regular file whose fstat size already passes MaxReportFileSize, then
 * reads 64 KiB at a time to end of file. Every failure leaves through FailReportFile as
 * EReportFileError, system errors with strerror's text, and TFileDescriptor closes the descriptor
 * on each exit, thrown or returned.
 */
#include "ReportFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

[[noreturn]] void FailWithErrno(const std::string& Path, const std::string& Problem, int Error)
{
    FailReportFile(Path, Problem + ": " + std::strerror(Error));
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
    int Descriptor;
    do
        Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (Descriptor < 0 && errno == EINTR);
    if (Descriptor < 0)
        FailWithErrno(Path, "cannot be opened", errno);
    const TFileDescriptor File(Descriptor);

    struct stat Status {};
    if (::fstat(File.Get(), &Status) != 0)
        FailWithErrno(Path, "cannot be examined", errno);
    // Opening a directory read-only succeeds on POSIX, so it is caught here by its mode instead.
    if (S_ISDIR(Status.st_mode))
        FailReportFile(Path, "is a directory, not a report");
    if (S_ISREG(Status.st_mode) && static_cast<std::uint64_t>(Status.st_size) > MaxReportFileSize)
        FailTooLarge(Path, std::to_string(Status.st_size));

    // Read to the end rather than trust st_size: a pipe has none, and a file
    // may grow meanwhile. One byte past the limit tells "too large".
    std::string Content;
    char Buffer[65536];
    for (;;) {
        const ssize_t Count = ::read(File.Get(), Buffer, sizeof Buffer);
        if (Count < 0) {
            if (errno == EINTR)
                continue;
            FailWithErrno(Path, "cannot be read", errno);
        }
        if (Count == 0)
            return Content;
        // Checked before appending, so exactly 16 MiB is accepted and the next byte fails, with no
        // size in the message.
        if (Content.size() + static_cast<std::size_t>(Count) > MaxReportFileSize)
            FailTooLarge(Path, "");
        Content.append(Buffer, static_cast<std::size_t>(Count));
    }
}

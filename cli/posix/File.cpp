// SPDX-License-Identifier: MIT
#include "ReadOnlyFile.h"

#include <cerrno>
#include <cstring>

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

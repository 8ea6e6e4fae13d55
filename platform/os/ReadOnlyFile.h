// SPDX-License-Identifier: MIT
// A file that is read (an image, a report, an event log, a PCR values
// file, a file of securityfs or sysfs), opened by its UTF-8 path on the
// system's own file calls (linux/File.cpp, win32/File.cpp), and the one
// bounded read of a whole file that every reader uses. Each reader words
// its errors around the problems this raises, so that opening, the
// directory check, the limit and the OS's reason are written once per
// system.
#pragma once

#include "Descriptor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// What went wrong, without the file's name: "cannot be opened: <the OS's
// reason>", "is a directory, not a report". The reader that catches it says
// which file, with an error type of its own. SystemError is the system's
// error code where one caused it (POSIX: ENOENT, EACCES, EISDIR; Windows:
// GetLastError's), else 0, so a reader can tell "not there" from "not
// allowed".
class EFileProblem : public std::runtime_error {
public:
    explicit EFileProblem(const std::string& What, int SystemError = 0)
        : std::runtime_error(What), SystemError(SystemError)
    {
    }
    int SystemError;
};

// A file past a read's limit: "holds more than <Limit> bytes". Size is the
// file's size where the system told it before anything was read; none
// where the file only showed itself too large by its bytes (a file of
// securityfs, which gives no size, or one that grew while read).
class EFileTooLarge : public EFileProblem {
public:
    EFileTooLarge(std::uint64_t Limit, std::optional<std::uint64_t> Size)
        : EFileProblem("holds more than " + std::to_string(Limit) + " bytes"), Limit(Limit), Size(Size)
    {
    }
    std::uint64_t Limit;
    std::optional<std::uint64_t> Size;
};

enum class TFileUse {
    Positioned,  // read at an offset: something that cannot be positioned is refused by End
    Regular,     // a regular file only: a FIFO, a device or a socket is refused at once, unopened
};

class TFolder;

class TReadOnlyFile {
public:
    // Opens Path, sharing it with every other program, without waiting (a
    // FIFO with no writer). A directory is refused as "is a directory, not "
    // + Expected; for TFileUse::Regular anything else that is not a regular
    // file as "is a FIFO, not " + Expected (a device, a socket). Throws
    // EFileProblem.
    TReadOnlyFile(const std::string& Path, TFileUse Use, const std::string& Expected);
    // The same for the file Name in Folder, where a link at Name is refused
    // ("is a symbolic link, not " + Expected).
    TReadOnlyFile(const TFolder& Folder, const std::string& Name, TFileUse Use, const std::string& Expected);

    // The size of a file on a disk; none for a pipe, a terminal or a device.
    std::optional<std::uint64_t> DiskSize() const { return Size; }

    // The offset of the end, for a file that can be positioned; throws
    // EFileProblem "cannot be positioned (...)" for one that cannot.
    std::uint64_t End();

    // Positions the file at Offset from its start.
    void Seek(std::uint64_t Offset);

    // Reads up to Count bytes at the current position; 0 at the end.
    std::size_t Read(char* Buffer, std::size_t Count);

    // The rest of the file, at most Limit bytes. A file whose size (the
    // opened file's, as the system gives it at once) is past Limit is
    // refused before a byte is read, whatever it holds (a sparse file of
    // terabytes as fast as a small one); the file is still read to its end
    // rather than trusted by its size, since it may grow meanwhile or give
    // no size at all (securityfs), and refused on the byte past the limit.
    // Throws EFileTooLarge, or EFileProblem when a read fails.
    std::string ReadAll(std::uint64_t Limit);

private:
    TDescriptor File;
    std::optional<std::uint64_t> Size;
};

// The whole regular file at Path, at most Limit bytes: TReadOnlyFile with
// TFileUse::Regular (a FIFO, a device or a socket refused at once, a
// directory as "is a directory, not " + Expected), then ReadAll. Throws
// EFileProblem, EFileTooLarge past the limit.
std::string ReadWholeFile(const std::string& Path, std::uint64_t Limit, const std::string& Expected);

// The same for the file Name in Folder, a link at Name refused.
std::string ReadWholeFile(const TFolder& Folder, const std::string& Name, std::uint64_t Limit,
                          const std::string& Expected);

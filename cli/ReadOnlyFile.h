// SPDX-License-Identifier: MIT
// A file that fwreport-cli reads (an image, a report), opened by its UTF-8
// path, on the platform's own file calls (posix/File.cpp, win32/File.cpp).
// Each reader words its errors around the problems this raises, so that
// opening, the directory check and the OS's reason are written once per
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// What went wrong, without the file's name: "cannot be opened: <the OS's
// reason>", "is a directory, not a report". The reader that catches it says
// which file, with an error type of its own.
class EFileProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

    // The size of a file on a disk; none for a pipe, a terminal or a device.
    std::optional<std::uint64_t> DiskSize() const { return Size; }

    // The offset of the end, for a file that can be positioned; throws
    // EFileProblem "cannot be positioned (...)" for one that cannot.
    std::uint64_t End();

    // Positions the file at Offset from its start.
    void Seek(std::uint64_t Offset);

    // Reads up to Count bytes at the current position; 0 at the end.
    std::size_t Read(char* Buffer, std::size_t Count);

private:
    std::intptr_t Handle;  // the descriptor, or the Windows handle
    std::optional<std::uint64_t> Size;
};

// SPDX-License-Identifier: MIT
// Files that are written whole and replaced in one step (fwreport-cli's
// --output, the watch's baseline and metrics), on the system's own file
// calls (linux/File.cpp, win32/File.cpp). A reader of such a file, or a
// program that scrapes it, sees either its old content or the new, never a
// part; and a write that fails leaves it as it was.
#pragma once

#include "ReadOnlyFile.h"  // EFileProblem

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The permissions a replacement gets: chosen, never the old file's copied
// whole, so that a file another account planted at the name (set-user-ID,
// writable by everyone) hands nothing on. POSIX; on Windows the new file
// has the folder's inherited access list either way.
class TNewFileMode {
public:
    // The replaced file's permission bits without set-user-ID, set-group-ID
    // and sticky, and never writable by others; writable by its group only
    // where the new file keeps that group. Its owner and group are kept:
    // where root cannot give the new file to them (no CAP_CHOWN), the write
    // fails, as a file left to root with another account's bits would be
    // no longer theirs. A new file gets the umask's mode, never writable by
    // others, and is the writer's.
    static constexpr TNewFileMode FromReplaced() { return TNewFileMode(std::nullopt); }
    // Exactly Mode (0644, 0600), whatever was there, and the writer's own.
    static constexpr TNewFileMode Fixed(std::uint32_t Mode) { return TNewFileMode(Mode); }

    std::optional<std::uint32_t> FixedMode;

private:
    constexpr explicit TNewFileMode(std::optional<std::uint32_t> Mode) : FixedMode(Mode) {}
};

// Makes Content the content of the file at Path (UTF-8): its folder opened
// without following a link at the folder's name (TFolder), a new temporary
// file made in it, flushed to the disk, then renamed over the name, so the
// folder must be writable. What is at the name is refused, never followed
// or changed, when it is a symbolic link (whoever wants the file it points
// to written gives that file's path), a file of several names (a hard link:
// its other names would keep the old content, and its owner may be another
// account), a folder, a FIFO or a device. Mode chooses the permissions. On
// failure Path is as it was and no temporary file is left. Throws
// EFileProblem ("cannot be written: <the OS's reason>").
void ReplaceFileContent(const std::string& Path, std::string_view Content,
                        TNewFileMode Mode = TNewFileMode::FromReplaced());

// Folder and Name joined by this system's separator ('/' or '\\'), as its
// users write paths; none is added after one that Folder ends in.
std::string PathInFolder(const std::string& Folder, std::string_view Name);

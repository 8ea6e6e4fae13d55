// SPDX-License-Identifier: MIT
// A folder that fwreport-cli reads and replaces files in, held open
// (posix/File.cpp, win32/File.cpp): found once by its path, without
// following a link at the folder's own name, then used through its handle,
// so that a folder renamed or swapped for another after it was opened and
// checked gets nothing.
#pragma once

#include "ReadOnlyFile.h"  // EFileProblem

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TFolder {
public:
    // Opens the folder at Path (UTF-8). Throws EFileProblem: "is a symbolic
    // link, not a folder" (Windows: a reparse point), "is not a folder",
    // "cannot be opened: <the OS's reason>".
    explicit TFolder(const std::string& Path);
    // None when nothing is at Path; throws as the constructor does otherwise.
    static std::optional<TFolder> OpenIfPresent(const std::string& Path);
    ~TFolder();
    TFolder(TFolder&& Other) noexcept;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;
    TFolder& operator=(TFolder&& Other) noexcept;

    // The path it was opened by, for messages.
    const std::string& Path() const { return FolderPath; }

    // Why someone other than the user running could change what the folder
    // holds: it belongs to another user, or its group or everyone may write
    // in it (POSIX, from the opened folder's owner and mode, whose group
    // bits are an ACL's mask too). None when only this user can. Windows:
    // always none (docs/watch.md says why).
    std::optional<std::string> SharedControl() const;

    enum class TEntry { None, File, Link, Folder, Other };
    // What is at Name in the folder, a link not followed (Windows: a reparse
    // point counts as a link); Other is a FIFO, a device or a socket. Throws
    // EFileProblem when it cannot be told.
    TEntry EntryAt(const std::string& Name) const;

    // Makes Content the content of the file Name in the folder: a temporary
    // file in the folder, flushed to the disk, then renamed over Name, as
    // ReplaceFileContent (WrittenFile.h) says. A link at Name is refused.
    void ReplaceFileContent(const std::string& Name, std::string_view Content) const;

    // The descriptor, or the Windows handle.
    std::intptr_t Native() const { return Handle; }

private:
    TFolder(std::string Path, std::intptr_t Handle) : FolderPath(std::move(Path)), Handle(Handle) {}
    std::string FolderPath;
    std::intptr_t Handle;
};

// Whether the program runs with the rights to write any file (root; on
// Windows never asked, so false).
bool RunningAsAdministrator();

// The name of the user running, as chown takes it (POSIX: the account's
// name, else its number; Windows: empty).
std::string RunningUserName();

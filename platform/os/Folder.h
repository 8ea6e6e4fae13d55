// SPDX-License-Identifier: MIT
// A folder that files are read from and replaced in, held open
// (linux/File.cpp, win32/File.cpp): found once by its path, without
// following a link at the folder's own name, then used through its handle,
// so that a folder renamed or swapped for another after it was opened and
// checked gets nothing.
#pragma once

#include "Descriptor.h"
#include "ReadOnlyFile.h"  // EFileProblem
#include "WrittenFile.h"   // TNewFileMode

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TFolder {
public:
    // Opens the folder at Path (UTF-8). Throws EFileProblem: "is a symbolic
    // link, not a folder" (Windows: a reparse point), "is not a folder",
    // "cannot be opened: <the OS's reason>".
    explicit TFolder(const std::string& Path);
    // None when nothing is at Path; throws as the constructor does otherwise.
    static std::optional<TFolder> OpenIfPresent(const std::string& Path);

    // The folder Name in this one, a link at Name not followed: throws as
    // the constructor does.
    TFolder Folder(const std::string& Name) const;

    // The names of the folder's entries, "." and ".." left out, in the
    // order the system gives them. Throws EFileProblem.
    std::vector<std::string> Names() const;

    // The path it was opened by, for messages.
    const std::string& Path() const { return FolderPath; }

    // Why someone other than the user running could change what the folder
    // holds: it belongs to another user, or its group or everyone may write
    // in it (POSIX, from the opened folder's owner and mode, whose group
    // bits are an ACL's mask too). None when only this user can. Windows:
    // always none (docs/watch.md says why).
    std::optional<std::string> SharedControl() const;

    // The same for the file Name in the folder, a link not followed: why
    // someone other than the user running could change it ("belongs to
    // ...", "may be written by ..."). None when only this user can, or
    // when nothing is there. Throws EFileProblem when it cannot be told.
    std::optional<std::string> SharedControlOf(const std::string& Name) const;

    enum class TEntry { None, File, Link, Folder, Other };
    // What is at Name in the folder, a link not followed (Windows: a reparse
    // point counts as a link); Other is a FIFO, a device or a socket. Throws
    // EFileProblem when it cannot be told.
    TEntry EntryAt(const std::string& Name) const;

    // Makes Content the content of the file Name in the folder: a temporary
    // file in the folder, flushed to the disk, then renamed over Name, as
    // ReplaceFileContent (WrittenFile.h) says, with the permissions Mode
    // chooses. A link or a name with other names (a hard link) is refused.
    void ReplaceFileContent(const std::string& Name, std::string_view Content,
                            TNewFileMode Mode = TNewFileMode::FromReplaced()) const;

    // The descriptor, or the Windows handle.
    TNativeHandle Native() const { return Handle.Native(); }

private:
    TFolder(std::string Path, TDescriptor Handle) : FolderPath(std::move(Path)), Handle(std::move(Handle)) {}
    std::string FolderPath;
    TDescriptor Handle;
};

// Whether the program runs with the rights to write any file (root; on
// Windows never asked, so false).
bool RunningAsAdministrator();

// The name of the user running, as chown takes it (POSIX: the account's
// name, else its number; Windows: empty).
std::string RunningUserName();

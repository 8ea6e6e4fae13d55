// SPDX-License-Identifier: MIT
// Files that fwreport-cli writes (--output, the watch's baseline and
// metrics), on the platform's own file calls (posix/File.cpp,
// win32/File.cpp). A reader of such a file, or a program that scrapes it,
// sees either its old content or the new, never a part; and a run that
// fails leaves it as it was.
#pragma once

#include "Folder.h"
#include "ReadOnlyFile.h"  // EFileProblem

#include <string>
#include <string_view>

// Makes Content the content of the file at Path (UTF-8): its folder opened
// without following a link at the folder's name (TFolder), a new temporary
// file made in it, flushed to the disk, then renamed over the name, so the
// folder must be writable. A link at the name is refused, never followed:
// whoever wants the file it points to written gives that file's path. The
// file keeps the permissions Path has where it exists, or gets those a new
// file gets. On failure Path is as it was and no temporary file is left.
// Throws EFileProblem ("cannot be written: <the OS's reason>").
void ReplaceFileContent(const std::string& Path, std::string_view Content);

// Folder and Name joined by this platform's separator ('/' or '\\'), as its
// users write paths; none is added after one that Folder ends in.
std::string PathInFolder(const std::string& Folder, std::string_view Name);

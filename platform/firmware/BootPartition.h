// SPDX-License-Identifier: MIT
// The EFI system partition that the boot applications were loaded from, as
// the running system mounts it, and the reading of a boot application's
// file on it (or in a folder standing in for it), for the check of
// measured/BootFiles.h.
#pragma once

#include "BootFiles.h"
#include "Folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where the running system mounts its EFI system partition: Linux's
// /boot/efi where it is a mount point (a folder of that name on the root
// file system holds no partition); none where it is not, and on Windows,
// which does not mount it.
std::optional<std::string> MachineEspFolder();

// The file that Names (PartitionPathNames) name under Root, at most Limit
// bytes. Each name is matched as FAT matches it, ASCII letters in either
// case, an entry of exactly that name first; a name that several entries
// match in case alone, a link at any step (it could lead out of Root), and
// anything that is not a regular file at the end are Unreadable. A folder
// or file missing on the way is Missing. Never throws for the file's sake.
TPartitionFile ReadPartitionFile(const TFolder& Root, const std::vector<std::string>& Names, std::uint64_t Limit);

// SPDX-License-Identifier: MIT
// Whether the boot applications that the firmware measured into PCR 4 are
// the files that an EFI system partition holds now: each application's
// file path (from its device path) looked for on the partition, and the
// file's Authenticode digest compared with the event's in every bank of
// the event that this code computes. Pure: the files are handed in by a
// reader of the caller's (the mounted partition, or a folder standing in
// for it); no I/O, no wording.
//
// Only an application whose device path names a file can be looked for.
// A loader that starts the kernel from memory (shim for grub's kernel)
// measures it without a device path, and grub's own file events (PCR 9)
// name a file on grub's device, whose mount is not known here: neither is
// matched.
#pragma once

#include "MeasuredFacts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The largest boot application read from the partition: a kernel is about
// 8 MiB, shim and grub 1 and 4 MiB.
constexpr std::uint64_t MaxBootFileSize = 64u << 20;

// A file path of a device path as names inside the partition:
// "\EFI\BOOT\BOOTX64.EFI" as {"EFI", "BOOT", "BOOTX64.EFI"}. A leading
// backslash and repeated ones are allowed; none when the path could reach
// outside the partition or name something else than a file in it ("." or
// "..", a name with '/', ':' or a control character, no name at all).
std::optional<std::vector<std::string>> PartitionPathNames(const std::string& FilePath);

// What a reader found at a path's names.
struct TPartitionFile {
    enum class TState { Found, Missing, Unreadable };
    TState State = TState::Missing;
    std::string Path;      // Found: the names as the partition spells them, joined by '/'
    std::string Bytes;     // Found: the file's bytes
    std::string Problem;   // Unreadable: why, in the reader's words
};

using TPartitionReader = std::function<TPartitionFile(const std::vector<std::string>& Names)>;

enum class TOnDiskVerdict {
    Same,        // the file's digests equal the event's in every bank compared
    Differs,     // they differ in DiffersIn
    NotPe,       // the file is not a PE image (Why)
    Missing,     // no file at the path
    Unreadable,  // the file is there but cannot be read (Why)
    NoFilePath,  // the event names no file (an image started from memory)
    BadPath,     // the path could leave the partition (Why)
    NoBank,      // the event has no digest of a bank this code computes
};

struct TBootFileCheck {
    std::uint32_t Index = 0;  // the event
    TOnDiskVerdict Verdict = TOnDiskVerdict::NoFilePath;
    std::string Path;  // the file as found on the partition
    // NotPe: what was expected at byte Offset; Unreadable: the reader's problem.
    std::string Why;
    std::uint64_t Offset = 0;
    std::vector<std::uint16_t> Banks;      // the banks compared, in the event's order
    std::vector<std::uint16_t> DiffersIn;  // those whose digests differ
};

struct TBootFiles {
    std::string Partition;  // where it was looked: the mount point or the folder given
    std::vector<TBootFileCheck> Checks;  // one per boot application, in the log's order

    const TBootFileCheck* Find(std::uint32_t Index) const;
};

// The verdict on File's bytes against Event's digests (Same, Differs,
// NotPe or NoBank); Path is left to the caller.
TBootFileCheck CompareBootFile(const TBootEvent& Event, std::span<const std::uint8_t> File);

// Every boot application of Facts checked on the partition that Read reads.
TBootFiles CheckBootFiles(const TMeasuredFacts& Facts, std::string Partition, const TPartitionReader& Read);

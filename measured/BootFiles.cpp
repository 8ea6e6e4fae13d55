// SPDX-License-Identifier: MIT
#include "BootFiles.h"

#include "Authenticode.h"
#include "ByteCursor.h"

#include <algorithm>

// Scans one position past the last byte so the final name ends as if at a backslash. For
// "\EFI\BOOT\BOOTX64.EFI", the empty name before the first backslash is dropped and "BOOTX64.EFI"
// is flushed at the end.
std::optional<std::vector<std::string>> PartitionPathNames(const std::string& FilePath)
{
    std::vector<std::string> Names;
    std::string Name;
    // A name ends at each backslash; empty names (a leading or doubled
    // backslash) say nothing and are dropped.
    for (std::size_t At = 0; At <= FilePath.size(); ++At) {
        if (At < FilePath.size() && FilePath[At] != '\\') {
            const unsigned char Byte = static_cast<unsigned char>(FilePath[At]);
            // '/' would be a separator to the reader's system, ':' a
            // device or a stream, a control character no FAT name.
            if (Byte == '/' || Byte == ':' || Byte < 0x20 || Byte == 0x7F)
                return std::nullopt;
            Name += FilePath[At];
            continue;
        }
        // Only whole names are refused here; ".x" or "..." pass.
        if (Name == "." || Name == "..")
            return std::nullopt;
        if (!Name.empty())
            Names.push_back(std::move(Name));
        Name.clear();
    }
    if (Names.empty())
        return std::nullopt;
    return Names;
}

// Returns the first check with that event index, or null. The pointer is into Checks and stays
// valid only while Checks is unchanged.
const TBootFileCheck* TBootFiles::Find(std::uint32_t Index) const
{
    for (const TBootFileCheck& Check : Checks)
        if (Check.Index == Index)
            return &Check;
    return nullptr;
}

TBootFileCheck CompareBootFile(const TBootEvent& Event, std::span<const std::uint8_t> File)
{
    TBootFileCheck Check;
    Check.Index = Event.Index;
    // Uses the event's own algorithms in its order, so Banks keeps that order and only banks the
    // event logged are computed.
    std::vector<std::uint16_t> Algorithms;
    for (const TEventDigest& Digest : Event.Digests)
        Algorithms.push_back(Digest.Algorithm);
    std::vector<std::pair<std::uint16_t, std::string>> Computed;
    try {
        Computed = AuthenticodeDigestsIn(File, Algorithms);
    } catch (const ENotPeImage& Problem) {
        Check.Verdict = TOnDiskVerdict::NotPe;
        Check.Why = Problem.Expected;
        Check.Offset = Problem.Offset;
        return Check;
    }
    // Reached only for a PE image, since a file that is not one throws before any algorithm is
    // tried.
    if (Computed.empty()) {
        Check.Verdict = TOnDiskVerdict::NoBank;
        return Check;
    }
    for (const auto& Digest : Computed) {
        const std::uint16_t Algorithm = Digest.first;
        Check.Banks.push_back(Algorithm);
        // Computed holds only algorithms of the event's own digests.
        const std::optional<std::string_view> Logged = Event.Digests.Find(Algorithm);
        // A logged digest that cannot be found counts as differing.
        if (!Logged || *Logged != Digest.second)
            Check.DiffersIn.push_back(Algorithm);
    }
    Check.Verdict = Check.DiffersIn.empty() ? TOnDiskVerdict::Same : TOnDiskVerdict::Differs;
    return Check;
}

TBootFiles CheckBootFiles(const TMeasuredFacts& Facts, std::string Partition, const TPartitionReader& Read)
{
    TBootFiles Files;
    Files.Partition = std::move(Partition);
    for (const TBootEvent& Event : Facts.BootChain) {
        if (Event.Kind != TBootEventKind::BootApplication)
            continue;
        TBootFileCheck Check;
        Check.Index = Event.Index;
        // An event without a file path, or with a refused path, gets its verdict without the
        // reader being called.
        if (Event.DevicePath.FilePath.empty()) {
            Check.Verdict = TOnDiskVerdict::NoFilePath;
            Files.Checks.push_back(std::move(Check));
            continue;
        }
        const auto Names = PartitionPathNames(Event.DevicePath.FilePath);
        if (!Names) {
            Check.Verdict = TOnDiskVerdict::BadPath;
            Files.Checks.push_back(std::move(Check));
            continue;
        }
        TPartitionFile File = Read(*Names);
        if (File.State == TPartitionFile::TState::Missing) {
            Check.Verdict = TOnDiskVerdict::Missing;
        } else if (File.State == TPartitionFile::TState::Unreadable) {
            Check.Verdict = TOnDiskVerdict::Unreadable;
            Check.Why = std::move(File.Problem);
        } else {
            // CompareBootFile builds a fresh check and sets Index again, so Path must be assigned
            // after this call.
            Check = CompareBootFile(Event, AsBytes(File.Bytes));
        }
        // Path is taken from the reader in every state, whatever the reader set.
        Check.Path = std::move(File.Path);
        Files.Checks.push_back(std::move(Check));
    }
    return Files;
}

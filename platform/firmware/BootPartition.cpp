// SPDX-License-Identifier: MIT
#include "BootPartition.h"

#include "ReadOnlyFile.h"

#include <optional>

namespace {

char AsciiLower(char Byte)
{
    // Only ASCII letters fold, so a byte outside A to Z must match exactly.
    return Byte >= 'A' && Byte <= 'Z' ? static_cast<char>(Byte - 'A' + 'a') : Byte;
}

bool SameIgnoringCase(const std::string& Left, const std::string& Right)
{
    if (Left.size() != Right.size())
        return false;
    for (std::size_t I = 0; I < Left.size(); ++I)
        if (AsciiLower(Left[I]) != AsciiLower(Right[I]))
            return false;
    return true;
}

// The entry of Folder that Name names: itself where it is there, else the
// one entry that differs from it in case alone. Throws EFileProblem when
// several do; none when no entry matches.
std::optional<std::string> EntryNamed(const TFolder& Folder, const std::string& Name)
{
    std::optional<std::string> Found;
    // Entries that differ from Name in case alone are kept in Found, and a second one is an error;
    // an exact match returns at once.
    for (const std::string& Entry : Folder.Names()) {
        if (Entry == Name)
            return Entry;
        if (!SameIgnoringCase(Entry, Name))
            continue;
        if (Found)
            throw EFileProblem("holds both '" + *Found + "' and '" + Entry + "', which differ in case alone");
        Found = Entry;
    }
    return Found;
}

}  // namespace

TPartitionFile ReadPartitionFile(const TFolder& Root, const std::vector<std::string>& Names, std::uint64_t Limit)
{
    TPartitionFile File;
    // Holds the folder reached so far; until the first step succeeds, Root is searched.
    std::optional<TFolder> Folder;
    try {
        for (std::size_t I = 0; I < Names.size(); ++I) {
            const TFolder& In = Folder ? *Folder : Root;
            const std::optional<std::string> Entry = EntryNamed(In, Names[I]);
            if (!Entry) {
                File.State = TPartitionFile::TState::Missing;
                return File;
            }
            // The path is built from the entries' own spellings, so a reported problem names what
            // is really on disk.
            File.Path += (I == 0 ? "" : "/") + *Entry;
            const TFolder::TEntry Kind = In.EntryAt(*Entry);
            const bool Last = I + 1 == Names.size();
            // Links are refused at every step, the last one too, before anything is followed.
            if (Kind == TFolder::TEntry::Link)
                throw EFileProblem("is a symbolic link, which could lead out of the partition");
            // A file met where a folder is needed makes the whole file Missing, not Unreadable.
            if (!Last) {
                if (Kind != TFolder::TEntry::Folder) {
                    File.State = TPartitionFile::TState::Missing;
                    return File;
                }
                Folder.emplace(In.Folder(*Entry));
                continue;
            }
            // Any EFileProblem from the read, like those from the steps above, is caught below and
            // turned into Unreadable.
            File.Bytes = ReadWholeFile(In, *Entry, Limit, "a boot application");
            File.State = TPartitionFile::TState::Found;
        }
    } catch (const EFileProblem& Problem) {
        // The message starts with the path reached so far, or with Root's path if the first step
        // failed; Bytes are cleared so an Unreadable result never carries partial content.
        File.State = TPartitionFile::TState::Unreadable;
        File.Problem = "'" + (File.Path.empty() ? Root.Path() : File.Path) + "' " + Problem.what();
        File.Bytes.clear();
    }
    return File;
}

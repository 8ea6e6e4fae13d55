// SPDX-License-Identifier: MIT
// Two measured states compared: which watched PCR changed, and why, as far
// as the events of the two logs tell. Pure, no wording.
#pragma once

#include "EventLog.h"
#include "MeasuredFacts.h"
#include "Replay.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// The PCRs a comparison watches unless told otherwise: the firmware's code
// (0), option ROMs and drivers (2), the Secure Boot policy (7). PCR 1 and
// 3-6 change with the boot order and boot loaders.
constexpr std::array<std::uint32_t, 3> DefaultWatchedPcrs = {0, 2, 7};

// One event of the boot chain after the firmware: a boot application of
// PCR 4, a command or kernel command line of PCR 8, a file of PCR 9.
struct TBootChainEvent {
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    // An application's file path (for one loaded without a device path,
    // such as the kernel that grub loads through shim, the file grub read
    // last before it); a command line's or file's text.
    std::string Name;
    std::string Digest;  // in the state's bank, else the first; raw bytes
};

// The boot chain of a log's facts, its digests in Bank.
std::vector<TBootChainEvent> BootChainOf(const TMeasuredFacts& Facts, std::uint16_t Bank);

// What is compared of one boot: the facts of its log and the PCR values of
// one bank, the TPM's where it gave them, else the replay's.
struct TMeasuredState {
    std::uint16_t Bank = 0;
    // The values of Bank: the TPM's, else the replay's. A PCR the replay
    // cannot give (an event lacks Bank's digest) and the TPM does not has
    // none.
    std::map<std::uint32_t, std::string> Pcrs;
    // No bank of the log can be replayed here: Pcrs holds the TPM's values
    // alone (none for a saved log), and Bank is the TPM's.
    bool LogNotReplayed = false;
    // The PCRs whose replay in Bank lacks an event's digest.
    std::vector<std::uint32_t> NotReplayed;
    // For each PCR, every digest (in every bank, with its algorithm) of the
    // events extended into it: what tells two logs apart where no value
    // does.
    std::map<std::uint32_t, std::string> EventDigests;
    TMeasuredFacts Facts;
    std::vector<TBootChainEvent> BootChain;
};

// The state of a log, its replay and (possibly null) the TPM's values, in
// the bank PreferredBank chooses; a log with no bank replayed gives a state
// in the TPM's bank (SHA-256 where it has it), else in the log's first bank
// with no PCR values.
TMeasuredState BuildMeasuredState(const TEventLog& Log, const TLogReplay& Replay, const TTpmPcrValues* Tpm);

enum class TMeasuredChangeKind {
    VersionText,         // Old -> New: the core root of trust's version text
    FirmwareBlobDigest,  // the blob at Base, Length (Name: its description) has a new digest
    FirmwareBlobAdded,
    FirmwareBlobRemoved,
    SecureBoot,          // Old -> New: "on" / "off" / "" (not measured)
    EntriesGained,       // Name (PK, KEK, db, dbx) gained Count entries; OldCount -> NewCount entries
    EntriesLost,         // Name lost Count entries; OldCount -> NewCount
    VariableContents,    // Name's data changed, its entries did not (or cannot be read)
    VariableAdded,
    VariableRemoved,
    DriverAdded,         // Name: the device path (or text) of the image or option ROM; else EventType
    DriverRemoved,
    DriverDigest,        // same path, new digest
    AuthorityAdded,      // Name: the authority's subject, or its variable's name
    AuthorityRemoved,
    BootApplicationAdded,    // Name: the application's path (PCR 4)
    BootApplicationRemoved,
    BootApplicationDigest,   // same path, new digest
    CommandAdded,            // Name: a grub command or kernel command line as logged (PCR 8)
    CommandRemoved,
    FileAdded,               // Name: a file that grub read (PCR 9)
    FileRemoved,
    FileDigest,
    Unexplained,         // the PCR changed, and no event of the two logs tells why
};

struct TMeasuredChange {
    TMeasuredChangeKind Kind = TMeasuredChangeKind::Unexplained;
    std::string Name;
    std::string Old, New;  // texts, or digests (raw bytes) for the digest kinds
    std::uint64_t Base = 0, Length = 0;
    std::uint64_t OldCount = 0, NewCount = 0, Count = 0;
    std::uint32_t EventType = 0;  // a driver's event type, where it has no Name
};

struct TPcrChange {
    std::uint32_t Pcr = 0;
    std::string Old, New;  // the values, raw bytes; empty where a state has none
    // A state has no value of the PCR to compare because its log cannot be
    // replayed in the bank and no TPM value stands in (an empty value
    // otherwise: the log leaves the PCR alone). Where the values are equal,
    // the events' digests differ, so the PCR changed.
    bool NotReplayed = false;
    std::vector<TMeasuredChange> Reasons;
};

struct TMeasuredComparison {
    std::uint16_t Bank = 0;
    bool BankDiffers = false;  // the two states hold different banks: nothing is compared
    // A state's log cannot be replayed in any bank: the TPM's values and
    // the events' digests are what was compared.
    bool LogNotReplayed = false;
    std::vector<TPcrChange> Changes;  // only the watched PCRs that changed, in Watched's order
    bool Changed() const { return BankDiffers || !Changes.empty(); }
};

TMeasuredComparison CompareMeasured(const TMeasuredState& Old, const TMeasuredState& New,
                                    std::span<const std::uint32_t> Watched = DefaultWatchedPcrs);

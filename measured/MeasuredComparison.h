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

// What is compared of one boot: the facts of its log and the PCR values of
// one bank, the TPM's where it gave them, else the replay's.
struct TMeasuredState {
    std::uint16_t Bank = 0;
    std::map<std::uint32_t, std::string> Pcrs;
    TMeasuredFacts Facts;
};

// The state of a log, its replay and (possibly null) the TPM's values, in
// the bank PreferredBank chooses; a log with no bank replayed gives a state
// with no PCR values.
TMeasuredState BuildMeasuredState(const TEventLog& Log, const TLogReplay& Replay, const TTpmPcrValues* Tpm);

enum class TMeasuredChangeKind {
    VersionText,         // Old -> New: the core root of trust's version text
    FirmwareBlobDigest,  // the blob at Base, Length (Name: its description) has a new digest
    FirmwareBlobAdded,
    FirmwareBlobRemoved,
    SecureBoot,          // Old -> New: "on" / "off" / "" (not measured)
    EntryCount,          // Name (PK, KEK, db, dbx) went from OldCount to NewCount entries
    EntriesGained,       // Name gained Count entries (NewCount - those kept)
    EntriesLost,         // Name lost Count entries
    VariableContents,    // Name's data changed, its entries did not (or cannot be read)
    VariableAdded,
    VariableRemoved,
    DriverAdded,         // Name: the device path (or text) of the image or option ROM; else EventType
    DriverRemoved,
    DriverDigest,        // same path, new digest
    AuthorityAdded,      // Name: the authority's subject, or its variable's name
    AuthorityRemoved,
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
    std::vector<TMeasuredChange> Reasons;
};

struct TMeasuredComparison {
    std::uint16_t Bank = 0;
    bool BankDiffers = false;  // the two states hold different banks: nothing is compared
    std::vector<TPcrChange> Changes;  // only the watched PCRs that changed, in Watched's order
    bool Changed() const { return BankDiffers || !Changes.empty(); }
};

TMeasuredComparison CompareMeasured(const TMeasuredState& Old, const TMeasuredState& New,
                                    std::span<const std::uint32_t> Watched = DefaultWatchedPcrs);

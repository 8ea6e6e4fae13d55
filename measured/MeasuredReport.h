// SPDX-License-Identifier: MIT
// Everything fwreport-cli --measured shows, built once from a log's bytes
// and (where there are any) the TPM's PCR values. Pure, no wording.
#pragma once

#include "BootFiles.h"
#include "EventLog.h"
#include "MeasuredComparison.h"
#include "MeasuredFacts.h"
#include "Replay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// PCR 0-7: what the report lists, the firmware's and the boot's PCRs.
constexpr std::uint32_t ShownPcrCount = ShownPcrLimit;

struct TMeasuredPcr {
    std::uint32_t Pcr = 0;
    std::optional<std::string> TpmValue;  // the TPM's, in Bank
    std::string ReplayValue;              // the log's, in Bank; empty when not replayed
    TPcrVerdict Verdict = TPcrVerdict::NoTpmValues;
};

// One bank judged: PCR 0-7 as the TPM gives them and as the log replays
// them. A bank the log does not list replays as the reset value (zeros):
// the log accounts for nothing extended into it.
struct TMeasuredBank {
    std::uint16_t Algorithm = 0;
    bool InLog = false;  // the log's header lists it
    bool InTpm = false;  // the TPM gave values of it
    std::vector<TMeasuredPcr> Pcrs;  // PCR 0-7
};

struct TMeasuredReport {
    std::string Source;  // where the log came from: a path or the system's interface
    TEventLog Log;
    TLogReplay Replay;
    TTpmPcrValues Tpm;   // empty: no TPM values were given
    std::optional<std::uint16_t> Bank;  // the bank shown; none when no bank is replayed
    std::vector<TMeasuredPcr> Pcrs;     // PCR 0-7 in Bank
    // Every bank of the log, in the header's order, then each bank only
    // the TPM gives.
    std::vector<TMeasuredBank> Banks;
    TMeasuredFacts Facts;
    // The boot applications checked against the EFI system partition's
    // files, where one was looked at (BootFiles.h).
    std::optional<TBootFiles> BootFiles;

    // The log as read, which a saved report keeps: the parsed log's own
    // bytes, not a copy.
    const std::string& LogBytes() const { return Log.Bytes(); }
    // Whether a PCR differs from its replay in any bank.
    bool ReplayDiffers() const;
    // The banks in which Pcr differs, in Banks' order.
    std::vector<std::uint16_t> DiffersIn(std::uint32_t Pcr) const;
    const TMeasuredBank* FindBank(std::uint16_t Algorithm) const;
};

// Throws EEventLogError for a log that cannot be read.
TMeasuredReport BuildMeasuredReport(std::string Source, std::string LogBytes, TTpmPcrValues Tpm);

// What a comparison takes of the report: its facts and PCR values, the
// TPM's where it gave any, else the replay's.
TMeasuredState MeasuredStateOf(const TMeasuredReport& Report);

// The number of entries of dbx's signature lists; none where the log does
// not measure dbx or its lists do not add up.
std::optional<std::uint64_t> DbxEntryCount(const TMeasuredFacts& Facts);

// SPDX-License-Identifier: MIT
// The event log replayed: for each bank, each PCR's value as the TPM should
// hold it (PCR = H(PCR || digest), event by event), and the verdict of a
// comparison with the values the TPM itself reports. Pure: no OS, no I/O.
#pragma once

#include "EventLog.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Whether this code computes the algorithm's digest (SHA-1, SHA-256,
// SHA-384, SHA-512); a bank of any other is not replayed.
bool CanReplay(std::uint16_t Algorithm);

// H(Value || Digest) in Algorithm, which CanReplay accepts.
std::string ExtendPcr(std::uint16_t Algorithm, const std::string& Value, const std::string& Digest);

// Algorithm's digest of Bytes, for an algorithm CanReplay accepts.
std::string DigestBytes(std::uint16_t Algorithm, const std::string& Bytes);

struct TPcrReplay {
    std::string Value;            // DigestSize bytes
    std::uint32_t Extensions = 0; // events extended into it
    // An extended event had no digest for this bank, so Value cannot be
    // what the TPM holds.
    bool MissingDigest = false;
};

struct TBankReplay {
    std::uint16_t Algorithm = 0;
    std::uint16_t DigestSize = 0;
    bool Replayed = false;  // false: CanReplay refused it, Pcrs is empty
    // Every PCR an event of the log names (EV_NO_ACTION ones included).
    std::map<std::uint32_t, TPcrReplay> Pcrs;

    // The replayed value of Pcr; a PCR the log leaves alone holds its reset
    // value, zeros.
    std::string ValueOf(std::uint32_t Pcr) const;
};

struct TLogReplay {
    std::vector<TBankReplay> Banks;  // in the header's order
    // From the StartupLocality event: PCR 0 then starts with this locality
    // in its last byte.
    std::optional<std::uint8_t> StartupLocality;

    const TBankReplay* Bank(std::uint16_t Algorithm) const;
};

TLogReplay ReplayEventLog(const TEventLog& Log);

// The PCR values a TPM reports, by bank and index.
struct TTpmPcrValues {
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::string> Values;
    std::optional<int> TpmVersionMajor;  // 1 or 2, where the system says

    const std::string* Find(std::uint16_t Algorithm, std::uint32_t Pcr) const;
    bool HasBank(std::uint16_t Algorithm) const;
};

enum class TPcrVerdict {
    Matches,      // the replay gives the TPM's value
    Differs,      // it does not: the log does not account for what was measured
    NotInTpm,     // the TPM's values were read, but not this bank's PCR
    NoTpmValues,  // no TPM values were given at all (a saved log)
    NotReplayed,  // the log's bank cannot be replayed here, or lacks a digest
};

// PCR 0-7: the PCRs the firmware's log accounts for even when it names
// them in no event.
constexpr std::uint32_t ShownPcrLimit = 8;

// The verdict on one PCR of one bank. Tpm may be null. A PCR above 7 that
// the log never names is not replayed.
TPcrVerdict JudgePcr(const TLogReplay& Replay, const TTpmPcrValues* Tpm, std::uint16_t Algorithm,
                     std::uint32_t Pcr);

// The bank shown first: SHA-256 where both the log and the TPM have it (or
// the log alone when no TPM values are given), else the first bank
// replayed.
std::optional<std::uint16_t> PreferredBank(const TLogReplay& Replay, const TTpmPcrValues* Tpm);

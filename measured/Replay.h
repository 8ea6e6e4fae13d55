// SPDX-License-Identifier: MIT
// The event log replayed: for each bank, each PCR's value as the TPM should
// hold it (PCR = H(PCR || digest), event by event), and the verdict of a
// comparison with the values the TPM itself reports. Pure: no OS, no I/O.
#pragma once

#include "EventLog.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether this code computes the algorithm's digest (SHA-1, SHA-256,
// SHA-384, SHA-512); a bank of any other is not replayed.
bool CanReplay(std::uint16_t Algorithm);

// The size of the algorithm's digests for the banks a TPM can have (SHA-1,
// SHA-256, SHA-384, SHA-512, SM3-256); 0 for any other.
std::size_t DigestSizeOf(std::uint16_t Algorithm);
// The largest of them.
constexpr std::size_t MaxPcrValueSize = 64;

// H(Value || Digest) in Algorithm, which CanReplay accepts.
std::string ExtendPcr(std::uint16_t Algorithm, std::string_view Value, std::string_view Digest);

// Algorithm's digest of Bytes, for an algorithm CanReplay accepts.
std::string DigestBytes(std::uint16_t Algorithm, std::string_view Bytes);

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
    // Every PCR an event of the log names (EV_NO_ACTION ones included), and
    // PCR 0 where a StartupLocality event sets its start.
    std::map<std::uint32_t, TPcrReplay> Pcrs;

    // The replayed value of Pcr; a PCR the log leaves alone holds its reset
    // value, zeros.
    std::string ValueOf(std::uint32_t Pcr) const;
    // Whether an event of the log names Pcr.
    bool Names(std::uint32_t Pcr) const { return Pcrs.count(Pcr) != 0; }
};

// PCR 0-15, the static root of trust's: every bank's replay gives them, the
// ones the log never names at their reset value. PCR 16-23 (debug, the
// dynamic root of trust, the application's) are replayed where the log
// names them.
constexpr std::uint32_t StaticPcrCount = 16;

struct TLogReplay {
    std::vector<TBankReplay> Banks;  // in the header's order
    // From the StartupLocality event: PCR 0 then starts with this locality
    // in its last byte.
    std::optional<std::uint8_t> StartupLocality;

    // The bank of Algorithm, or nullptr; O(log n) in the number of banks
    // (a replay put together by hand, without ReplayEventLog, is searched
    // through).
    const TBankReplay* Bank(std::uint16_t Algorithm) const;

    // Positions in Banks, ordered by algorithm; ReplayEventLog fills it.
    std::vector<std::uint32_t> ByAlgorithm;
};

// Cost: linear in the log's size, whatever number of banks it lists.
TLogReplay ReplayEventLog(const TEventLog& Log);

// The PCR values a TPM reports, by bank and index.
struct TTpmPcrValues {
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::string> Values;
    std::optional<int> TpmVersionMajor;  // 1 or 2, where the system says

    const std::string* Find(std::uint16_t Algorithm, std::uint32_t Pcr) const;
    bool HasBank(std::uint16_t Algorithm) const;
};

// One PCR of one bank.
struct TBankPcr {
    std::uint16_t Algorithm = 0;
    std::uint32_t Pcr = 0;
    friend bool operator==(const TBankPcr&, const TBankPcr&) = default;
    friend auto operator<=>(const TBankPcr&, const TBankPcr&) = default;
};

// Every (bank, PCR) there is to judge, ordered by bank then PCR, each once:
// PCR 0-15 of each bank the log replays and every other PCR its events
// name, and each PCR the TPM gives (Tpm may be null). Banks that only one
// side has are in it: JudgePcr says NotReplayed or NotInTpm there. A bank
// the log lists but cannot replay, and the TPM lacks, has nothing to judge
// (Replay.Banks still names it), so a header listing thousands of such
// banks adds nothing here.
std::vector<TBankPcr> PcrsToJudge(const TLogReplay& Replay, const TTpmPcrValues* Tpm);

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
// the log never names is not replayed: it belongs to others (the kernel's
// IMA in 10, a boot loader's stub in 11), whose events are not in this log.
TPcrVerdict JudgePcr(const TLogReplay& Replay, const TTpmPcrValues* Tpm, std::uint16_t Algorithm,
                     std::uint32_t Pcr);

// The bank shown first: SHA-256 where both the log and the TPM have it (or
// the log alone when no TPM values are given), else the first bank
// replayed.
std::optional<std::uint16_t> PreferredBank(const TLogReplay& Replay, const TTpmPcrValues* Tpm);

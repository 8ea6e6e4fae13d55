// SPDX-License-Identifier: MIT
// The TCG event log, as the firmware leaves it for the operating system:
// the TPM 2.0 crypto-agile form (a first event in the old form holding the
// "Spec ID Event03" header, then events with one digest per bank) and the
// TPM 1.2 form (SHA-1 events only).
// Pure byte logic: the parser reads one span through one cursor, checks
// every size and count against the bytes left before it uses or allocates
// anything, and throws EEventLogError on the first fault. Its cost is
// linear in the log's size whatever the log claims: a bank is found by its
// algorithm in constant time, however many the header lists. Its memory is
// the log's bytes, kept once, and a small fixed record per event: the
// events' data and digests are views into those bytes.
#pragma once

#include "ByteCursor.h"
#include "TpmBanks.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The event types this code reads, from the PC Client firmware profile.
namespace TcgEvent {
constexpr std::uint32_t PostCode = 0x00000001;
constexpr std::uint32_t NoAction = 0x00000003;
constexpr std::uint32_t Separator = 0x00000004;
constexpr std::uint32_t Action = 0x00000005;
constexpr std::uint32_t EventTag = 0x00000006;
constexpr std::uint32_t CrtmContents = 0x00000007;
constexpr std::uint32_t CrtmVersion = 0x00000008;
constexpr std::uint32_t CpuMicrocode = 0x00000009;
constexpr std::uint32_t PlatformConfigFlags = 0x0000000A;
constexpr std::uint32_t TableOfDevices = 0x0000000B;
constexpr std::uint32_t CompactHash = 0x0000000C;
constexpr std::uint32_t Ipl = 0x0000000D;
constexpr std::uint32_t IplPartitionData = 0x0000000E;
constexpr std::uint32_t NonhostCode = 0x0000000F;
constexpr std::uint32_t NonhostConfig = 0x00000010;
constexpr std::uint32_t NonhostInfo = 0x00000011;
constexpr std::uint32_t OmitBootDeviceEvents = 0x00000012;
constexpr std::uint32_t PostCode2 = 0x00000013;
constexpr std::uint32_t EfiVariableDriverConfig = 0x80000001;
constexpr std::uint32_t EfiVariableBoot = 0x80000002;
constexpr std::uint32_t EfiBootServicesApplication = 0x80000003;
constexpr std::uint32_t EfiBootServicesDriver = 0x80000004;
constexpr std::uint32_t EfiRuntimeServicesDriver = 0x80000005;
constexpr std::uint32_t EfiGptEvent = 0x80000006;
constexpr std::uint32_t EfiAction = 0x80000007;
constexpr std::uint32_t EfiPlatformFirmwareBlob = 0x80000008;
constexpr std::uint32_t EfiHandoffTables = 0x80000009;
constexpr std::uint32_t EfiPlatformFirmwareBlob2 = 0x8000000A;
constexpr std::uint32_t EfiHandoffTables2 = 0x8000000B;
constexpr std::uint32_t EfiVariableBoot2 = 0x8000000C;
constexpr std::uint32_t EfiGpt2Event = 0x8000000D;
constexpr std::uint32_t EfiHcrtmEvent = 0x80000010;
constexpr std::uint32_t EfiVariableAuthority = 0x800000E0;
constexpr std::uint32_t EfiSpdmFirmwareBlob = 0x800000E1;
constexpr std::uint32_t EfiSpdmFirmwareConfig = 0x800000E2;
}  // namespace TcgEvent


// Every TPM has PCRs 0-23.
constexpr std::uint32_t TpmPcrCount = 24;

enum class TEventLogFormat { Sha1, CryptoAgile };

// One bank the header lists, with the size of its digests.
struct TLogAlgorithm {
    std::uint16_t Algorithm = 0;
    std::uint16_t DigestSize = 0;
};

// The bytes of a parsed log and the digest size of each bank it lists,
// kept once and shared by the log, its copies, its events and whatever is
// taken from them: an event's data and digests are views into Bytes, which
// live as long as anything that views them.
struct TLogStore {
    std::string Bytes;
    std::vector<TLogAlgorithm> ByAlgorithm;  // the header's banks, sorted by algorithm

    // The size of Algorithm's digests in this log; 0 when no bank is of it.
    std::uint16_t DigestSize(std::uint16_t Algorithm) const;
};

struct TEventDigest {
    std::uint16_t Algorithm = 0;
    std::string_view Digest;  // DigestSize bytes of the log
};

// One event's digests in the log's order, read in place from the log's
// bytes (each an algorithm and the digest its bank sizes), which it keeps
// alive: a copy costs no allocation, however many digests there are.
class TEventDigests {
public:
    class TIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TEventDigest;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TEventDigest;

        TIterator() = default;
        TEventDigest operator*() const;
        TIterator& operator++();
        TIterator operator++(int)
        {
            TIterator Before = *this;
            ++*this;
            return Before;
        }
        bool operator==(const TIterator& Other) const { return Left == Other.Left; }

    private:
        friend class TEventDigests;
        TIterator(const TLogStore* Store, std::size_t At, std::uint32_t Left, bool Sha1Form)
            : Store(Store), At(At), Left(Left), Sha1Form(Sha1Form)
        {
        }
        const TLogStore* Store = nullptr;
        std::size_t At = 0;      // of the current digest's algorithm (of the digest in the SHA-1 form)
        std::uint32_t Left = 0;  // digests from the current one to the end
        bool Sha1Form = false;
    };

    TEventDigests() = default;
    // Count digests from byte At of Store's bytes, which the parser checked;
    // in the SHA-1 form (a log's first event, every event of a SHA-1 log)
    // one SHA-1 digest without its algorithm.
    TEventDigests(std::shared_ptr<const TLogStore> Store, std::uint32_t At, std::uint32_t Count, bool Sha1Form)
        : Store(std::move(Store)), At(At), Count(Count), Sha1Form(Sha1Form)
    {
    }

    TIterator begin() const { return {Store.get(), At, Count, Sha1Form != 0}; }
    TIterator end() const { return {Store.get(), 0, 0, false}; }
    std::size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    TEventDigest front() const { return *begin(); }
    // The digest at Position, counted through the ones before it; throws
    // std::out_of_range past the last.
    TEventDigest at(std::size_t Position) const;
    // The digest of Algorithm, or none when the event has none.
    std::optional<std::string_view> Find(std::uint16_t Algorithm) const;

private:
    std::shared_ptr<const TLogStore> Store;
    std::uint32_t At = 0;
    // A count is at most the header's 65,535 banks: the form shares its word.
    std::uint32_t Count : 31 = 0;
    std::uint32_t Sha1Form : 1 = 0;
};

struct TLogEvent {
    std::uint32_t Index = 0;   // 0 for the first event of the log
    std::uint64_t Offset = 0;  // of its first byte in the log
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    TEventDigests Digests;  // in the log's order
    // The event's own bytes, in the log's bytes that Digests keeps alive.
    std::string_view Data;

    // The digest of Algorithm, or none when the event has none.
    std::optional<std::string_view> DigestOf(std::uint16_t Algorithm) const { return Digests.Find(Algorithm); }
};

struct TEventLog {
    TEventLogFormat Format = TEventLogFormat::Sha1;
    // The crypto-agile header's fields; for a SHA-1 log one SHA-1 bank and
    // zeros.
    std::vector<TLogAlgorithm> Algorithms;
    std::uint8_t SpecVersionMajor = 0;
    std::uint8_t SpecVersionMinor = 0;
    std::uint8_t SpecErrata = 0;
    std::uint8_t UintnSize = 0;
    std::uint32_t PlatformClass = 0;
    // Every event, the header's included (index 0 of a crypto-agile log).
    std::vector<TLogEvent> Events;
    // Zero bytes after the last event that a fixed-size log area leaves
    // (crypto-agile logs only, 12 bytes or more).
    std::uint64_t TrailingZeroBytes = 0;
    // The bytes the events view, shared with every copy.
    std::shared_ptr<const TLogStore> Store;

    // The log as it was read.
    const std::string& Bytes() const;
};

// A log that cannot be read. Offset is the byte where the fault was found,
// EventIndex the event being read there (none for the log as a whole), and
// Expected what was expected there, such as "an event size of 4 bytes, but
// only 1 are left". NotAnEventLog: the bytes do not begin as any TCG event
// log does (a firmware image, random bytes), so nothing after was read.
class EEventLogError : public EParseError {
public:
    EEventLogError(std::uint64_t Offset, std::optional<std::uint32_t> EventIndex, const std::string& Expected,
                   bool NotAnEventLog = false);
    std::optional<std::uint32_t> EventIndex;
    bool NotAnEventLog = false;
};

// Throws EEventLogError; an empty log is an error too. The first event
// tells a log from other bytes: it names a PCR from 0 to 23 and an event
// type the firmware profile uses.
// The string form keeps Bytes itself (moved in, not copied).
TEventLog ParseEventLog(std::span<const std::uint8_t> Bytes);
TEventLog ParseEventLog(std::string Bytes);

// The largest log the parser accepts: bigger than any firmware's log area,
// small enough that a file or device claiming more is refused before it is
// read whole.
constexpr std::uint64_t MaxEventLogSize = 64u << 20;

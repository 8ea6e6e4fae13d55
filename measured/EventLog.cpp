// SPDX-License-Identifier: MIT
#include "EventLog.h"

#include "ByteCursor.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t Sha1Size = 20;
constexpr char SpecIdSignature[] = "Spec ID Event03";  // 16 bytes with its NUL

std::string HexWord(std::uint32_t Value, int Digits)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Text = "0x";
    for (int Shift = 4 * (Digits - 1); Shift >= 0; Shift -= 4)
        Text.push_back(Hex[(Value >> Shift) & 15]);
    return Text;
}

// The parser's state: the cursor, and the event being read for messages.
class TLogReader {
public:
    explicit TLogReader(std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset = 0) : Cursor(Bytes, BaseOffset) {}

    [[noreturn]] void Fail(const std::string& Expected) const
    {
        throw EEventLogError(Cursor.Offset(), EventIndex, Expected);
    }

    // Count more bytes, which What needs, or the error.
    void Need(std::uint64_t Count, const char* What) const
    {
        if (!Cursor.Has(Count))
            Fail(std::string(What) + " of " + std::to_string(Count) + " bytes, but only " +
                 std::to_string(Cursor.Left()) + " are left");
    }
    std::uint32_t U32(const char* What)
    {
        Need(4, What);
        return Cursor.U32();
    }
    std::uint16_t U16(const char* What)
    {
        Need(2, What);
        return Cursor.U16();
    }
    std::uint8_t U8(const char* What)
    {
        Need(1, What);
        return Cursor.U8();
    }
    std::string Bytes(std::uint64_t Count, const char* What)
    {
        Need(Count, What);
        return Cursor.TakeString(Count);
    }

    [[noreturn]] void FailAt(std::uint64_t Offset, const std::string& Expected) const
    {
        throw EEventLogError(Offset, EventIndex, Expected);
    }

    // EventSize and the data it announces; a fault is told at the size.
    std::string EventData()
    {
        const std::uint64_t At = Cursor.Offset();
        const std::uint32_t Size = U32("an event size");
        if (!Cursor.Has(Size))
            FailAt(At, "event data of at most " + std::to_string(Cursor.Left()) + " bytes, but the event claims " +
                 std::to_string(Size));
        return Cursor.TakeString(Size);
    }

    TByteCursor Cursor;
    std::optional<std::uint32_t> EventIndex;
};

// TCG_PCR_EVENT: the form of every event of a SHA-1 log and of the first
// event of a crypto-agile one.
TLogEvent ReadSha1Event(TLogReader& Reader)
{
    TLogEvent Event;
    Event.Offset = Reader.Cursor.Offset();
    Event.Pcr = Reader.U32("a PCR index");
    Event.Type = Reader.U32("an event type");
    Event.Digests.push_back({TpmAlgorithm::Sha1, Reader.Bytes(Sha1Size, "a SHA-1 digest")});
    Event.Data = Reader.EventData();
    return Event;
}

// TCG_PCR_EVENT2, its digests sized by the header's list.
TLogEvent ReadAgileEvent(TLogReader& Reader, const std::vector<TLogAlgorithm>& Algorithms)
{
    TLogEvent Event;
    Event.Offset = Reader.Cursor.Offset();
    Event.Pcr = Reader.U32("a PCR index");
    Event.Type = Reader.U32("an event type");
    const std::uint64_t At = Reader.Cursor.Offset();
    const std::uint32_t Count = Reader.U32("a digest count");
    // Each bank at most once, so the list bounds the count before anything
    // is reserved; an event extends at least one bank.
    if (Count == 0 || Count > Algorithms.size())
        Reader.FailAt(At, "between 1 and " + std::to_string(Algorithms.size()) +
                              " digests (the banks of the header), but the event claims " + std::to_string(Count));
    Event.Digests.reserve(Count);
    for (std::uint32_t I = 0; I < Count; ++I) {
        const std::uint64_t Start = Reader.Cursor.Offset();
        const std::uint16_t Algorithm = Reader.U16("a digest's algorithm");
        const auto Bank = std::find_if(Algorithms.begin(), Algorithms.end(),
                                       [&](const TLogAlgorithm& Listed) { return Listed.Algorithm == Algorithm; });
        if (Bank == Algorithms.end())
            throw EEventLogError(Start, Reader.EventIndex,
                                 "a digest of a bank the header lists, but algorithm " + HexWord(Algorithm, 4) +
                                     " is not among them");
        if (Event.DigestOf(Algorithm))
            throw EEventLogError(Start, Reader.EventIndex,
                                 "one digest per bank, but " + AlgorithmName(Algorithm) + " comes twice");
        Event.Digests.push_back({Algorithm, Reader.Bytes(Bank->DigestSize, "a digest")});
    }
    Event.Data = Reader.EventData();
    return Event;
}

bool IsSpecIdEvent(const TLogEvent& Event)
{
    return Event.Type == TcgEvent::NoAction && Event.Data.size() >= sizeof SpecIdSignature &&
           std::memcmp(Event.Data.data(), SpecIdSignature, sizeof SpecIdSignature) == 0;
}

// TCG_EfiSpecIdEvent, the header of a crypto-agile log, read from the first
// event's data.
void ReadSpecId(TEventLog& Log, const TLogEvent& First)
{
    // Offsets in messages count from the start of the log: the data follows
    // the index, type, digest and size (32 bytes).
    TLogReader Header(std::span(reinterpret_cast<const std::uint8_t*>(First.Data.data()), First.Data.size()),
                      First.Offset + 32);
    Header.EventIndex = 0;
    Header.Bytes(sizeof SpecIdSignature, "the header's signature");
    Log.PlatformClass = Header.U32("the header's platform class");
    Log.SpecVersionMinor = Header.U8("the header's version");
    Log.SpecVersionMajor = Header.U8("the header's version");
    Log.SpecErrata = Header.U8("the header's errata");
    Log.UintnSize = Header.U8("the header's UINTN size");
    const std::uint64_t CountAt = Header.Cursor.Offset();
    const std::uint32_t Count = Header.U32("the header's number of algorithms");
    if (Count == 0 || Count > Header.Cursor.Left() / 4)
        Header.FailAt(CountAt, "between 1 and " + std::to_string(Header.Cursor.Left() / 4) +
                    " algorithms in the header, but it claims " + std::to_string(Count));
    for (std::uint32_t I = 0; I < Count; ++I) {
        const std::uint64_t At = Header.Cursor.Offset();
        TLogAlgorithm Algorithm;
        Algorithm.Algorithm = Header.U16("an algorithm");
        Algorithm.DigestSize = Header.U16("a digest size");
        if (Algorithm.DigestSize == 0)
            Header.FailAt(At, "a digest size above 0 for algorithm " + HexWord(Algorithm.Algorithm, 4));
        for (const TLogAlgorithm& Earlier : Log.Algorithms)
            if (Earlier.Algorithm == Algorithm.Algorithm)
                Header.FailAt(At, "each algorithm once in the header, but " + HexWord(Algorithm.Algorithm, 4) + " comes twice");
        Log.Algorithms.push_back(Algorithm);
    }
    const std::uint8_t VendorSize = Header.U8("the header's vendor information size");
    Header.Bytes(VendorSize, "the header's vendor information");
}

bool AllZero(std::span<const std::uint8_t> Bytes)
{
    return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t Byte) { return Byte == 0; });
}

}  // namespace

EEventLogError::EEventLogError(std::uint64_t Offset, std::optional<std::uint32_t> EventIndex,
                               const std::string& Expected)
    : std::runtime_error((EventIndex ? "event " + std::to_string(*EventIndex) + " at offset " : "offset ") +
                         std::to_string(Offset) + ": expected " + Expected),
      Offset(Offset), EventIndex(EventIndex), Expected(Expected)
{
}

const std::string* TLogEvent::DigestOf(std::uint16_t Algorithm) const
{
    for (const TEventDigest& Digest : Digests)
        if (Digest.Algorithm == Algorithm)
            return &Digest.Digest;
    return nullptr;
}

TEventLog ParseEventLog(std::span<const std::uint8_t> Bytes)
{
    TLogReader Reader(Bytes);
    if (Bytes.empty())
        Reader.Fail("at least one event, but the log is empty");
    if (Bytes.size() > MaxEventLogSize)
        Reader.Fail("a log of at most " + std::to_string(MaxEventLogSize) + " bytes, but it has " +
                    std::to_string(Bytes.size()));

    TEventLog Log;
    Reader.EventIndex = 0;
    TLogEvent First = ReadSha1Event(Reader);
    if (IsSpecIdEvent(First)) {
        Log.Format = TEventLogFormat::CryptoAgile;
        ReadSpecId(Log, First);
    } else {
        Log.Format = TEventLogFormat::Sha1;
        Log.Algorithms.push_back({TpmAlgorithm::Sha1, Sha1Size});
    }
    Log.Events.push_back(std::move(First));

    while (!Reader.Cursor.AtEnd()) {
        // A log area of fixed size ends in zeros. An agile event never
        // begins with 12 zero bytes (its digest count is at least 1), so a
        // zero tail that long is padding; a shorter one, or any in a SHA-1
        // log, is read as an event and refused if it is cut.
        if (Log.Format == TEventLogFormat::CryptoAgile && Reader.Cursor.Left() >= 12 &&
            AllZero(Reader.Cursor.Rest())) {
            Log.TrailingZeroBytes = Reader.Cursor.Left();
            break;
        }
        Reader.EventIndex = static_cast<std::uint32_t>(Log.Events.size());
        Log.Events.push_back(Log.Format == TEventLogFormat::CryptoAgile ? ReadAgileEvent(Reader, Log.Algorithms)
                                                                        : ReadSha1Event(Reader));
        Log.Events.back().Index = *Reader.EventIndex;
    }
    return Log;
}

TEventLog ParseEventLog(const std::string& Bytes)
{
    return ParseEventLog(std::span(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
}

std::string AlgorithmName(std::uint16_t Algorithm)
{
    switch (Algorithm) {
    case TpmAlgorithm::Sha1:
        return "sha1";
    case TpmAlgorithm::Sha256:
        return "sha256";
    case TpmAlgorithm::Sha384:
        return "sha384";
    case TpmAlgorithm::Sha512:
        return "sha512";
    case TpmAlgorithm::Sm3_256:
        return "sm3_256";
    default:
        return {};
    }
}


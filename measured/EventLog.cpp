// SPDX-License-Identifier: MIT
#include "EventLog.h"

#include "ByteCursor.h"
#include "Hex.h"

#include <algorithm>
#include <cstring>

namespace {

// TCG_PCR_EVENT's fixed part: PCR index, event type, SHA-1 digest, event
// size.
constexpr std::size_t Sha1DigestSize = 20;
constexpr std::size_t Sha1EventHeaderSize = FieldSize::U32 + FieldSize::U32 + Sha1DigestSize + FieldSize::U32;
// TCG_PCR_EVENT2 up to its digests: PCR index, event type, digest count.
constexpr std::size_t AgileEventHeaderSize = FieldSize::U32 + FieldSize::U32 + FieldSize::U32;
// TPMT_HA's algorithm field, before each digest of an agile event.
constexpr std::size_t DigestAlgorithmSize = FieldSize::U16;
// TCG_EfiSpecIdEventAlgorithmSize: an algorithm and its digest size.
constexpr std::size_t SpecIdAlgorithmSize = FieldSize::U16 + FieldSize::U16;
constexpr char SpecIdSignature[] = "Spec ID Event03";  // 16 bytes with its NUL
// A TPM_ALG_ID is 16 bits: a table of them all is the bank lookup.
constexpr std::size_t AlgorithmIdCount = 1u << 16;
constexpr std::uint32_t NoBank = 0xFFFFFFFFu;

// The event types of the PC Client firmware profile that a log can begin
// with: every one it defines but the reserved EV_PREBOOT_CERT and
// EV_UNUSED, which no firmware writes.
bool BeginsALog(std::uint32_t Type)
{
    return (Type >= TcgEvent::PostCode && Type <= TcgEvent::PostCode2 && Type != 0x00000002) ||
           (Type >= TcgEvent::EfiVariableDriverConfig && Type <= TcgEvent::EfiGpt2Event) ||
           Type == TcgEvent::EfiHcrtmEvent ||
           (Type >= TcgEvent::EfiVariableAuthority && Type <= TcgEvent::EfiSpdmFirmwareConfig);
}

bool AllZero(std::span<const std::uint8_t> Bytes)
{
    return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t Byte) { return Byte == 0; });
}

// The banks a crypto-agile header lists, found by algorithm in constant
// time whatever their number, and a mark per bank for the digests of the
// event being read.
class TBankTable {
public:
    TBankTable() : Slots(AlgorithmIdCount, NoBank) {}

    // False when Algorithm is listed already.
    bool Add(const TLogAlgorithm& Algorithm)
    {
        if (Slots[Algorithm.Algorithm] != NoBank)
            return false;
        Slots[Algorithm.Algorithm] = static_cast<std::uint32_t>(Sizes.size());
        Sizes.push_back(Algorithm.DigestSize);
        Marks.push_back(0);
        return true;
    }
    std::size_t Count() const { return Sizes.size(); }
    std::uint32_t SlotOf(std::uint16_t Algorithm) const { return Slots[Algorithm]; }
    std::uint16_t DigestSize(std::uint32_t Slot) const { return Sizes[Slot]; }
    // Marks Slot for Event; false when it was marked for Event already.
    bool Mark(std::uint32_t Slot, std::uint32_t Event)
    {
        if (Marks[Slot] == Event + 1)
            return false;
        Marks[Slot] = Event + 1;
        return true;
    }

private:
    std::vector<std::uint32_t> Slots;  // by algorithm: its index in Sizes, or NoBank
    std::vector<std::uint16_t> Sizes;
    std::vector<std::uint32_t> Marks;  // by slot: 1 + the last event that named it
};

// The parser: one cursor over the log, the event being read, and where it
// stands. Every fault is an EParseError from the cursor, turned into an
// EEventLogError once, by ParseEventLog.
class TLogParser {
public:
    // Store's bytes are final: the events view them in place.
    explicit TLogParser(std::shared_ptr<TLogStore> Store)
        : Store(Store),
          Cursor(std::span(reinterpret_cast<const std::uint8_t*>(Store->Bytes.data()), Store->Bytes.size()))
    {
    }

    TEventLog Parse()
    {
        TEventLog Log;
        EventIndex = 0;
        Identifying = true;
        TLogEvent First = ReadSha1Event();
        if (IsSpecIdEvent(First)) {
            Log.Format = TEventLogFormat::CryptoAgile;
            ReadSpecId(Log, First);
        } else {
            Log.Format = TEventLogFormat::Sha1;
            Log.Algorithms.push_back({TpmAlgorithm::Sha1, Sha1DigestSize});
        }
        Store->ByAlgorithm = Log.Algorithms;
        std::sort(Store->ByAlgorithm.begin(), Store->ByAlgorithm.end(),
                  [](const TLogAlgorithm& Left, const TLogAlgorithm& Right) { return Left.Algorithm < Right.Algorithm; });
        // The events are many and small in a hostile log: reserved once, at
        // their number, the vector never holds twice what it needs.
        Log.Events.reserve(CountEvents(Log.Format));
        Log.Events.push_back(std::move(First));

        while (!Cursor.AtEnd()) {
            // A log area of fixed size ends in zeros. An agile event never
            // begins with 12 zero bytes (its digest count is at least 1), so
            // a zero tail that long is padding; a shorter one, or any in a
            // SHA-1 log, is read as an event and refused if it is cut.
            if (Log.Format == TEventLogFormat::CryptoAgile && Cursor.Left() >= AgileEventHeaderSize &&
                AllZero(Cursor.Rest())) {
                Log.TrailingZeroBytes = Cursor.Left();
                break;
            }
            EventIndex = static_cast<std::uint32_t>(Log.Events.size());
            Log.Events.push_back(Log.Format == TEventLogFormat::CryptoAgile ? ReadAgileEvent() : ReadSha1Event());
            Log.Events.back().Index = *EventIndex;
        }
        Log.Store = std::move(Store);
        return Log;
    }

    std::shared_ptr<TLogStore> Store;
    TByteCursor Cursor;
    std::optional<std::uint32_t> EventIndex;
    // Still reading the first event's PCR and type, which tell a log from
    // other bytes.
    bool Identifying = false;

private:
    // The events after the cursor, counted without reading them: a guess
    // that stops where an event does not add up, which the parse then
    // refuses.
    std::size_t CountEvents(TEventLogFormat Format) const
    {
        const std::size_t Size = Store->Bytes.size();
        const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Store->Bytes.data());
        const auto Load = [&](std::size_t At, int Width) {
            std::uint32_t Value = 0;
            for (int I = Width - 1; I >= 0; --I)
                Value = (Value << 8) | Bytes[At + I];
            return Value;
        };
        std::size_t At = Cursor.Offset(), Count = 1;
        while (Size - At >= AgileEventHeaderSize) {
            if (Format == TEventLogFormat::Sha1) {
                if (Size - At < Sha1EventHeaderSize)
                    break;
                At += Sha1EventHeaderSize;
            } else {
                std::uint32_t Digests = Load(At + 8, 4);
                if (Digests == 0)  // padding, or a fault
                    break;
                At += AgileEventHeaderSize;
                for (; Digests > 0 && Size - At >= DigestAlgorithmSize; --Digests) {
                    const std::uint16_t DigestSize = Store->DigestSize(static_cast<std::uint16_t>(Load(At, 2)));
                    if (DigestSize == 0 || Size - At - DigestAlgorithmSize < DigestSize)
                        break;
                    At += DigestAlgorithmSize + DigestSize;
                }
                if (Digests > 0 || Size - At < FieldSize::U32)
                    break;
                At += FieldSize::U32;
            }
            const std::uint32_t DataSize = Load(At - FieldSize::U32, 4);
            if (Size - At < DataSize)
                break;
            At += DataSize;
            ++Count;
        }
        return Count;
    }

    // EventSize and the data it announces; a fault is told at the size.
    std::string_view EventData()
    {
        const std::uint64_t At = Cursor.Offset();
        const std::uint32_t Size = Cursor.U32("an event size");
        if (!Cursor.Has(Size))
            Cursor.FailAt(At, "event data of at most " + std::to_string(Cursor.Left()) +
                                  " bytes, but the event claims " + std::to_string(Size));
        return Cursor.TakeView(Size, "event data");
    }

    // TCG_PCR_EVENT: the form of every event of a SHA-1 log and of the
    // first event of a crypto-agile one.
    TLogEvent ReadSha1Event()
    {
        TLogEvent Event;
        Event.Offset = Cursor.Offset();
        // Bytes too short to name a PCR and a type are no log at all, and
        // are told so at their first byte, not where the type was cut.
        if (Identifying && !Cursor.Has(2 * sizeof(std::uint32_t)))
            Cursor.FailAt(Event.Offset, "a first event's PCR index and event type of 8 bytes, but only " +
                                            std::to_string(Cursor.Left()) + " are left");
        Event.Pcr = Cursor.U32("a PCR index");
        Event.Type = Cursor.U32("an event type");
        if (Identifying) {
            if (Event.Pcr >= TpmPcrCount || !BeginsALog(Event.Type))
                Cursor.FailAt(Event.Offset, "a first event with a PCR from 0 to " + std::to_string(TpmPcrCount - 1) +
                                                " and an event type the firmware profile uses, but it names PCR " +
                                                std::to_string(Event.Pcr) + " and type " + FormatPrefixedHex(Event.Type, 8));
            Identifying = false;
        }
        Event.Digests = TEventDigests(Store, static_cast<std::uint32_t>(Cursor.Offset()), 1, true);
        Cursor.Skip(Sha1DigestSize, "a SHA-1 digest");
        Event.Data = EventData();
        return Event;
    }

    // TCG_PCR_EVENT2, its digests sized by the header's list.
    TLogEvent ReadAgileEvent()
    {
        TLogEvent Event;
        Event.Offset = Cursor.Offset();
        Event.Pcr = Cursor.U32("a PCR index");
        Event.Type = Cursor.U32("an event type");
        const std::uint64_t At = Cursor.Offset();
        const std::uint32_t Count = Cursor.U32("a digest count");
        // Each bank at most once, so the list bounds the count; an event
        // extends at least one bank.
        if (Count == 0 || Count > Banks.Count())
            Cursor.FailAt(At, "between 1 and " + std::to_string(Banks.Count()) +
                                  " digests (the banks of the header), but the event claims " + std::to_string(Count));
        // Each digest takes its algorithm and at least one byte: the count
        // is checked against the bytes left before anything is reserved.
        Cursor.NeedCount(Count, DigestAlgorithmSize + 1, At, "digests");
        Event.Digests = TEventDigests(Store, static_cast<std::uint32_t>(Cursor.Offset()), Count, false);
        for (std::uint32_t I = 0; I < Count; ++I) {
            const std::uint64_t Start = Cursor.Offset();
            const std::uint16_t Algorithm = Cursor.U16("a digest's algorithm");
            const std::uint32_t Slot = Banks.SlotOf(Algorithm);
            if (Slot == NoBank)
                Cursor.FailAt(Start, "a digest of a bank the header lists, but algorithm " + FormatPrefixedHex(Algorithm, 4) +
                                         " is not among them");
            if (!Banks.Mark(Slot, *EventIndex))
                Cursor.FailAt(Start, "one digest per bank, but " + AlgorithmNameOrId(Algorithm) + " comes twice");
            Cursor.Skip(Banks.DigestSize(Slot), "a digest");
        }
        Event.Data = EventData();
        return Event;
    }

    static bool IsSpecIdEvent(const TLogEvent& Event)
    {
        return Event.Type == TcgEvent::NoAction && Event.Data.size() >= sizeof SpecIdSignature &&
               std::memcmp(Event.Data.data(), SpecIdSignature, sizeof SpecIdSignature) == 0;
    }

    // TCG_EfiSpecIdEvent, the header of a crypto-agile log, read from the
    // first event's data; its offsets count from the start of the log.
    void ReadSpecId(TEventLog& Log, const TLogEvent& First)
    {
        TByteCursor Header = TByteCursor::Over(First.Data, First.Offset + Sha1EventHeaderSize);
        Header.Skip(sizeof SpecIdSignature, "the header's signature");
        Log.PlatformClass = Header.U32("the header's platform class");
        Log.SpecVersionMinor = Header.U8("the header's version");
        Log.SpecVersionMajor = Header.U8("the header's version");
        Log.SpecErrata = Header.U8("the header's errata");
        Log.UintnSize = Header.U8("the header's UINTN size");
        const std::uint64_t CountAt = Header.Offset();
        const std::uint32_t Count = Header.U32("the header's number of algorithms");
        if (Count == 0 || Count > Header.Left() / SpecIdAlgorithmSize)
            Header.FailAt(CountAt, "between 1 and " + std::to_string(Header.Left() / SpecIdAlgorithmSize) +
                                       " algorithms in the header, but it claims " + std::to_string(Count));
        Log.Algorithms.reserve(Count);
        for (std::uint32_t I = 0; I < Count; ++I) {
            const std::uint64_t At = Header.Offset();
            TLogAlgorithm Algorithm;
            Algorithm.Algorithm = Header.U16("an algorithm");
            Algorithm.DigestSize = Header.U16("a digest size");
            if (Algorithm.DigestSize == 0)
                Header.FailAt(At, "a digest size above 0 for algorithm " + FormatPrefixedHex(Algorithm.Algorithm, 4));
            if (!Banks.Add(Algorithm))
                Header.FailAt(At, "each algorithm once in the header, but " + FormatPrefixedHex(Algorithm.Algorithm, 4) +
                                      " comes twice");
            Log.Algorithms.push_back(Algorithm);
        }
        const std::uint8_t VendorSize = Header.U8("the header's vendor information size");
        Header.Skip(VendorSize, "the header's vendor information");
    }

    TBankTable Banks;
};

std::string ErrorMessage(bool NotAnEventLog, std::uint64_t Offset, std::optional<std::uint32_t> EventIndex,
                         const std::string& Expected)
{
    // Bytes that are no log have no events to count.
    return (NotAnEventLog ? "not a TCG event log: " : "") +
           (EventIndex && !NotAnEventLog ? "event " + std::to_string(*EventIndex) + " at offset " : std::string("offset ")) +
           std::to_string(Offset) + ": expected " + Expected;
}

}  // namespace

EEventLogError::EEventLogError(std::uint64_t Offset, std::optional<std::uint32_t> EventIndex,
                               const std::string& Expected, bool NotAnEventLog)
    : EParseError(ErrorMessage(NotAnEventLog, Offset, EventIndex, Expected), Offset, Expected),
      EventIndex(EventIndex), NotAnEventLog(NotAnEventLog)
{
}

std::uint16_t TLogStore::DigestSize(std::uint16_t Algorithm) const
{
    const auto Found = std::lower_bound(ByAlgorithm.begin(), ByAlgorithm.end(), Algorithm,
                                        [](const TLogAlgorithm& Bank, std::uint16_t Wanted) { return Bank.Algorithm < Wanted; });
    return Found != ByAlgorithm.end() && Found->Algorithm == Algorithm ? Found->DigestSize : 0;
}

TEventDigest TEventDigests::TIterator::operator*() const
{
    const std::string_view Bytes = Store->Bytes;
    if (Sha1Form)
        return {TpmAlgorithm::Sha1, Bytes.substr(At, Sha1DigestSize)};
    const auto Algorithm = static_cast<std::uint16_t>(static_cast<std::uint8_t>(Bytes[At]) |
                                                      (static_cast<std::uint8_t>(Bytes[At + 1]) << 8));
    return {Algorithm, Bytes.substr(At + DigestAlgorithmSize, Store->DigestSize(Algorithm))};
}

TEventDigests::TIterator& TEventDigests::TIterator::operator++()
{
    At += Sha1Form ? Sha1DigestSize : DigestAlgorithmSize + (**this).Digest.size();
    --Left;
    return *this;
}

TEventDigest TEventDigests::at(std::size_t Position) const
{
    if (Position >= Count)
        throw std::out_of_range("no digest " + std::to_string(Position) + " of " + std::to_string(Count));
    TIterator Digest = begin();
    for (; Position > 0; --Position)
        ++Digest;
    return *Digest;
}

std::optional<std::string_view> TEventDigests::Find(std::uint16_t Algorithm) const
{
    for (const TEventDigest& Digest : *this)
        if (Digest.Algorithm == Algorithm)
            return Digest.Digest;
    return std::nullopt;
}

const std::string& TEventLog::Bytes() const
{
    static const std::string None;
    return Store ? Store->Bytes : None;
}

TEventLog ParseEventLog(std::span<const std::uint8_t> Bytes)
{
    return ParseEventLog(std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

TEventLog ParseEventLog(std::string Bytes)
{
    if (Bytes.empty())
        throw EEventLogError(0, std::nullopt, "at least one event, but the log is empty");
    if (Bytes.size() > MaxEventLogSize)
        throw EEventLogError(0, std::nullopt,
                             "a log of at most " + std::to_string(MaxEventLogSize) + " bytes, but it has " +
                                 std::to_string(Bytes.size()));
    auto Store = std::make_shared<TLogStore>();
    Store->Bytes = std::move(Bytes);
    TLogParser Parser(std::move(Store));
    try {
        return Parser.Parse();
    } catch (const EParseError& Error) {
        throw EEventLogError(Error.Offset, Parser.EventIndex, Error.Expected, Parser.Identifying);
    }
}



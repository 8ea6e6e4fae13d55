// SPDX-License-Identifier: MIT
#include "EventLog.h"
#include "Replay.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace LogBuilder;

namespace {

const std::string Sha1Digest(20, '\x01');
const std::string Sha256Digest(32, '\x02');
// A header that lists algorithm 0x0004 with 20-byte digests and 0x000B with 32-byte ones, the two
// banks every event below draws from.
const std::string TwoBanks = SpecId({{0x0004, 20}, {0x000B, 32}});

// An event carrying digests for both banks of TwoBanks; its data defaults to 4 bytes.
std::string Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data = "data")
{
    return AgileEvent(Pcr, Type, {{0x0004, Sha1Digest}, {0x000B, Sha256Digest}}, Data);
}

// Every log that must be refused, with where and what the error names.
TEST(EventLog, HostileLogsAreRefusedWithTheirOffsetAndEvent)
{
    const std::string Good = TwoBanks + Event(0, 8);
    // The offset where the event after the header, index 1, begins.
    const std::size_t Second = TwoBanks.size();
    // Offsets follow the agile event layout: PCR 4, type 4, digest count 4, then per digest a
    // 2-byte algorithm and its bytes. A repeated SHA-1 digest fails at Second + 12 + 2 + 20 =
    // Second + 34, the second algorithm field. A 4 GiB data size after Good fails at Good.size() +
    // 34, where only "tail" is left.
    const struct {
        const char* Name;
        std::string Bytes;
        std::uint64_t Offset;
        // No index only where no event could be begun, as for the empty log.
        std::optional<std::uint32_t> Index;
        const char* Expected;
    } Cases[] = {
        {"no bytes at all", "", 0, std::nullopt, "at least one event, but the log is empty"},
        {"a first event cut in its digest", TwoBanks.substr(0, 15), 8, 0, "a SHA-1 digest of 20 bytes, but only 7 are left"},
        {"a header that claims 4 GiB of data", Le(0, 4) + Le(3, 4) + std::string(20, '\0') + Le(0xFFFFFFFFu, 4), 28, 0,
         "event data of at most 0 bytes, but the event claims 4294967295"},
        {"a header with no banks", SpecId({}), 56, 0, "between 1 and 0 algorithms in the header, but it claims 0"},
        {"a header whose bank count lies",
         Sha1Event(0, 3, std::string(20, '\0'), std::string("Spec ID Event03\0", 16) + Le(0, 4) + std::string("\0\2\0\2", 4) +
                                                    Le(1000, 4) + Le(4, 2) + Le(20, 2) + Le(0, 1)),
         56, 0, "between 1 and 1 algorithms in the header, but it claims 1000"},
        {"a bank listed twice", SpecId({{4, 20}, {4, 20}}), 64, 0, "each algorithm once in the header, but 0x0004 comes twice"},
        {"a bank of digest size 0", SpecId({{0x000B, 0}}), 60, 0, "a digest size above 0 for algorithm 0x000B"},
        {"an event cut in its digest count", TwoBanks + Le(0, 4) + Le(8, 4) + "\2", Second + 8, 1,
         "a digest count of 4 bytes, but only 1 are left"},
        {"a digest count that lies", TwoBanks + Le(0, 4) + Le(8, 4) + Le(3, 4), Second + 8, 1,
         "between 1 and 2 digests (the banks of the header), but the event claims 3"},
        {"a digest count of 4 billion", TwoBanks + Le(0, 4) + Le(8, 4) + Le(0xFFFFFFFFu, 4), Second + 8, 1,
         "between 1 and 2 digests (the banks of the header), but the event claims 4294967295"},
        {"an event with no digest", TwoBanks + AgileEvent(0, 8, {}, ""), Second + 8, 1,
         "between 1 and 2 digests (the banks of the header), but the event claims 0"},
        {"zeros too short to be the log area's padding", TwoBanks + std::string(11, '\0'), Second + 8, 1,
         "a digest count of 4 bytes, but only 3 are left"},
        {"a digest of a bank the header lacks", TwoBanks + AgileEvent(0, 8, {{0x0012, Sha256Digest}}, ""), Second + 12, 1,
         "a digest of a bank the header lists, but algorithm 0x0012 is not among them"},
        {"a bank's digest twice", TwoBanks + AgileEvent(0, 8, {{4, Sha1Digest}, {4, Sha1Digest}}, ""), Second + 34, 1,
         "one digest per bank, but sha1 comes twice"},
        {"a digest cut short", TwoBanks + Le(0, 4) + Le(8, 4) + Le(1, 4) + Le(0x000B, 2) + std::string(31, 'x'),
         Second + 14, 1, "a digest of 32 bytes, but only 31 are left"},
        {"an event that claims 4 GiB of data", Good + Le(0, 4) + Le(8, 4) + Le(1, 4) + Le(4, 2) + Sha1Digest + Le(0xFFFFFFFFu, 4) + "tail",
         Good.size() + 34, 2, "event data of at most 4 bytes, but the event claims 4294967295"},
        {"a last event cut in its data", Good.substr(0, Good.size() - 1), Second + 68, 1,
         "event data of at most 3 bytes, but the event claims 4"},
        {"a SHA-1 log cut in its second event", Sha1Event(0, 8, Sha1Digest, "") + Le(1, 4) + "\5", 36, 1,
         "an event type of 4 bytes, but only 1 are left"},
    };
    // Each case must throw EEventLogError, and its text, offset and event index must all match.
    for (const auto& Case : Cases) {
        try {
            ParseEventLog(Case.Bytes);
            ADD_FAILURE() << Case.Name << ": accepted";
        } catch (const EEventLogError& Error) {
            EXPECT_EQ(Error.Expected, Case.Expected) << Case.Name;
            EXPECT_EQ(Error.Offset, Case.Offset) << Case.Name;
            EXPECT_EQ(Error.EventIndex, Case.Index) << Case.Name;
        }
    }
}

// Bytes that begin as no log does are refused at the first event, as no
// event log at all, before any size they seem to hold is believed.
TEST(EventLog, BytesThatAreNoLogAreRefusedAtTheFirstEvent)
{
    std::string SeaBiosPcr = ReadSample("seabios-tpm12.bin");
    SeaBiosPcr[3] = '\x40';  // PCR 1 becomes PCR 0x40000001
    std::string AgileType = ReadSample("ovmf-tpm2.bin");
    AgileType[4] = '\x02';  // EV_NO_ACTION becomes EV_UNUSED
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Expected;
    } Cases[] = {
        {"zeros, as a firmware image begins", std::string(4096, '\0'),
         "a first event with a PCR from 0 to 23 and an event type the firmware profile uses, but it names PCR 0 and "
         "type 0x00000000"},
        {"a PE file", std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0", 16) + std::string(64, 'x'),
         "a first event with a PCR from 0 to 23 and an event type the firmware profile uses, but it names PCR 9460301 "
         "and type 0x00000003"},
        {"a real SHA-1 log whose first PCR is 0x40000001", SeaBiosPcr,
         "a first event with a PCR from 0 to 23 and an event type the firmware profile uses, but it names PCR "
         "1073741825 and type 0x00000006"},
        {"a real agile log whose header is EV_UNUSED", AgileType,
         "a first event with a PCR from 0 to 23 and an event type the firmware profile uses, but it names PCR 0 and "
         "type 0x00000002"},
        {"three bytes", "abc", "a first event's PCR index and event type of 8 bytes, but only 3 are left"},
        {"a PCR and part of a type", std::string("\0\0\0\0\3\0\0", 7),
         "a first event's PCR index and event type of 8 bytes, but only 7 are left"},
    };
    for (const auto& Case : Cases) {
        try {
            ParseEventLog(Case.Bytes);
            ADD_FAILURE() << Case.Name << ": accepted";
        } catch (const EEventLogError& Error) {
            // These are flagged as no log at all, always at offset 0, and what() says so before
            // the expected text.
            EXPECT_TRUE(Error.NotAnEventLog) << Case.Name;
            EXPECT_EQ(Error.Offset, 0u) << Case.Name;
            EXPECT_EQ(Error.Expected, Case.Expected) << Case.Name;
            EXPECT_EQ(std::string(Error.what()), std::string("not a TCG event log: offset 0: expected ") + Case.Expected)
                << Case.Name;
        }
    }
    // A log cut after its first event's type is a log, cut.
    try {
        // 20 bytes hold the first event's PCR, its type and part of its digest, so the first-event
        // check passes and this counts as a log that was cut.
        ParseEventLog(ReadSample("seabios-tpm12.bin").substr(0, 20));
        ADD_FAILURE() << "a cut log was accepted";
    } catch (const EEventLogError& Error) {
        EXPECT_FALSE(Error.NotAnEventLog);
    }
}

// Cut anywhere, a real log parses up to an event boundary or is refused
// naming the event that was cut; nothing else can happen.
TEST(EventLog, ARealLogCutAtEveryByte)
{
    const std::string Log = ReadSample("ovmf-tpm2.bin");
    ASSERT_FALSE(Log.empty());
    const TEventLog Whole = ParseEventLog(Log);
    std::size_t Boundaries = 0;
    // Every length from 1 byte up to one byte short of the whole log.
    for (std::size_t Cut = 1; Cut < Log.size(); ++Cut) {
        try {
            const TEventLog Part = ParseEventLog(Log.substr(0, Cut));
            ++Boundaries;
            ASSERT_LT(Part.Events.size(), Whole.Events.size()) << "cut at " << Cut;
            const TLogEvent& Next = Whole.Events[Part.Events.size()];
            // A cut that parses must end exactly where the next whole event begins.
            EXPECT_EQ(Next.Offset, Cut) << "a cut inside an event was accepted";
        } catch (const EEventLogError& Error) {
            // A cut that fails must name an event starting at or before the cut, and the error may
            // lie no earlier than that event's start.
            ASSERT_TRUE(Error.EventIndex) << "cut at " << Cut;
            const TLogEvent& Cutting = Whole.Events[*Error.EventIndex];
            EXPECT_GE(Cut, Cutting.Offset) << "cut at " << Cut;
            EXPECT_GE(Error.Offset, Cutting.Offset) << "cut at " << Cut;
        }
    }
    // Only the starts of events 1 to N-1 fall inside the cut lengths, so a log of N events has N-1
    // cuts that parse.
    EXPECT_EQ(Boundaries, Whole.Events.size() - 1);
}

TEST(EventLog, TheHeaderAloneIsALogWithNoMeasurements)
{
    // The Spec ID header alone parses as one event in the agile form.
    const TEventLog Log = ParseEventLog(TwoBanks);
    EXPECT_EQ(Log.Format, TEventLogFormat::CryptoAgile);
    ASSERT_EQ(Log.Events.size(), 1u);
    const TLogReplay Replay = ReplayEventLog(Log);
    ASSERT_NE(Replay.Bank(0x000B), nullptr);
    // The header is not extended into any PCR: PCR 0 of the SHA-256 bank stays 32 zero bytes after
    // 0 extensions.
    EXPECT_EQ(Replay.Bank(0x000B)->ValueOf(0), std::string(32, '\0'));
    EXPECT_EQ(Replay.Bank(0x000B)->Pcrs.at(0).Extensions, 0u);
}

// A fixed-size log area ends in zeros; in the agile form no event begins
// with 12 zero bytes (its digest count is never 0), so they are padding.
TEST(EventLog, ZerosAfterTheLastEventAreTheLogAreasPadding)
{
    const TEventLog Log = ParseEventLog(TwoBanks + Event(0, 8) + std::string(12, '\0'));
    EXPECT_EQ(Log.Events.size(), 2u);
    // The 12 zero bytes are counted as padding, not read as a third event.
    EXPECT_EQ(Log.TrailingZeroBytes, 12u);
    // In the SHA-1 form, zeros followed by a non-zero byte are refused.
    EXPECT_THROW(ParseEventLog(Sha1Event(0, 8, Sha1Digest, "") + std::string(40, '\0') + "x"), EEventLogError);
}

}  // namespace

namespace {

// Each event's digests in the log's order, with their algorithms, as copies.
std::vector<std::pair<std::uint16_t, std::string>> DigestsOf(const TLogEvent& Event)
{
    // Copies, so comparisons do not depend on the bytes of the log the event came from.
    std::vector<std::pair<std::uint16_t, std::string>> Found;
    for (const TEventDigest& Digest : Event.Digests)
        Found.emplace_back(Digest.Algorithm, std::string(Digest.Digest));
    return Found;
}

// The events view the log's bytes in place: read in either form (the
// header's SHA-1 form, the agile one with its algorithms), and still the
// same bytes in a copy of the log, a moved log, and an event that outlives
// every log it came from (ASan sees a view left dangling).
TEST(EventLog, EventsReadTheirDigestsInPlaceAndKeepTheBytesAlive)
{
    // The second event lists SHA-256 before SHA-1, against the header's order, and the third has
    // only SHA-256.
    const std::string Bytes = TwoBanks + Event(0, 8, "first") +
                              AgileEvent(4, 0x80000003, {{0x000B, Sha256Digest}, {0x0004, Sha1Digest}}, "second") +
                              AgileEvent(7, 0x80000001, {{0x000B, Sha256Digest}}, "");
    // The header event is read in the SHA-1 form: one digest of 20 zero bytes.
    const std::vector<std::pair<std::uint16_t, std::string>> Expected[] = {
        {{0x0004, std::string(20, '\0')}},
        {{0x0004, Sha1Digest}, {0x000B, Sha256Digest}},
        {{0x000B, Sha256Digest}, {0x0004, Sha1Digest}},
        {{0x000B, Sha256Digest}},
    };
    // No data is compared for the header.
    const char* Data[] = {nullptr, "first", "second", ""};

    // Declared outside the block so that it outlives every log made inside it.
    TLogEvent Kept;
    {
        TEventLog Log = ParseEventLog(Bytes);
        const TEventLog Copy = Log;
        // Log is moved from and not read again; Copy and Moved must both show all the bytes.
        const TEventLog Moved = std::move(Log);
        for (const TEventLog* Each : {&Copy, &Moved}) {
            ASSERT_EQ(Each->Events.size(), 4u);
            EXPECT_EQ(Each->Bytes(), Bytes);
            for (std::size_t I = 0; I < 4; ++I) {
                const TLogEvent& Read = Each->Events[I];
                EXPECT_EQ(DigestsOf(Read), Expected[I]) << "event " << I;
                if (Data[I]) {
                    EXPECT_EQ(Read.Data, Data[I]) << "event " << I;
                }
                EXPECT_EQ(Read.Digests.at(Read.Digests.size() - 1).Digest, Expected[I].back().second);
            }
        }
        // Event 3 has one digest, so index 1 throws and it has no SHA-1 digest.
        EXPECT_THROW(Copy.Events[3].Digests.at(1), std::out_of_range);
        EXPECT_EQ(Copy.Events[3].DigestOf(0x0004), std::nullopt);
        // DigestOf finds SHA-1 by algorithm even though it is listed second.
        EXPECT_EQ(Copy.Events[2].DigestOf(0x0004), Sha1Digest);
        // Copied out of Moved just before Copy and Moved are destroyed at the end of the block.
        Kept = Moved.Events[2];
    }
    // The kept event still reads its data and digests, so it must hold the log's bytes alive
    // itself.
    EXPECT_EQ(Kept.Data, "second");
    EXPECT_EQ(DigestsOf(Kept), Expected[2]);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The TCG event log parser and everything built on it: the replay, the
// facts, the report's two views and the comparison of a state with itself.
// Any bytes give a log or EEventLogError at an offset inside the input
// (at 0 for bytes that are no log);
// every event of an accepted log lies inside it, in order; the plain view
// holds no control byte but LF; the JSON view is ASCII and parses; a state
// compared with itself is unchanged.
#include "EventLog.h"
#include "FuzzCheck.h"
#include "MeasuredComparison.h"
#include "MeasuredJson.h"
#include "MeasuredReport.h"
#include "MeasuredText.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    TEventLog Log;
    try {
        Log = ParseEventLog(Bytes);
    } catch (const EEventLogError& Error) {
        FUZZ_CHECK(Error.Offset <= Size);
        FUZZ_CHECK(!Error.Expected.empty());
        // Bytes that are no log are told at their first byte.
        FUZZ_CHECK(!Error.NotAnEventLog || Error.Offset == 0);
        return 0;
    }
    FUZZ_CHECK(!Log.Events.empty());
    std::uint64_t Previous = 0;
    std::uint64_t DataBytes = 0;
    std::map<std::uint16_t, std::size_t> BankSizes;
    for (const TLogAlgorithm& Bank : Log.Algorithms)
        BankSizes.emplace(Bank.Algorithm, Bank.DigestSize);
    for (std::size_t I = 0; I < Log.Events.size(); ++I) {
        const TLogEvent& Event = Log.Events[I];
        FUZZ_CHECK(Event.Index == I);
        FUZZ_CHECK(I == 0 || Event.Offset > Previous);
        FUZZ_CHECK(Event.Offset < Size);
        Previous = Event.Offset;
        DataBytes += Event.Data.size();
        // The data and each digest are views into the log's own bytes, each
        // digest of its bank's size, as many as the event counts.
        const std::string_view Whole = Log.Bytes();
        const auto Inside = [&](std::string_view Part) {
            return Part.data() >= Whole.data() && Part.data() + Part.size() <= Whole.data() + Whole.size();
        };
        FUZZ_CHECK(Inside(Event.Data));
        std::size_t Digests = 0;
        for (const TEventDigest& Digest : Event.Digests) {
            FUZZ_CHECK(Inside(Digest.Digest));
            const bool Sha1Form = I == 0 || Log.Format == TEventLogFormat::Sha1;
            const auto Bank = BankSizes.find(Digest.Algorithm);
            FUZZ_CHECK(Digest.Digest.size() == (Sha1Form ? 20 : Bank != BankSizes.end() ? Bank->second : 0));
            ++Digests;
        }
        FUZZ_CHECK(Digests == Event.Digests.size());
    }
    FUZZ_CHECK(DataBytes <= Size);

    // Saved PCR values for the replay's own result, one of them wrong.
    const TLogReplay Replay = ReplayEventLog(Log);
    TTpmPcrValues Tpm;
    for (const TBankReplay& Bank : Replay.Banks)
        for (const auto& [Pcr, Value] : Bank.Pcrs)
            Tpm.Values[{Bank.Algorithm, Pcr}] = Value.Value;
    if (!Tpm.Values.empty())
        Tpm.Values.begin()->second += "x";
    const TMeasuredReport Report = BuildMeasuredReport("fuzz", Bytes, Tpm);
    for (const TMeasuredPcr& Pcr : Report.Pcrs)
        FUZZ_CHECK(Pcr.Verdict != TPcrVerdict::Differs || Pcr.Pcr == Tpm.Values.begin()->first.second);

    for (char Character : FormatMeasuredText(Report))
        FUZZ_CHECK(Character == '\n' || static_cast<unsigned char>(Character) >= 0x20);
    const std::string Json = FormatMeasuredJson(Report);
    for (char Character : Json)
        FUZZ_CHECK(Character == '\n' || (Character >= 0x20 && Character < 0x7F));
    FUZZ_CHECK(nlohmann::json::accept(Json));

    const TMeasuredState State = BuildMeasuredState(Log, Replay, nullptr);
    FUZZ_CHECK(!CompareMeasured(State, State).Changed());
    return 0;
}

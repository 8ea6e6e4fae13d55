// SPDX-License-Identifier: MIT
// The event log parsed and replayed (every bank, with the facts) beside
// tpm2-tools' tpm2_eventlog on the same 1 MiB file in the same run. The
// peer is a program that also writes YAML, so the ratio is an upper bound
// of what parsing alone costs it; it is the consumer people run today.
//
// Then the logs that cost most for their size, each beside a real log of
// the same 4 MiB: a header listing 65,535 banks of 1-byte digests, every
// event naming them all in reverse order; and the smallest events there
// are (19 bytes: one bank, a 1-byte digest, no data). And the banks alone:
// 16 events naming every bank, for 1,024 to 65,535 banks, whose time must
// grow linearly with the banks (Google Benchmark fits the curve).
//
// And memory: the most heap that fwreport-cli --measured's work holds (the
// log read, the report built, its text or JSON view written), counted by
// HeapCount, as a multiple of the log's size, for the real log and each
// costly shape at 4 MiB, the largest digests (eight banks of 65,535-byte
// digests) among them.
#include "EventLog.h"
#include "HeapCount.h"
#include "MeasuredFacts.h"
#include "MeasuredJson.h"
#include "MeasuredReport.h"
#include "MeasuredText.h"
#include "Replay.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#ifndef FWREPORT_MEASURED_SAMPLE
#error "FWREPORT_MEASURED_SAMPLE must name a crypto-agile log"
#endif

namespace {

// A real log's header, then its events over and over up to Size bytes.
std::string RealLogOfSize(std::size_t Size)
{
    std::ifstream File(FWREPORT_MEASURED_SAMPLE, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    const std::string Sample = Bytes.str();
    const TEventLog Parsed = ParseEventLog(Sample);
    const std::size_t Events = Parsed.Events.size() > 1 ? Parsed.Events[1].Offset : Sample.size();
    std::string Large = Sample.substr(0, Events);
    while (Large.size() < Size)
        Large += Sample.substr(Events);
    return Large;
}

const std::string& LargeLog()
{
    static const std::string Log = RealLogOfSize(1u << 20);
    return Log;
}

const std::string& LargeLogFile()
{
    static const std::string Path = [] {
        char Name[] = "/tmp/fwreport-bench-log.XXXXXX";
        const int Descriptor = mkstemp(Name);
        if (Descriptor >= 0)
            close(Descriptor);
        std::ofstream(Name, std::ios::binary) << LargeLog();
        return std::string(Name);
    }();
    return Path;
}

std::string Le(std::uint64_t Value, int Width)
{
    std::string Bytes;
    for (int I = 0; I < Width; ++I)
        Bytes.push_back(static_cast<char>(Value >> (8 * I)));
    return Bytes;
}

// The crypto-agile header listing Banks banks (algorithms 1 to Banks) of
// DigestSize bytes, and one event naming them all, the last listed first.
std::string SpecIdOf(std::uint32_t Banks, std::uint16_t DigestSize)
{
    std::string Data("Spec ID Event03\0", 16);
    Data += Le(0, 4) + Le(0, 1) + Le(2, 1) + Le(0, 1) + Le(2, 1) + Le(Banks, 4);
    for (std::uint32_t Algorithm = 1; Algorithm <= Banks; ++Algorithm)
        Data += Le(Algorithm, 2) + Le(DigestSize, 2);
    Data += Le(0, 1);
    return Le(0, 4) + Le(3, 4) + std::string(20, '\0') + Le(Data.size(), 4) + Data;
}

std::string EventNamingAll(std::uint32_t Banks, std::uint16_t DigestSize)
{
    std::string Event = Le(0, 4) + Le(8, 4) + Le(Banks, 4);
    for (std::uint32_t Algorithm = Banks; Algorithm >= 1; --Algorithm)
        Event += Le(Algorithm, 2) + std::string(DigestSize, '\x5A');
    return Event + Le(0, 4);
}

// Header then Event over and over, up to Size bytes.
std::string Repeated(const std::string& Header, const std::string& Event, std::size_t Size)
{
    std::string Log = Header;
    while (Log.size() + Event.size() <= Size)
        Log += Event;
    return Log;
}

constexpr std::size_t WorstCaseSize = 4u << 20;

const std::string& RealLog4MiB()
{
    static const std::string Log = RealLogOfSize(WorstCaseSize);
    return Log;
}

const std::string& ManyBanks4MiB()
{
    static const std::string Log = Repeated(SpecIdOf(65535, 1), EventNamingAll(65535, 1), WorstCaseSize);
    return Log;
}

const std::string& TinyEvents4MiB()
{
    static const std::string Log = Repeated(SpecIdOf(1, 1), EventNamingAll(1, 1), WorstCaseSize);
    return Log;
}

const std::string& LargestDigests4MiB()
{
    static const std::string Log = [] {
        std::string Banks;
        for (std::uint32_t Algorithm = 1; Algorithm <= 8; ++Algorithm)
            Banks += Le(Algorithm, 2) + Le(65535, 2);
        std::string Data("Spec ID Event03\0", 16);
        Data += Le(0, 4) + Le(0, 1) + Le(2, 1) + Le(0, 1) + Le(2, 1) + Le(8, 4) + Banks + Le(0, 1);
        const std::string Header = Le(0, 4) + Le(3, 4) + std::string(20, '\0') + Le(Data.size(), 4) + Data;
        return Repeated(Header, EventNamingAll(8, 65535), WorstCaseSize);
    }();
    return Log;
}

// The peak heap of reading Log (its copy stands for the file read), the
// report built from it and its view, as counters: in bytes and as a
// multiple of the log's size.
void MeasuredMemory(benchmark::State& State, const std::string& (*Log)(), bool Json)
{
    const std::string& Bytes = Log();
    std::size_t Peak = 0, Output = 0;
    for (auto _ : State) {
        HeapPeakReset();
        {
            std::string Read = Bytes;
            const TMeasuredReport Report = BuildMeasuredReport("bench", std::move(Read), {});
            const std::string View = Json ? FormatMeasuredJson(Report) : FormatMeasuredText(Report);
            Output = View.size();
            benchmark::DoNotOptimize(View.data());
        }
        Peak = HeapPeak();
    }
    State.counters["log_bytes"] = static_cast<double>(Bytes.size());
    State.counters["output_bytes"] = static_cast<double>(Output);
    State.counters["peak_heap_bytes"] = static_cast<double>(Peak);
    State.counters["peak_per_log_byte"] = static_cast<double>(Peak) / static_cast<double>(Bytes.size());
}

void ParseReplayFacts(benchmark::State& State, const std::string& Log)
{
    for (auto _ : State) {
        const TEventLog Parsed = ParseEventLog(Log);
        const TLogReplay Replay = ReplayEventLog(Parsed);
        const TMeasuredFacts Facts = ExtractMeasuredFacts(Parsed);
        benchmark::DoNotOptimize(Replay.Banks.data());
        benchmark::DoNotOptimize(Facts.Firmware.data());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Log.size()));
}

void RealLog4MiB(benchmark::State& State)
{
    ParseReplayFacts(State, RealLog4MiB());
}

void ManyBanks4MiB(benchmark::State& State)
{
    ParseReplayFacts(State, ManyBanks4MiB());
}

void TinyEvents4MiB(benchmark::State& State)
{
    ParseReplayFacts(State, TinyEvents4MiB());
}

// 16 events naming each of State.range(0) banks.
void EveryBankNamed(benchmark::State& State)
{
    const auto Banks = static_cast<std::uint32_t>(State.range(0));
    std::string Log = SpecIdOf(Banks, 1);
    const std::string Event = EventNamingAll(Banks, 1);
    for (int I = 0; I < 16; ++I)
        Log += Event;
    ParseReplayFacts(State, Log);
    State.SetComplexityN(State.range(0));
}

void ParseReplayLog1MiB(benchmark::State& State)
{
    const std::string& Log = LargeLog();
    for (auto _ : State) {
        const TEventLog Parsed = ParseEventLog(Log);
        const TLogReplay Replay = ReplayEventLog(Parsed);
        const TMeasuredFacts Facts = ExtractMeasuredFacts(Parsed);
        benchmark::DoNotOptimize(Replay.Banks.data());
        benchmark::DoNotOptimize(Facts.Firmware.data());
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Log.size()));
}

void Tpm2Eventlog1MiB(benchmark::State& State)
{
    if (std::system("command -v tpm2_eventlog >/dev/null 2>&1") != 0) {
        State.SkipWithError("tpm2_eventlog (tpm2-tools) is not installed");
        return;
    }
    const std::string Command = "tpm2_eventlog '" + LargeLogFile() + "' >/dev/null 2>&1";
    for (auto _ : State)
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("tpm2_eventlog failed on the log");
            return;
        }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * LargeLog().size()));
}

}  // namespace

BENCHMARK(RealLog4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyBanks4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(TinyEvents4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, RealLog4MiBText, &RealLog4MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, RealLog4MiBJson, &RealLog4MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, ManyBanks4MiBText, &ManyBanks4MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, ManyBanks4MiBJson, &ManyBanks4MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, TinyEvents4MiBText, &TinyEvents4MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, TinyEvents4MiBJson, &TinyEvents4MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, LargestDigests4MiBText, &LargestDigests4MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasuredMemory, LargestDigests4MiBJson, &LargestDigests4MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK(EveryBankNamed)->RangeMultiplier(2)->Range(1024, 65535)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(ParseReplayLog1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time on both sides: the peer's work is in its own process, not this one's CPU time.
BENCHMARK(Tpm2Eventlog1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

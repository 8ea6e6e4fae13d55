// SPDX-License-Identifier: MIT
// The event log parsed and replayed (every bank, with the facts) beside
// tpm2-tools' tpm2_eventlog on the same 1 MiB file in the same run. The
// peer is a program that also writes YAML, so the ratio is an upper bound
// of what parsing alone costs it; it is the consumer people run today.
#include "EventLog.h"
#include "MeasuredFacts.h"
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

// A real log's header, then its events over and over up to 1 MiB.
const std::string& LargeLog()
{
    static const std::string Log = [] {
        std::ifstream File(FWREPORT_MEASURED_SAMPLE, std::ios::binary);
        std::stringstream Bytes;
        Bytes << File.rdbuf();
        const std::string Sample = Bytes.str();
        const TEventLog Parsed = ParseEventLog(Sample);
        const std::size_t Events = Parsed.Events.size() > 1 ? Parsed.Events[1].Offset : Sample.size();
        std::string Large = Sample.substr(0, Events);
        while (Large.size() < (1u << 20))
            Large += Sample.substr(Events);
        return Large;
    }();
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

BENCHMARK(ParseReplayLog1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
// Real time on both sides: the peer's work is in its own process, not this one's CPU time.
BENCHMARK(Tpm2Eventlog1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// SPDX-License-Identifier: MIT
// Throughput of SHA-1 beside OpenSSL's, of the text finder beside memcpy,
// of the saved report's reader beside the JSON library's own document
// parser, and of fwreport-cli --image beside sha1sum on the same 64 KiB
// file, in the same run. After the usual table, each pair is printed once
// more as a ratio, so the figures carry over between machines.
#include "firmware/Firmware.h"
#include "FirmwareTexts.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "SHA1.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string MixedBytes(std::size_t Length, std::uint32_t Seed)
{
    std::string Bytes(Length, '\0');
    for (char& Byte : Bytes) {
        Seed = Seed * 1664525u + 1013904223u;
        Byte = static_cast<char>(Seed >> 24);
    }
    return Bytes;
}

// The top of a firmware image in miniature: code-like bytes, where about a
// third of all bytes could open a run, with a text every few hundred bytes
// and a block of 0xFF padding. Random bytes make more short runs than real
// code does, so this errs on the slow side.
std::string FirmwareLikeWindow()
{
    std::string Window = MixedBytes(FirmwareStringsSize, 2024);
    const char* Texts[] = {"Award Modular BIOS v6.00PG", "Copyright (C) 1984-2007, Award Software, Inc.",
                           "\xA9 Example Corp.", "Press DEL to enter SETUP", "PCI device listing ...."};
    std::size_t Offset = 100;
    for (int I = 0; Offset + 64 < Window.size(); ++I, Offset += 300) {
        const std::string Text = Texts[I % 5];
        Window.replace(Offset, Text.size() + 1, Text + '\0');
    }
    std::memset(Window.data() + 0x1000, 0xFF, 0x400);
    return Window;
}

void SHA1Ours(benchmark::State& State)
{
    const std::string Data = MixedBytes(static_cast<std::size_t>(State.range(0)), 1);
    TSHA1Digest Digest;
    for (auto _ : State) {
        TSHA1Context Context;
        SHA1Init(Context);
        SHA1Update(Context, Data.data(), Data.size());
        SHA1Final(Context, Digest);
        benchmark::DoNotOptimize(Digest.data());
    }
    State.SetBytesProcessed(State.iterations() * State.range(0));
}

void SHA1OpenSSL(benchmark::State& State)
{
    const std::string Data = MixedBytes(static_cast<std::size_t>(State.range(0)), 1);
    unsigned char Digest[SHA_DIGEST_LENGTH];
    for (auto _ : State) {
        SHA1(reinterpret_cast<const unsigned char*>(Data.data()), Data.size(), Digest);
        benchmark::DoNotOptimize(Digest);
    }
    State.SetBytesProcessed(State.iterations() * State.range(0));
}

// A report file at --compare's 16 MiB limit, nearly all of it flat data in
// a member of its own: what costs a document parser most.
std::string LargestReportFile()
{
    const std::string Region(FirmwareRegionSize, '\xFF');
    const std::string Report =
        ReportJson({BuildFirmwareReport("x", FirmwareStringsWindow(Region), Region), std::nullopt});
    std::string File = "{\"note\": [";
    while (File.size() + Report.size() + 16 < (16u << 20))
        File += "0,";
    return File + "0], " + Report.substr(1);
}

void ParseSavedReport16MiB(benchmark::State& State)
{
    const std::string File = LargestReportFile();
    for (auto _ : State) {
        TSavedReport Saved = ParseSavedReport(File);
        benchmark::DoNotOptimize(Saved.Segment->Digest.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(File.size()));
}

void JsonDocument16MiB(benchmark::State& State)
{
    const std::string File = LargestReportFile();
    for (auto _ : State) {
        nlohmann::json Document = nlohmann::json::parse(File);
        benchmark::DoNotOptimize(Document.size());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(File.size()));
}

void FindTexts(benchmark::State& State)
{
    const std::string Window = FirmwareLikeWindow();
    for (auto _ : State) {
        std::vector<TFirmwareText> Texts = FindFirmwareTexts(Window, FirmwareStringsAddress);
        benchmark::DoNotOptimize(Texts.data());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Window.size()));
}

void MemcpyWindow(benchmark::State& State)
{
    const std::string Window = FirmwareLikeWindow();
    std::string Copy(Window.size(), '\0');
    for (auto _ : State) {
        std::memcpy(Copy.data(), Window.data(), Window.size());
        benchmark::DoNotOptimize(Copy.data());
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(Window.size()));
}

// A 64 KiB dump in a file of its own, as fwreport-cli --image reads it.
const std::string& DumpPath()
{
    static const std::string Path = [] {
        char Template[] = "/tmp/fwreport-bench-XXXXXX";
        const int File = ::mkstemp(Template);
        if (File < 0)
            return std::string();
        ::close(File);
        std::string Region = MixedBytes(FirmwareRegionSize - FirmwareStringsSize, 7) + FirmwareLikeWindow();
        std::ofstream(Template, std::ios::binary).write(Region.data(), static_cast<std::streamsize>(Region.size()));
        std::atexit([] { ::unlink(DumpPath().c_str()); });
        return std::string(Template);
    }();
    return Path;
}

// One whole process per iteration, started and waited for, its output
// thrown away: the wall time a user or a timer unit sees.
void RunProgram(benchmark::State& State, std::vector<std::string> Arguments)
{
    if (DumpPath().empty()) {
        State.SkipWithError("no temporary file for the dump");
        return;
    }
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : State) {
        pid_t Child = 0;
        int Status = 0;
        if (posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0 ||
            ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
            State.SkipWithError((Arguments[0] + " did not run to status 0").c_str());
            break;
        }
    }
    posix_spawn_file_actions_destroy(&Actions);
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(FirmwareRegionSize));
}

void CliImage64KiB(benchmark::State& State)
{
    RunProgram(State, {FWREPORT_CLI_PATH, "--image", DumpPath()});
}

void Sha1sum64KiB(benchmark::State& State)
{
    RunProgram(State, {FWREPORT_SHA1SUM_PATH, DumpPath()});
}

BENCHMARK(SHA1Ours)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(SHA1OpenSSL)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(FindTexts);
BENCHMARK(MemcpyWindow);
BENCHMARK(ParseSavedReport16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonDocument16MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(CliImage64KiB)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sha1sum64KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The console table as usual, plus each run's bytes per second kept by
// name (the median when the run is repeated) for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Rates;

    // A reporter of our own does not get the colour setting of the command
    // line; colour only on a terminal.
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& Runs) override
    {
        ConsoleReporter::ReportRuns(Runs);
        for (const Run& Each : Runs) {
            const auto Counter = Each.counters.find("bytes_per_second");
            if (Counter == Each.counters.end() || Each.error_occurred)
                continue;
            if (Each.run_type == Run::RT_Iteration ||
                (Each.run_type == Run::RT_Aggregate && Each.aggregate_name == "median"))
                Rates[Each.run_name.str()] = Counter->second.value;
        }
    }
};

// Rates in MB/s of 10^6 bytes (the table above counts M as 2^20).
void PrintRatio(const TRatioReporter& Reporter, const std::string& Ours, const std::string& Peer,
                const char* Target)
{
    const auto A = Reporter.Rates.find(Ours);
    const auto B = Reporter.Rates.find(Peer);
    if (A == Reporter.Rates.end() || B == Reporter.Rates.end())
        return;  // filtered out
    std::printf("%-18s %8.1f MB/s  beside %-21s %9.1f MB/s  ratio %6.3f  %s\n", Ours.c_str(),
                A->second / 1e6, Peer.c_str(), B->second / 1e6, A->second / B->second, Target);
}

}  // namespace

int main(int argc, char** argv)
{
    // Machines are shared: by default each benchmark is repeated, the
    // repetitions of ours and of the peer are interleaved and medians are
    // compared, so a burst of load hits both sides alike. Flags given on the
    // command line come later and override these.
    static char Repetitions[] = "--benchmark_repetitions=7";
    static char Interleave[] = "--benchmark_enable_random_interleaving=true";
    static char AggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> Arguments = {argv[0], Repetitions, Interleave, AggregatesOnly};
    Arguments.insert(Arguments.end(), argv + 1, argv + argc);
    int Count = static_cast<int>(Arguments.size());
    Arguments.push_back(nullptr);
    benchmark::Initialize(&Count, Arguments.data());
    if (benchmark::ReportUnrecognizedArguments(Count, Arguments.data()))
        return 1;
    const char* Mask = std::getenv("OPENSSL_ia32cap");
    std::printf("%s, OPENSSL_ia32cap %s\n", OpenSSL_version(OPENSSL_VERSION),
                Mask ? Mask : "not set (all extensions the CPU has)");

    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    std::printf("\nRatios (ours / peer):\n");
    PrintRatio(Reporter, "SHA1Ours/65536", "SHA1OpenSSL/65536", "(target 0.5 on the integer-only path)");
    PrintRatio(Reporter, "SHA1Ours/1048576", "SHA1OpenSSL/1048576", "(target 0.5 on the integer-only path)");
    PrintRatio(Reporter, "FindTexts", "MemcpyWindow", "");
    PrintRatio(Reporter, "ParseSavedReport16MiB", "JsonDocument16MiB", "(16 MiB: well under a second)");
    PrintRatio(Reporter, "ParseReplayLog1MiB/real_time", "Tpm2Eventlog1MiB/real_time", "(the same 1 MiB log; tpm2_eventlog as a program)");
    PrintRatio(Reporter, "ManyBanks4MiB", "RealLog4MiB", "(65,535 banks, each event naming all: no worse than linear)");
    PrintRatio(Reporter, "TinyEvents4MiB", "RealLog4MiB", "(19-byte events, the most events 4 MiB can hold)");
    // Whole programs: the wall time of ours over the peer's, the inverse of
    // the rates' ratio.
    const auto Cli = Reporter.Rates.find("CliImage64KiB/real_time");
    const auto Sum = Reporter.Rates.find("Sha1sum64KiB/real_time");
    if (Cli != Reporter.Rates.end() && Sum != Reporter.Rates.end())
        std::printf("CliImage64KiB %8.2f ms beside Sha1sum64KiB %8.2f ms  wall time ratio %6.3f  (target 1.2 at most)\n",
                    FirmwareRegionSize / Cli->second * 1e3, FirmwareRegionSize / Sum->second * 1e3,
                    Sum->second / Cli->second);
    const auto Find = Reporter.Rates.find("FindTexts");
    if (Find != Reporter.Rates.end())
        std::printf("FindTexts at %.2f GB/s (target 1.0 GB/s)\n", Find->second / 1e9);
    return 0;
}

// SPDX-License-Identifier: MIT
// Start-up cost of fwreport beside a bare Qt program with the same two
// widgets: each is started many times, in alternation, under the same
// display; for each run the time from the start to the first paint of the
// filled window, the time to exit and the peak resident memory are taken.
// The medians are printed with their ratios. See docs/startup.md.
//
//   fwreport_startup_bench [RUNS]     (needs DISPLAY, or QT_QPA_PLATFORM)
#include "firmware/Firmware.h"
#include "FirmwareTexts.h"
#include "PhysicalMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX declares environ in no header, so it is declared here; each child gets the benchmark's own
// environment, DISPLAY or QT_QPA_PLATFORM included.
extern char** environ;

namespace {

// Both times are milliseconds from just before posix_spawn, so the cost of starting the process is
// in each. PeakKiB is ru_maxrss from wait4, which Linux gives in kilobytes.
struct TRun {
    double ToFirstPaintMs = 0;
    double ToExitMs = 0;
    long PeakKiB = 0;
};

long long NowNs()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<long long>(Now.tv_sec) * 1000000000LL + Now.tv_nsec;
}

// Starts Program with Arguments, collects its standard output until end of file, reaps it and
// reads the "first-paint NS" line the probe prints. A failed start, a nonzero or abnormal exit, or
// no such line throws runtime_error, which ends the whole benchmark.
TRun RunOnce(const std::string& Program, const std::vector<std::string>& Arguments)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The child writes its standard output into the pipe and does not keep the read end. Its
    // standard error goes to /dev/null so its messages stay out of the output.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& Argument : Arguments)
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    Argv.push_back(nullptr);

    const long long Start = NowNs();
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    // The parent closes its write end at once; otherwise read would never see end of file after
    // the child exits.
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    if (Spawned != 0) {
        ::close(Pipe[0]);
        throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Spawned));
    }
    std::string Output;
    char Buffer[256];
    // Reading to end of file before wait4 keeps the child from blocking on a full pipe. End of
    // file comes once the child has closed its standard output, normally at exit. EINTR retries
    // the read, and any other error stops collecting.
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            break;
        Output.append(Buffer, static_cast<std::size_t>(Got));
    }
    ::close(Pipe[0]);
    int Status = 0;
    rusage Usage{};
    while (::wait4(Child, &Status, 0, &Usage) < 0 && errno == EINTR) {
    }
    // End is taken after the child is reaped, so ToExitMs covers its whole life up to wait4's
    // return.
    const long long End = NowNs();

    const std::size_t At = Output.find("first-paint ");
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || At == std::string::npos)
        throw std::runtime_error(Program + " did not paint its window and exit cleanly (is DISPLAY set?)");
    // Skips the 12 characters of "first-paint ". The number is the child's CLOCK_MONOTONIC
    // reading, the same clock as Start, so Start 1,000,000,000 and Painted 1,250,000,000 give 250
    // ms.
    const long long Painted = std::strtoll(Output.c_str() + At + 12, nullptr, 10);
    return TRun{(Painted - Start) / 1e6, (End - Start) / 1e6, Usage.ru_maxrss};
}

// Takes a copy so the caller's order is kept. {3,1,2} sorts to 1,2,3 and gives 2; {4,1,3,2} gives
// (2+3)/2 = 2.5. Values must not be empty.
double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

// Field picks the column through a pointer to member. Only the double fields fit, so main reports
// the long PeakKiB itself. A ratio above 1 means fwreport's median is the larger.
void Report(const char* What, const std::vector<TRun>& Ours, const std::vector<TRun>& Bare, double TRun::*Field)
{
    std::vector<double> A, B;
    for (const TRun& Run : Ours)
        A.push_back(Run.*Field);
    for (const TRun& Run : Bare)
        B.push_back(Run.*Field);
    const double MedianOurs = Median(A), MedianBare = Median(B);
    std::printf("%-22s fwreport %9.2f   bare %9.2f   ratio %.3f\n", What, MedianOurs, MedianBare,
                MedianOurs / MedianBare);
}

}  // namespace

int main(int argc, char** argv)
{
    // A count that atoi cannot read gives 0, and like any count below 1 it prints the usage line
    // and exits with status 2.
    const int Runs = argc > 1 ? std::atoi(argv[1]) : 30;
    if (Runs < 1) {
        std::fprintf(stderr, "usage: %s [RUNS]\n", argv[0]);
        return 2;
    }
    try {
        // The bare program is handed the texts fwreport computes, outside the
        // measured time.
        const std::string Region = ReadPhysicalMemory(FWREPORT_MEMORY_IMAGE, FirmwareRegionAddress, FirmwareRegionSize);
        const std::string Listing = BuildFirmwareListing(FindFirmwareTexts(FirmwareStringsWindow(Region), FirmwareStringsAddress), "\r\n");
        const std::string Fingerprint = FirmwareFingerprint(Region);

        // The first three rounds are run but their results are not kept.
        const int WarmUp = 3;
        std::vector<TRun> Ours, Bare;
        for (int Round = 0; Round < WarmUp + Runs; ++Round) {
            // Alternate which goes first, so neither always finds warmer caches.
            TRun A, B;
            // Odd rounds start fwreport first, even rounds the bare program.
            if (Round % 2) {
                A = RunOnce(FWREPORT_PROBED_PROGRAM, {});
                B = RunOnce(FWREPORT_BARE_PROGRAM, {Listing, Fingerprint});
            } else {
                B = RunOnce(FWREPORT_BARE_PROGRAM, {Listing, Fingerprint});
                A = RunOnce(FWREPORT_PROBED_PROGRAM, {});
            }
            if (Round >= WarmUp) {
                Ours.push_back(A);
                Bare.push_back(B);
            }
        }
        std::printf("%d runs each (medians), %zu listed texts, fingerprint %s\n", Runs,
                    FindFirmwareTexts(FirmwareStringsWindow(Region), FirmwareStringsAddress).size(), Fingerprint.c_str());
        Report("start to first paint ms", Ours, Bare, &TRun::ToFirstPaintMs);
        Report("start to exit ms", Ours, Bare, &TRun::ToExitMs);
        std::vector<double> A, B;
        for (const TRun& Run : Ours)
            A.push_back(static_cast<double>(Run.PeakKiB));
        for (const TRun& Run : Bare)
            B.push_back(static_cast<double>(Run.PeakKiB));
        std::printf("%-22s fwreport %9.0f   bare %9.0f   ratio %.3f\n", "peak memory KiB", Median(A), Median(B),
                    Median(A) / Median(B));
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "%s\n", Error.what());
        return 1;
    }
    return 0;
}

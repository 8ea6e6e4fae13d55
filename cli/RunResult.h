// SPDX-License-Identifier: MIT
// What a run of fwreport-cli ends in: its exit status, what it prints, and
// how its error lines are written. Every mode's run (Modes.h) builds its
// result here, and none of them calls another.
#pragma once

#include <string>
#include <string_view>

// The name the program gives itself in its lines.
constexpr std::string_view ProgramName = "fwreport-cli";

constexpr int ExitSuccess = 0;
constexpr int ExitReadFailure = 1;   // the firmware region could not be read
// A file could not be written (--output, the baseline, the metrics). The
// same status as a failed read, as the documented statuses and the scripts
// that test for 1 have it; named apart so that each caller says which.
constexpr int ExitWriteFailure = 1;
constexpr int ExitUsageError = 2;    // also a report file --compare cannot use
constexpr int ExitChanged = 3;       // --compare, --watch: the firmware differs from the report
// --measured: a PCR differs from the log's replay in some bank, or an
// event's data does not hash to its digest; the status --verify gives a
// quote whose log does not replay.
constexpr int ExitReplayDiffers = 12;

// Output and Errors end their lines in LF; RunWithStandardStreams and the
// files a run writes give them the platform's line ends
// (WithPlatformLineEnds), all but the metrics (OutputIsMetrics).
struct TRunResult {
    int ExitStatus = ExitSuccess;
    std::string Output;  // for standard output; empty unless the run succeeded
    std::string Errors;  // for standard error
    // Output is the metrics, which end their lines in LF on every platform.
    bool OutputIsMetrics = false;
    // Output is all the mode makes (the run succeeded), so --output puts it
    // into the file; otherwise the file is left as it was.
    bool OutputComplete = false;
};

// How the watch's lines are written: plain, or each with the priority
// prefix ("<4>" for a warning) that the systemd journal reads from a
// service's standard error.
enum class TLogStyle { Plain, Journal };

// "fwreport-cli: Message" as a single line, whatever breaks Message holds;
// no byte of Message reaches the terminal as a control.
std::string ErrorLine(std::string_view Message);

// A run that failed with ExitStatus and the lines Errors (already ended).
TRunResult FailedRun(int ExitStatus, std::string Errors);

// A run that failed with ExitStatus and the one line of Message.
TRunResult FailedRunSaying(int ExitStatus, std::string_view Message);

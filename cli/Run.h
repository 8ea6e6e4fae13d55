// SPDX-License-Identifier: MIT
// One run of fwreport-cli, from its arguments to what it prints and its
// exit status, without touching the standard streams.
#pragma once

#include "Options.h"
#include "Report.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int ExitSuccess = 0;
constexpr int ExitReadFailure = 1;  // the firmware region could not be read
constexpr int ExitUsageError = 2;   // also a report file --compare cannot use
constexpr int ExitChanged = 3;      // --compare, --watch: the firmware differs from the report

// Output and Errors end their lines in LF; RunCliProgram and the files a
// run writes give them the platform's line ends (WithPlatformLineEnds).
struct TCliResult {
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

// Arguments exclude the program name. Reads the region through
// ReadFirmwareImage or ReadFirmware; every failure becomes a result, never
// an exception. With --output the complete output goes into the file
// (ReplaceFileContent) and Output stays empty; a failure to write it gives
// status 1 and its message.
TCliResult RunCli(const std::vector<std::string>& Arguments, TLogStyle Style = TLogStyle::Plain);

// Today's report, as a report run reads it: from ImagePath, or the machine's
// firmware in the window's two reads. None when the read fails, with Error
// set to the reader's message (UTF-8, possibly several lines). Parts as
// BuildFirmwareReport's.
std::optional<TFirmwareReport> ReadTodaysReport(const std::optional<std::string>& ImagePath, std::string& Error,
                                                TReportParts Parts = TReportParts::All);

// "fwreport-cli: Message" as a single line, whatever breaks Message holds.
std::string ErrorLine(std::string_view Message);

// RunCli, then writes the result to the standard streams; returns the exit
// status. A failure to write the output is reported and gives status 1.
int RunCliProgram(const std::vector<std::string>& Arguments);

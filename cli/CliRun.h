// SPDX-License-Identifier: MIT
// One run of fwreport-cli, from its arguments to what it prints and its
// exit status, without touching the standard streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int ExitSuccess = 0;
constexpr int ExitReadFailure = 1;  // the firmware region could not be read
constexpr int ExitUsageError = 2;   // also a report file --compare cannot use
constexpr int ExitChanged = 3;      // --compare: the firmware differs from the report

struct TCliResult {
    int ExitStatus = ExitSuccess;
    std::string Output;  // for standard output; empty unless the run succeeded
    std::string Errors;  // for standard error
};

// Arguments exclude the program name. Reads the region through
// ReadFirmwareImage or ReadFirmware; every failure becomes a result, never
// an exception.
TCliResult RunCli(const std::vector<std::string>& Arguments, std::string_view Newline);

// RunCli, then writes the result to the standard streams; returns the exit
// status. A failure to write the output is reported and gives status 1.
int RunCliProgram(const std::vector<std::string>& Arguments);

// SPDX-License-Identifier: MIT
// One run of fwreport-cli, from its arguments to what it prints and its
// exit status, without touching the standard streams.
#pragma once

#include "RunResult.h"
#include "Options.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Arguments exclude the program name. Reads the region through
// ReadFirmwareImage or ReadFirmware; every failure becomes a result, never
// an exception. With --output the complete output goes into the file
// (ReplaceFileContent) and Output stays empty; a failure to write it gives
// status 1 (ExitWriteFailure) and its message.
TCliResult RunCli(const std::vector<std::string>& Arguments, TLogStyle Style = TLogStyle::Plain);

// RunCli, then writes the result to the standard streams; returns the exit
// status. A failure to write the output is reported and gives status 1.
int RunCliProgram(const std::vector<std::string>& Arguments);

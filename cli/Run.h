// SPDX-License-Identifier: MIT
// One run of fwreport-cli, from its arguments to what it prints and its
// exit status, without touching the standard streams: the arguments are
// parsed, the mode's row (Modes.h) is looked up once and run.
#pragma once

#include "RunResult.h"

#include <string>
#include <vector>

// Arguments exclude the program name. Every failure becomes a result,
// never an exception. With --output the complete output goes into the file
// (ReplaceFileContent) and Output stays empty; a failure to write it gives
// status 1 (ExitWriteFailure) and its message.
TRunResult RunCommandLine(const std::vector<std::string>& Arguments, TLogStyle Style = TLogStyle::Plain);

// RunCommandLine, then writes the result to the standard streams; returns
// the exit status. A failure to write the output is reported and gives
// status 1.
int RunWithStandardStreams(const std::vector<std::string>& Arguments);

// SPDX-License-Identifier: MIT
// One run of fwreport-cli, from its arguments to what it prints and its
// exit status, without touching the standard streams: the arguments are
// parsed, the mode's row (Modes.h) is looked up once and run.
#pragma once

#include "RunResult.h"

#include <string>
#include <vector>

// Arguments exclude the program name; Style is how the watch writes its
// lines. Every failure becomes a result, never an exception; a usage error
// ends with the usage text. With --output the complete output goes into the
// file in one step (ReplaceFileContent), with the platform's line ends but
// for the metrics, and Output stays empty; a failure to write it gives
// status 1 (ExitWriteFailure) and its message, the file left as it was.
TRunResult RunCommandLine(const std::vector<std::string>& Arguments, TLogStyle Style = TLogStyle::Plain);

// RunCommandLine, in the journal's style when standard error is the
// journal, then writes the result to the standard streams with the
// platform's line ends (the metrics as they are); returns the exit status.
// A failure to write the output is reported and gives status 1.
int RunWithStandardStreams(const std::vector<std::string>& Arguments);

// SPDX-License-Identifier: MIT
// The plain view of the measured boot: fwreport-cli --measured's lines and
// a measured comparison's, UTF-8, every line ended by LF. Texts from the log
// are written terminal-safe (TerminalSafeQuoted, lib/Escape.h): controls
// and bytes that are not UTF-8 as escapes, so a log cannot move the cursor,
// start an escape sequence or turn a line's direction.
// Pure: no I/O.
#pragma once

#include "MeasuredComparison.h"
#include "MeasuredReport.h"

#include <string>
#include <string_view>

// The words of a verdict: "matches", "differs", "not in the TPM", "no TPM
// values", "not replayed".
std::string VerdictWords(TPcrVerdict Verdict);

std::string FormatMeasuredText(const TMeasuredReport& Report);

// Why a watched PCR changed, as one line's words ("dbx went from 1 entries
// to 0"), without its line end.
std::string MeasuredChangeText(const TMeasuredChange& Reason);

// One line per watched PCR that changed, then its reasons indented.
std::string FormatMeasuredComparisonText(const TMeasuredComparison& Comparison);

// SPDX-License-Identifier: MIT
// The plain view of the measured boot: fwreport-cli --measured's lines and
// a measured comparison's, UTF-8, every line ended by LF. Texts from the log
// are written terminal-safe: controls and bytes that are not UTF-8 as
// escapes, so a log cannot move the cursor or start an escape sequence.
// Pure: no I/O.
#pragma once

#include "MeasuredComparison.h"
#include "MeasuredReport.h"

#include <string>
#include <string_view>

// Text in double quotes, with '"' and '\' escaped, C0 and C1 controls, DEL
// and bytes that are not UTF-8 as \xNN (a C1 control as \u00NN).
std::string TerminalSafeQuoted(std::string_view Text);

// The words of a verdict: "matches", "differs", "not in the TPM", "no TPM
// values", "not replayed".
std::string VerdictWords(TPcrVerdict Verdict);

std::string FormatMeasuredText(const TMeasuredReport& Report);

// Why a watched PCR changed, as one line's words ("dbx went from 1 entries
// to 0"), without its line end.
std::string MeasuredChangeText(const TMeasuredChange& Reason);

// One line per watched PCR that changed, then its reasons indented.
std::string FormatMeasuredComparisonText(const TMeasuredComparison& Comparison);

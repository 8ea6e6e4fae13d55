// SPDX-License-Identifier: MIT
// The report of fwreport-cli written as UTF-8 text in one of the output
// modes.
#pragma once

#include "CliOptions.h"
#include "Report.h"

#include <string>
#include <string_view>

// The report as UTF-8 text; every line, including the last, ends with
// Newline. A line break inside a firmware text (CR LF, lone CR or lone LF)
// is written as Newline in the plain modes and kept as CR / LF in JSON.
// The metrics end their lines in LF whatever Newline is.
std::string FormatCliReport(const TFirmwareReport& Report, TOutputMode Mode, std::string_view Newline);

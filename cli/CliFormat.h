// SPDX-License-Identifier: MIT
// What a report run of fwreport-cli prints in its output mode: the view
// that the mode names (views/), LF line ends.
#pragma once

#include "CliOptions.h"
#include "Report.h"

#include <string>

// The report in Mode, as UTF-8 text whose lines all end in LF.
std::string FormatCliReport(const TFirmwareReport& Report, TOutputMode Mode);

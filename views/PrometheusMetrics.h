// SPDX-License-Identifier: MIT
// The report in the Prometheus text exposition format, for the node
// exporter's textfile collector: what a fleet's monitoring reads.
#pragma once

#include "Report.h"
#include "ReportComparison.h"

#include <string>
#include <string_view>

// Report null: the firmware could not be read (or, with --compare, was not
// read because the saved report cannot be used); the result then holds
// fwreport_read_success 0 and nothing else, so no figure from an earlier
// run can be taken for today's. Comparison null: no comparison was made.
// Lines end in LF on every platform, as the format requires.
std::string FormatMetrics(const TFirmwareReport* Report, const TReportComparison* Comparison);

// Value as a label value: backslash, double quote and line feed escaped
// as \\, \" and \n.
std::string EscapeLabelValue(std::string_view Value);

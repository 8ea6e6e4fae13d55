// SPDX-License-Identifier: MIT
// The report in the Prometheus text exposition format, for the node
// exporter's textfile collector: what a fleet's monitoring reads.
#pragma once

#include "MeasuredComparison.h"
#include "MeasuredReport.h"
#include "Report.h"
#include "ReportComparison.h"

#include <optional>

#include <string>
#include <string_view>

// The measured boot's part of the metrics: the report read today (null:
// none was read, and the part is left out), and whether it differs from
// the baseline's (none: not compared).
struct TMeasuredMetrics {
    const TMeasuredReport* Report = nullptr;
    std::optional<bool> Changed;
    // No Report: the machine's log is there but cannot be read, which
    // fwreport_measured_read_success 0 says.
    bool ReadFailed = false;
};

// Report null: the segment could not be read (or, with --compare, was not
// read because the saved report cannot be used); the result then holds
// fwreport_read_success 0 and no figure of the segment, so no figure from
// an earlier run can be taken for today's. Comparison null: no comparison
// was made. With Measured.Report: fwreport_measured_read_success 1, then
// for each watched PCR fwreport_pcr_info (its value as a label) and
// fwreport_pcr_replay_differs (its verdict as a label), and where the log
// says, fwreport_secure_boot_enabled and fwreport_dbx_entries; with
// Measured.Changed, fwreport_measured_changed. Lines end in LF on every
// platform, as the format requires.
std::string FormatMetrics(const TFirmwareReport* Report, const TReportComparison* Comparison,
                          const TMeasuredMetrics& Measured = {});

// Value as a label value: backslash, double quote and line feed escaped
// as \\, \" and \n.
std::string EscapeLabelValue(std::string_view Value);

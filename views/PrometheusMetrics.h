// SPDX-License-Identifier: MIT
// The report in the Prometheus text exposition format, for the node
// exporter's textfile collector: what a fleet's monitoring reads.
#pragma once

#include "ReportParts.h"
#include "WatchDecision.h"

#include <string>
#include <string_view>

// Report.Segment none: the segment could not be read (or, with --compare,
// was not read because the saved report cannot be used); the result then
// holds fwreport_read_success 0 and no figure of the segment, so no figure
// from an earlier run can be taken for today's. Comparison null: no
// comparison was made; its segment part gives fwreport_firmware_changed.
// With Report.MeasuredUnreadable: fwreport_measured_read_success 0.
// With Report.Measured: fwreport_measured_read_success 1, then for each
// watched PCR fwreport_pcr_info (its value as a label), for PCR 0-7 of
// every bank judged fwreport_pcr_replay_differs, and where the log
// says, fwreport_secure_boot_enabled and fwreport_dbx_entries; where the
// comparison judged the measured part, fwreport_measured_changed. Lines
// end in LF on every platform, as the format requires.
std::string FormatMetrics(const TReport& Report, const TComparison* Comparison = nullptr);

// The watch's run, once what Decision had saved is saved: its comparison
// where it compared with the baseline; where today's report became the
// baseline, every part today holds is unchanged (fwreport_firmware_changed
// 0 with 0 changed bytes, fwreport_measured_changed 0); where it compared
// nothing, no comparison's figure.
std::string FormatMetrics(const TReport& Today, const TWatchDecision& Decision);

// Value as a label value: backslash, double quote and line feed escaped
// as \\, \" and \n.
std::string EscapeLabelValue(std::string_view Value);

// SPDX-License-Identifier: MIT
// The report as Prometheus' text exposition format, the format of a node
// exporter's textfile collector.
#pragma once

#include "CliCompare.h"
#include "CliFormat.h"

#include <string>

// Today is none when the firmware could not be read: the text then says
// so (fwreport_read_success 0) and holds no figure that could pass for a
// current one. Comparison, where given, adds whether the firmware changed.
// Lines end with "\n", as the format requires on every platform.
std::string FormatMetrics(const TFirmwareReport* Today, const TReportComparison* Comparison);

// SPDX-License-Identifier: MIT
// fwreport-cli --compare: the report file read and checked, and the
// comparison as text or JSON. The reading of the report's JSON and the
// comparison itself are the report's (ReportJson.h, ReportComparison.h).
#pragma once

#include "CliOptions.h"
#include "ReportComparison.h"

#include <string>
#include <string_view>

// ReadReportFile, then ParseSavedReport. Throws EReportFileError naming Path
// and what is wrong with the file.
TSavedReport ReadSavedReport(const std::string& Path);

// ParseSavedReport on Json, its error as EReportFileError naming Path.
TSavedReport ParseSavedReportFile(std::string_view Json, const std::string& Path);

// The comparison as UTF-8 text; Mode is Json for one JSON object, anything
// else for the plain lines (the metrics are FormatMetrics'). Every line, the
// last included, ends with Newline.
std::string FormatComparison(const TReportComparison& Comparison, TOutputMode Mode, std::string_view Newline);

// The plain lines of the changed ranges, each ended by Newline: one per
// range, "changed 0xF5900-0xF59FF (256 bytes): " and what it overlaps, or
// one line saying that the file has no blocks to name them by. Empty when
// nothing changed.
std::string FormatChangedRanges(const TReportComparison& Comparison, std::string_view Newline);

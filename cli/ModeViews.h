// SPDX-License-Identifier: MIT
// The views that the mode table (Modes.cpp) names, each a thin choice of
// the views' functions (views/) for what a run read.
#pragma once

#include "Modes.h"

#include <string>

// The listing and the fingerprint; the measured boot's text with --measured.
std::string FullReportView(const TReportRead& Report);
std::string StringsReportView(const TReportRead& Report);
std::string FingerprintReportView(const TReportRead& Report);
std::string StructuresReportView(const TReportRead& Report);
// The report's JSON with its measured part; the measured boot's JSON with
// --measured.
std::string JsonReportView(const TReportRead& Report);
std::string MetricsReportView(const TReportRead& Report);
std::string HelpView(const TReportRead& Report);
std::string VersionView(const TReportRead& Report);

// The comparison's lines, then the measured part's (or why it was not
// compared).
std::string TextComparisonView(const TComparisonRead& Comparison);
std::string JsonComparisonView(const TComparisonRead& Comparison);
std::string MetricsComparisonView(const TComparisonRead& Comparison);

// The metrics of a run that failed: they say that nothing was read, so
// that no earlier figure stands in for today's.
std::string MetricsFailureView(const TReportRead& Report);

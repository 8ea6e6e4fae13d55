// SPDX-License-Identifier: MIT
// fwreport-cli --compare: the report file read and checked. The reading of
// the report's JSON and the comparison itself are the views' and the
// report's (ReportJsonReader.h, ReportComparison.h).
#pragma once

#include "ReportComparison.h"

#include <string>
#include <string_view>

// ReadReportFile, then ParseSavedReport. Throws EReportFileError naming Path
// and what is wrong with the file.
TSavedReport ReadSavedReport(const std::string& Path);

// ParseSavedReport on Json, its error as EReportFileError naming Path.
TSavedReport ParseSavedReportFile(std::string_view Json, const std::string& Path);

// SPDX-License-Identifier: MIT
// The report and the comparison as JSON (fwreport-cli --json, the
// comparison's --json, the watch's baseline), each member's name written
// once (ReportJsonKeys.h), as ReportJsonReader.h reads it back.
// Pure: it works on strings; the files are the front end's.
#pragma once

#include "Report.h"
#include "ReportComparison.h"

#include <string>

// The report as one JSON object, UTF-8: "source", "fingerprint", "sha1",
// "strings", then "structures", "bios_date", "model_byte", "reset_vector",
// "blocks". Every line, the last included, ends with LF; a line break
// inside a firmware text is kept as CR / LF, escaped.
std::string FirmwareReportJson(const TFirmwareReport& Report);

// The comparison as one JSON object: "changed", "old", "new", "removed",
// "added", "ranges" (null when there are none to name). Lines as
// FirmwareReportJson's.
std::string ReportComparisonJson(const TReportComparison& Comparison);

// SPDX-License-Identifier: MIT
// The JSON view of the measured boot: fwreport-cli --measured --json, one
// object, digests as lower-case hex, everything outside ASCII escaped.
// Pure: no I/O.
#pragma once

#include "MeasuredReport.h"

#include <string>

// The object and a final LF.
std::string FormatMeasuredJson(const TMeasuredReport& Report);

// SPDX-License-Identifier: MIT
// The report and the comparison as JSON (fwreport-cli --json, the
// comparison's --json, the watch's baseline), each member's name written
// once (ReportJsonKeys.h), as ReportJsonReader.h reads it back.
// Pure: it works on strings; the files are the front end's.
#pragma once

#include "ReportParts.h"

#include <string>

// The report as one JSON object, UTF-8, as it holds the segment or not:
// what --json prints, the watch saves and a quote's file begins with.
// Report holds a part at least. Every line, the last included, ends with
// LF; a line break inside a firmware text is kept as CR / LF, escaped.
//
// With the segment: "source", "fingerprint", "sha1", "strings", then
// "structures", "bios_date", "model_byte", "reset_vector", "blocks", and
// "measured" last where Report holds it (without it, not a byte differs
// from a report of the segment alone). Without the segment: "source"
// (SegmentSource, where the segment was to be read), "segment_error"
// (SegmentError, why it could not be) and "measured".
//
// "measured" holds "source", "bank", "pcrs" (PCR 0-7 in that bank: "pcr",
// "value" (the TPM's, else the replay's), "verdict", "watched"),
// "secure_boot" and "dbx_entries" for people and tools, then what the
// reader builds the part again from: "tpm_pcrs" (the TPM's values as
// "BANK INDEX HEX" lines) and "event_log" (the log's bytes in hex).
std::string ReportJson(const TReport& Report, const std::string& SegmentSource = {},
                       const std::string& SegmentError = {});

// The comparison as one JSON object: "changed" (whether either part
// changed), then the segment's "old", "new", "removed", "added" and
// "ranges" (null when there are none to name; "old", "new" and "ranges"
// null and the lists empty where the segment was not compared), and where
// the measured part was compared "measured": "changed", "bank" and "pcrs",
// the watched PCRs that changed, each with "pcr", "old", "new" and
// "reasons" (one sentence each); where it is gone (MeasuredGone)
// "measured" is {"changed": true, "gone": true, "bank": null, "pcrs": []}.
// Whether the segment changed is whether "old" and "new" differ. Lines as
// ReportJson's.
std::string ReportComparisonJson(const TComparison& Comparison);

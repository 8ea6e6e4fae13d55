// SPDX-License-Identifier: MIT
// The report as one aggregate of optional parts, the legacy segment's and
// the measured boot's, and the comparison of a saved report with it part
// by part: what fwreport-cli's modes, the watch and the views take as one
// value. A new part is one member of each, and its views.
// Pure: no I/O.
#pragma once

#include "MeasuredComparison.h"
#include "MeasuredReport.h"
#include "Report.h"
#include "ReportComparison.h"

#include <cstdint>
#include <optional>
#include <span>

// Today's report, each part none where it was not read or could not be.
struct TReport {
    std::optional<TFirmwareReport> Segment;
    std::optional<TMeasuredReport> Measured;
    // No Measured: the machine's log is there but cannot be used (it does
    // not parse, is over a limit, or its read failed).
    bool MeasuredUnreadable = false;
};

// A saved report compared with today's, part by part: each comparison is
// made where both sides hold the part.
struct TComparison {
    std::optional<TReportComparison> Segment;
    std::optional<TMeasuredComparison> Measured;
    // The saved report holds the measured part and today's reading of the
    // machine has none, a change (the watch's, and --compare's where it
    // reads the machine, not an image or a named log).
    bool MeasuredGone = false;

    // The report changed: either part compared differs, or the measured
    // part is gone.
    bool Changed() const;
    // The measured part changed (or is gone); none when it was not compared.
    std::optional<bool> MeasuredChanged() const;
};

// Compares the parts that both hold, the measured one on the Watched PCRs.
// Saved is a report read back (ReportComparison.h): the same parts, its
// segment as a saved file holds it.
TComparison CompareReportParts(const TSavedReport& Saved, const TReport& Today,
                               std::span<const std::uint32_t> Watched = DefaultWatchedPcrs);

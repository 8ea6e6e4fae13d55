// SPDX-License-Identifier: MIT
// What one run of the firmware watch decides, as facts: from the baseline it
// found (or its absence), today's readings of the segment and of the
// measured boot (either or both may have failed) and whether the
// administrator accepts today's firmware, to what is saved, what the metrics
// compare, how grave the finding is and which outcome the run ends in. Pure:
// the run around it reads and writes the files and words the lines.
#pragma once

#include "ReportParts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The baseline as the run found it in its state folder.
enum class TBaselineState {
    Missing,   // no baseline yet
    Usable,    // read and parsed
    Unusable,  // there, but not a report that can be compared with
};

enum class TWatchOutcome {
    ReadFailed,        // neither the segment nor the measured boot could be read: nothing saved, nothing compared
    BaselineUnusable,  // the baseline cannot be used and is not accepted away: nothing saved
    FirstBaseline,     // there was no baseline: today's report is saved as it
    Accepted,          // --accept: today's report replaces the baseline
    Unchanged,         // the firmware matches the baseline
    Changed,           // it differs: the baseline stays until a change is accepted
};

// How grave the run's finding is, for the log's priority.
enum class TWatchSeverity { Info, Warning, Error };

struct TWatchDecision {
    TWatchOutcome Outcome = TWatchOutcome::ReadFailed;
    TWatchSeverity Severity = TWatchSeverity::Error;
    // Today's report is to be saved as the baseline.
    bool SaveToday = false;
    // Unchanged and Changed: the baseline compared with today's report,
    // part by part, each part none when one side lacks it; empty for every
    // other outcome (after a save, the baseline is today's report). Its
    // MeasuredGone: the baseline holds the measured part, and today cannot
    // read it, a change.
    TComparison Compared;
    // Accepted: the fingerprint of the usable baseline replaced, where it
    // differed from today's.
    std::optional<std::string> ReplacedFingerprint;

    // Said once, at info: today's segment could not be read but the
    // measured boot could, which the run watches alone.
    bool SegmentUnread = false;
    // Said once, at info: today has a part the usable baseline lacks (a
    // baseline saved by an earlier version, or where the segment was
    // refused); it enters the baseline with the next accepted change.
    bool BaselineLacksMeasured = false;
    bool BaselineLacksSegment = false;
    // A change: the baseline holds the segment, which today cannot be read.
    bool SegmentGone = false;
};

// Baseline is set exactly when State is Usable. Today is what the run
// read, each part none when it could not be read; the run fails only when
// Today holds neither part; it compares the parts both sides hold, the
// measured one on the Watched PCRs.
TWatchDecision DecideWatch(TBaselineState State, const std::optional<TSavedReport>& Baseline,
                           const TReport& Today, bool Accept,
                           std::span<const std::uint32_t> Watched = DefaultWatchedPcrs);

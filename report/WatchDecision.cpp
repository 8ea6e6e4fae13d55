// SPDX-License-Identifier: MIT
#include "WatchDecision.h"

// The checks run in order: a failed read first, then an unusable baseline that is not accepted,
// then the comparison with a usable baseline, and finally the save, reached when the baseline is
// missing or when Accept is set.
TWatchDecision DecideWatch(TBaselineState State, const std::optional<TSavedReport>& Baseline,
                           const TReport& Today, bool Accept, std::span<const std::uint32_t> Watched)
{
    TWatchDecision Decision;
    // A failed read decides nothing about the baseline, not even an accept.
    if (!Today.Segment && !Today.Measured)
        return Decision;
    // Set before every branch, so it reaches each outcome except a failed read.
    Decision.SegmentUnread = !Today.Segment;
    if (State == TBaselineState::Unusable && !Accept) {
        Decision.Outcome = TWatchOutcome::BaselineUnusable;
        return Decision;
    }
    if (State == TBaselineState::Usable && !Accept) {
        // Usable implies that Baseline is set.
        const TSavedReport& Saved = *Baseline;
        Decision.Compared = CompareReportParts(Saved, Today, Watched);
        Decision.SegmentGone = Saved.Segment && !Today.Segment;
        Decision.BaselineLacksSegment = !Saved.Segment && Today.Segment;
        // Set here because CompareReportParts leaves it false.
        Decision.Compared.MeasuredGone = Saved.Measured && !Today.Measured;
        Decision.BaselineLacksMeasured = !Saved.Measured && Today.Measured;
        // A segment gone today is counted separately, since Compared.Segment is none when Today
        // lacks the segment.
        const bool Changed =
            Decision.Compared.Changed() || Decision.SegmentGone || Decision.Compared.MeasuredGone;
        Decision.Outcome = Changed ? TWatchOutcome::Changed : TWatchOutcome::Unchanged;
        Decision.Severity = Changed ? TWatchSeverity::Warning : TWatchSeverity::Info;
        return Decision;
    }
    // Today's firmware becomes the baseline: nothing is left to compare.
    Decision.Outcome = Accept ? TWatchOutcome::Accepted : TWatchOutcome::FirstBaseline;
    Decision.Severity = TWatchSeverity::Info;
    Decision.SaveToday = true;
    // Only a usable baseline is set, so this applies only when its segment's digest differs from
    // today's; a missing or unusable one yields no replaced fingerprint.
    if (Accept && Baseline && Baseline->Segment && Today.Segment && Baseline->Segment->Digest != Today.Segment->Digest)
        Decision.ReplacedFingerprint = Baseline->Segment->Fingerprint;
    return Decision;
}

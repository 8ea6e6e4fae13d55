// SPDX-License-Identifier: MIT
#include "WatchDecision.h"

TWatchDecision DecideWatch(TBaselineState State, const std::optional<TSavedReport>& Baseline,
                           const std::optional<TFirmwareReport>& Today, bool Accept)
{
    TWatchDecision Decision;
    // A failed read decides nothing about the baseline, not even an accept.
    if (!Today)
        return Decision;
    if (State == TBaselineState::Unusable && !Accept) {
        Decision.Outcome = TWatchOutcome::BaselineUnusable;
        return Decision;
    }
    if (State == TBaselineState::Usable && !Accept) {
        Decision.Comparison = CompareReports(*Baseline, *Today);
        const bool Changed = Decision.Comparison->Changed;
        Decision.Outcome = Changed ? TWatchOutcome::Changed : TWatchOutcome::Unchanged;
        Decision.Severity = Changed ? TWatchSeverity::Warning : TWatchSeverity::Info;
        return Decision;
    }
    // Today's firmware becomes the baseline, so the metrics say unchanged.
    Decision.Outcome = Accept ? TWatchOutcome::Accepted : TWatchOutcome::FirstBaseline;
    Decision.Severity = TWatchSeverity::Info;
    Decision.SaveToday = true;
    Decision.Comparison = CompareReports(SavedReportOf(*Today), *Today);
    if (Accept && Baseline && Baseline->Digest != Today->Digest)
        Decision.ReplacedFingerprint = Baseline->Fingerprint;
    return Decision;
}

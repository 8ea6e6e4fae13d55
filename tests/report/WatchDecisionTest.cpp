// SPDX-License-Identifier: MIT
// DecideWatch over every input it takes: the baseline missing, matching,
// differing or unusable; today's read done or failed; --accept or not.
#include "Report.h"
#include "ReportComparison.h"
#include "RegionFixtures.h"
#include "WatchDecision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

enum class TBaselineKind { Missing, Same, Other, Unusable };
enum class TToday { Read, Failed };

struct TDecisionCase {
    const char* What;
    TBaselineKind Baseline;
    TToday Today;
    bool Accept;
    TWatchOutcome Outcome;
    TWatchSeverity Severity;
    bool Saves;
    // None: no comparison for the metrics; else whether it says changed.
    std::optional<bool> ComparedChanged;
    bool NamesReplaced;  // the accepted change names the old fingerprint
};

TEST(WatchDecision, EachInputDecidesWhatIsSavedComparedAndHowGraveItIs)
{
    using O = TWatchOutcome;
    using S = TWatchSeverity;
    using B = TBaselineKind;
    const TDecisionCase Cases[] = {
        {"first run", B::Missing, TToday::Read, false, O::FirstBaseline, S::Info, true, false, false},
        {"first run accepted", B::Missing, TToday::Read, true, O::Accepted, S::Info, true, false, false},
        {"unchanged", B::Same, TToday::Read, false, O::Unchanged, S::Info, false, false, false},
        {"changed", B::Other, TToday::Read, false, O::Changed, S::Warning, false, true, false},
        {"change accepted", B::Other, TToday::Read, true, O::Accepted, S::Info, true, false, true},
        {"same accepted again", B::Same, TToday::Read, true, O::Accepted, S::Info, true, false, false},
        {"unusable", B::Unusable, TToday::Read, false, O::BaselineUnusable, S::Error, false, std::nullopt, false},
        {"unusable accepted away", B::Unusable, TToday::Read, true, O::Accepted, S::Info, true, false, false},
        // A failed read decides nothing, whatever the baseline and --accept.
        {"read failed, no baseline", B::Missing, TToday::Failed, false, O::ReadFailed, S::Error, false, std::nullopt,
         false},
        {"read failed, baseline", B::Same, TToday::Failed, false, O::ReadFailed, S::Error, false, std::nullopt, false},
        {"read failed, accept", B::Other, TToday::Failed, true, O::ReadFailed, S::Error, false, std::nullopt, false},
        {"read failed, unusable", B::Unusable, TToday::Failed, true, O::ReadFailed, S::Error, false, std::nullopt,
         false},
    };

    const TFirmwareReport Today = BuildFirmwareReport("today", SampleRegion());
    std::string OtherRegion = SampleRegion();
    OtherRegion[0x100] ^= 0x55;
    const TSavedReport Other = SavedReportOf(BuildFirmwareReport("earlier", OtherRegion));
    ASSERT_NE(Other.Fingerprint, Today.Fingerprint);

    for (const TDecisionCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        TBaselineState State = TBaselineState::Missing;
        std::optional<TSavedReport> Baseline;
        if (Case.Baseline == B::Same || Case.Baseline == B::Other) {
            State = TBaselineState::Usable;
            Baseline = Case.Baseline == B::Same ? SavedReportOf(Today) : Other;
        } else if (Case.Baseline == B::Unusable) {
            State = TBaselineState::Unusable;
        }
        const std::optional<TFirmwareReport> Read =
            Case.Today == TToday::Read ? std::optional<TFirmwareReport>(Today) : std::nullopt;

        const TWatchDecision Decision = DecideWatch(State, Baseline, Read, Case.Accept);
        EXPECT_EQ(Decision.Outcome, Case.Outcome);
        EXPECT_EQ(Decision.Severity, Case.Severity);
        EXPECT_EQ(Decision.SaveToday, Case.Saves);
        ASSERT_EQ(Decision.Comparison.has_value(), Case.ComparedChanged.has_value());
        if (Decision.Comparison) {
            EXPECT_EQ(Decision.Comparison->Changed, *Case.ComparedChanged);
            EXPECT_EQ(Decision.Comparison->NewFingerprint, Today.Fingerprint);
            // What the metrics compare with: the baseline kept, or today's
            // report once it is the baseline.
            EXPECT_EQ(Decision.Comparison->OldFingerprint,
                      Case.Saves || Case.Baseline == B::Same ? Today.Fingerprint : Other.Fingerprint);
        }
        EXPECT_EQ(Decision.ReplacedFingerprint,
                  Case.NamesReplaced ? std::optional<std::string>(Other.Fingerprint) : std::nullopt);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// DecideWatch over every input it takes: the baseline missing, matching,
// differing or unusable; today's read done or failed; --accept or not.
#include "MeasuredReport.h"
#include "RegionReport.h"
#include "PcrValuesText.h"
#include "Report.h"
#include "ReportComparison.h"
#include "RegionFixtures.h"
#include "WatchDecision.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

// How a case sets up the baseline: none at all, today's own segment, a segment with one changed
// byte, or a state marked unusable with no saved report.
enum class TBaselineKind { Missing, Same, Other, Unusable };
enum class TToday { Read, Failed };

// One row of the decision table for reports that hold a segment only. ComparedChanged and
// NamesReplaced say what the decision's segment comparison and replaced fingerprint must hold.
struct TDecisionCase {
    const char* What;
    TBaselineKind Baseline;
    TToday Today;
    bool Accept;
    TWatchOutcome Outcome;
    TWatchSeverity Severity;
    bool Saves;
    // None: nothing compared (a save makes today's report the baseline);
    // else whether the comparison says changed.
    std::optional<bool> ComparedChanged;
    bool NamesReplaced;  // the accepted change names the old fingerprint
};

TEST(WatchDecision, EachInputDecidesWhatIsSavedComparedAndHowGraveItIs)
{
    using O = TWatchOutcome;
    using S = TWatchSeverity;
    using B = TBaselineKind;
    // In this table, a comparison happens only when the read succeeded, the baseline is usable and
    // --accept is off. A successful read with --accept always saves today, whatever the baseline.
    const TDecisionCase Cases[] = {
        {"first run", B::Missing, TToday::Read, false, O::FirstBaseline, S::Info, true, std::nullopt, false},
        {"first run accepted", B::Missing, TToday::Read, true, O::Accepted, S::Info, true, std::nullopt, false},
        {"unchanged", B::Same, TToday::Read, false, O::Unchanged, S::Info, false, false, false},
        {"changed", B::Other, TToday::Read, false, O::Changed, S::Warning, false, true, false},
        {"change accepted", B::Other, TToday::Read, true, O::Accepted, S::Info, true, std::nullopt, true},
        {"same accepted again", B::Same, TToday::Read, true, O::Accepted, S::Info, true, std::nullopt, false},
        {"unusable", B::Unusable, TToday::Read, false, O::BaselineUnusable, S::Error, false, std::nullopt, false},
        {"unusable accepted away", B::Unusable, TToday::Read, true, O::Accepted, S::Info, true, std::nullopt,
         false},
        // A failed read decides nothing, whatever the baseline and --accept.
        {"read failed, no baseline", B::Missing, TToday::Failed, false, O::ReadFailed, S::Error, false, std::nullopt,
         false},
        {"read failed, baseline", B::Same, TToday::Failed, false, O::ReadFailed, S::Error, false, std::nullopt, false},
        {"read failed, accept", B::Other, TToday::Failed, true, O::ReadFailed, S::Error, false, std::nullopt, false},
        {"read failed, unusable", B::Unusable, TToday::Failed, true, O::ReadFailed, S::Error, false, std::nullopt,
         false},
    };

    // Today's report comes from the fixture region. The other baseline differs by one byte XORed
    // with 0x55, and the ASSERT confirms that this gives another fingerprint before any case
    // relies on it.
    const TFirmwareReport Today = ReportOfRegion("today", SampleRegion());
    std::string OtherRegion = SampleRegion();
    OtherRegion[0x100] ^= 0x55;
    const TSavedSegment OtherSegment = SavedSegmentOf(ReportOfRegion("earlier", OtherRegion));
    ASSERT_NE(OtherSegment.Fingerprint, Today.Fingerprint);
    // Only the segment is saved and the measured part is empty, so these cases exercise the
    // segment decision alone.
    const TSavedReport Other{OtherSegment, std::nullopt};

    for (const TDecisionCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Missing and Unusable both leave Baseline empty, and only State tells them apart, so
        // DecideWatch has to look at State and not just at the optional.
        TBaselineState State = TBaselineState::Missing;
        std::optional<TSavedReport> Baseline;
        if (Case.Baseline == B::Same || Case.Baseline == B::Other) {
            State = TBaselineState::Usable;
            Baseline = Case.Baseline == B::Same ? TSavedReport{SavedSegmentOf(Today), std::nullopt} : Other;
        } else if (Case.Baseline == B::Unusable) {
            State = TBaselineState::Unusable;
        }
        // A failed read is modelled as an empty segment report, not as an exception.
        const std::optional<TFirmwareReport> Read =
            Case.Today == TToday::Read ? std::optional<TFirmwareReport>(Today) : std::nullopt;

        // Today's measured part is always empty in this test.
        const TWatchDecision Decision = DecideWatch(State, Baseline, TReport{Read, std::nullopt}, Case.Accept);
        EXPECT_EQ(Decision.Outcome, Case.Outcome);
        EXPECT_EQ(Decision.Severity, Case.Severity);
        EXPECT_EQ(Decision.SaveToday, Case.Saves);
        // Only the segment comparison is checked here, because neither side holds a measured part.
        const std::optional<TReportComparison>& Comparison = Decision.Compared.Segment;
        ASSERT_EQ(Comparison.has_value(), Case.ComparedChanged.has_value());
        if (Comparison) {
            EXPECT_EQ(Comparison->Changed, *Case.ComparedChanged);
            EXPECT_EQ(Comparison->NewFingerprint, Today.Fingerprint);
            // The baseline kept is the old side.
            EXPECT_EQ(Comparison->OldFingerprint,
                      Case.Baseline == B::Same ? Today.Fingerprint : OtherSegment.Fingerprint);
        }
        // Only accepting over a differing baseline names that baseline's fingerprint. Accepting
        // over the same fingerprint, or over a missing or unusable baseline, names none.
        EXPECT_EQ(Decision.ReplacedFingerprint,
                  Case.NamesReplaced ? std::optional<std::string>(OtherSegment.Fingerprint) : std::nullopt);
    }
}

// Reads a whole sample file as bytes from the directory given by FWREPORT_MEASURED_SAMPLES. A file
// that cannot be opened yields an empty string, not an exception.
std::string ReadSample(const std::string& Name)
{
    std::ifstream File(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

// Builds a measured report from a sample's event log (Name.bin) and its PCR values (Name.pcrs).
// The two files share the same base name.
TMeasuredReport SampleMeasured(const std::string& Name)
{
    return BuildMeasuredReport(Name, ReadSample(Name + ".bin"), ParsePcrValuesText(ReadSample(Name + ".pcrs")));
}

// What each side holds of the two parts: the segment (S) and the measured
// boot (M), the same as the other side's or another.
enum class THeld { Neither, Segment, Measured, Both, OtherMeasured, BothOther };

// One row for reports that may hold a segment, a measured part, both or neither. The booleans are
// the decision's flags, in the order the loop checks them.
struct TPartsCase {
    const char* What;
    THeld Baseline;  // Neither: no baseline at all
    THeld Today;     // Neither: nothing could be read
    bool Accept;
    TWatchOutcome Outcome;
    bool Saves;
    bool SegmentUnread, LacksMeasured, LacksSegment, SegmentGone, MeasuredGone;
    std::optional<bool> MeasuredChanged;  // none: no measured comparison
};

TEST(WatchDecision, TheSegmentAndTheMeasuredBootAreEachWatchedWhereTheyCanBeRead)
{
    using O = TWatchOutcome;
    using H = THeld;
    // Severity is not listed in the rows. The loop derives it from each row's Outcome.
    const TPartsCase Cases[] = {
        // Lockdown: the segment is refused, the log is read.
        {"lockdown, first run", H::Neither, H::Measured, false, O::FirstBaseline, true, true, false, false, false,
         false, std::nullopt},
        {"lockdown, unchanged", H::Measured, H::Measured, false, O::Unchanged, false, true, false, false, false, false,
         false},
        {"lockdown, other firmware", H::Measured, H::OtherMeasured, false, O::Changed, false, true, false, false, false,
         false, true},
        {"lockdown, accepted", H::Measured, H::OtherMeasured, true, O::Accepted, true, true, false, false, false,
         false, std::nullopt},
        // Neither read: as a failed read always was, whatever is saved.
        {"nothing read", H::Both, H::Neither, false, O::ReadFailed, false, false, false, false, false, false,
         std::nullopt},
        // A baseline of an earlier version: the segment is compared, the
        // measured part noted as missing until a change is accepted.
        {"old baseline, today both", H::Segment, H::Both, false, O::Unchanged, false, false, true, false, false, false,
         std::nullopt},
        {"old baseline accepted", H::Segment, H::Both, true, O::Accepted, true, false, false, false, false, false,
         std::nullopt},
        {"both, unchanged", H::Both, H::Both, false, O::Unchanged, false, false, false, false, false, false, false},
        {"both, measured changed", H::Both, H::BothOther, false, O::Changed, false, false, false, false, false,
         false, true},
        // A part the baseline holds that cannot be read today is a change.
        {"segment refused since", H::Both, H::Measured, false, O::Changed, false, true, false, false, true, false,
         false},
        {"log gone since", H::Both, H::Segment, false, O::Changed, false, false, false, false, false, true,
         std::nullopt},
        {"segment readable again", H::Measured, H::Both, false, O::Unchanged, false, false, false, true, false, false,
         false},
    };

    // Measured and Other come from two different samples, which gives the measured comparison
    // something to differ in.
    const TFirmwareReport Segment = ReportOfRegion("today", SampleRegion());
    const TMeasuredReport Measured = SampleMeasured("ovmf-tpm2");
    const TMeasuredReport Other = SampleMeasured("ovmf-ms-code-tpm2");
    // Turns a THeld into a saved baseline. OtherMeasured and BothOther match neither test and
    // would give an empty report, but no case uses them for a baseline.
    auto Saved = [&](THeld Held) {
        TSavedReport Report;
        if (Held == H::Segment || Held == H::Both)
            Report.Segment = SavedSegmentOf(Segment);
        if (Held == H::Measured || Held == H::Both)
            Report.Measured = Measured;
        return Report;
    };

    for (const TPartsCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::optional<TSavedReport> Baseline;
        if (Case.Baseline != H::Neither)
            Baseline = Saved(Case.Baseline);
        // BothOther keeps the same segment but takes the other measured sample, so only the
        // measured comparison can change.
        TReport Today;
        if (Case.Today == H::Segment || Case.Today == H::Both || Case.Today == H::BothOther)
            Today.Segment = Segment;
        if (Case.Today == H::Measured || Case.Today == H::Both)
            Today.Measured = Measured;
        if (Case.Today == H::OtherMeasured || Case.Today == H::BothOther)
            Today.Measured = Other;
        // The state is Missing whenever no baseline is given. Unusable is not exercised in this
        // table.
        const TWatchDecision Decision =
            DecideWatch(Baseline ? TBaselineState::Usable : TBaselineState::Missing, Baseline, Today, Case.Accept);
        EXPECT_EQ(Decision.Outcome, Case.Outcome);
        EXPECT_EQ(Decision.SaveToday, Case.Saves);
        EXPECT_EQ(Decision.SegmentUnread, Case.SegmentUnread);
        EXPECT_EQ(Decision.BaselineLacksMeasured, Case.LacksMeasured);
        EXPECT_EQ(Decision.BaselineLacksSegment, Case.LacksSegment);
        EXPECT_EQ(Decision.SegmentGone, Case.SegmentGone);
        EXPECT_EQ(Decision.Compared.MeasuredGone, Case.MeasuredGone);
        const std::optional<TMeasuredComparison>& MeasuredCompared = Decision.Compared.Measured;
        ASSERT_EQ(MeasuredCompared.has_value(), Case.MeasuredChanged.has_value());
        if (MeasuredCompared) {
            EXPECT_EQ(MeasuredCompared->Changed(), *Case.MeasuredChanged);
            // The firmware build differs: PCR 0 is named first.
            if (*Case.MeasuredChanged) {
                EXPECT_EQ(MeasuredCompared->Changes.front().Pcr, 0u);
            }
        }
        // Severity follows from the outcome alone: Changed is a warning, ReadFailed is an error,
        // and every other outcome is information.
        EXPECT_EQ(Decision.Severity, Case.Outcome == O::Changed      ? TWatchSeverity::Warning
                                     : Case.Outcome == O::ReadFailed ? TWatchSeverity::Error
                                                                     : TWatchSeverity::Info);
    }
}

}  // namespace

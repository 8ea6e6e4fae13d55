// SPDX-License-Identifier: MIT
#include "ModeViews.h"

#include "MeasuredJson.h"
#include "MeasuredText.h"
#include "PlainText.h"
#include "PrometheusMetrics.h"
#include "ReportJsonWriter.h"

#include <optional>

#ifndef FWREPORT_VERSION
#error "FWREPORT_VERSION must be defined by the build"
#endif

std::string FullReportView(const TReportRead& Read)
{
    if (!Read.Report.Segment)
        return FormatMeasuredText(*Read.Report.Measured);
    return FormatListingAndFingerprint(Read.Report.Segment->Texts, Read.Report.Segment->Fingerprint);
}

std::string StringsReportView(const TReportRead& Read)
{
    return FormatListing(Read.Report.Segment->Texts);
}

std::string FingerprintReportView(const TReportRead& Read)
{
    return FormatFingerprint(Read.Report.Segment->Fingerprint);
}

std::string StructuresReportView(const TReportRead& Read)
{
    return FormatStructureLines(Read.Report.Segment->Structures);
}

std::string JsonReportView(const TReportRead& Read)
{
    // A report without the segment that was not asked for is --measured's,
    // which has a view of its own; one whose segment could not be read is
    // the report that --compare and the watch read back.
    if (!Read.Report.Segment && Read.SegmentError.empty())
        return FormatMeasuredJson(*Read.Report.Measured);
    return ReportJson(Read.Report, std::string(Read.SegmentSource), std::string(Read.SegmentError));
}

std::string MetricsReportView(const TReportRead& Read)
{
    return FormatMetrics(Read.Report);
}

std::string HelpView(const TReportRead&)
{
    return HelpText();
}

std::string VersionView(const TReportRead&)
{
    return std::string(ProgramName) + " " FWREPORT_VERSION "\n";
}

std::string TextComparisonView(const TComparisonRead& Comparison)
{
    const TComparison& Compared = Comparison.Compared;
    const bool MeasuredChanged = Compared.MeasuredChanged().value_or(false);
    // The first line answers for the whole report, as the exit status and
    // the JSON's "changed" do: a script that reads it alone is not misled.
    std::string Text;
    if (!Compared.Segment)
        Text = std::string(MeasuredChanged ? "changed" : "unchanged") + ": the measured boot\n";
    else if (!Compared.Segment->Changed && MeasuredChanged)
        Text = "changed: the measured boot; the segment is unchanged: " + Compared.Segment->NewFingerprint + "\n";
    else
        Text = FormatComparison(*Compared.Segment);
    if (!Comparison.Saved.Segment && Comparison.Today.Segment)
        Text += "segment: not compared, the saved report has no legacy firmware segment\n";
    if (Compared.Measured)
        return Text + FormatMeasuredComparisonText(*Compared.Measured);
    if (Compared.MeasuredGone)
        return Text + "measured: changed, the saved report holds the measured boot and this machine has no event "
                      "log today\n";
    // One side's measured part has nothing to be compared with.
    if (Comparison.Saved.Measured && Comparison.Today.MeasuredUnreadable)
        return Text + "measured: not compared, today's event log cannot be read\n";
    if (Comparison.Saved.Measured)
        return Text + "measured: not compared, today's reading has no event log (--event-log FILE gives one)\n";
    if (Comparison.Today.Measured)
        return Text + "measured: not compared, the saved report has no measured part\n";
    return Text;
}

std::string JsonComparisonView(const TComparisonRead& Comparison)
{
    return ReportComparisonJson(Comparison.Compared);
}

std::string MetricsComparisonView(const TComparisonRead& Comparison)
{
    return FormatMetrics(Comparison.Today, &Comparison.Compared);
}

std::string MetricsFailureView(const TReportRead& Read)
{
    return FormatMetrics(Read.Report);
}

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

std::string FullReportView(const TReportRead& Report)
{
    if (!Report.Segment)
        return FormatMeasuredText(*Report.Measured);
    return FormatListingAndFingerprint(Report.Segment->Texts, Report.Segment->Fingerprint);
}

std::string StringsReportView(const TReportRead& Report)
{
    return FormatListing(Report.Segment->Texts);
}

std::string FingerprintReportView(const TReportRead& Report)
{
    return FormatFingerprint(Report.Segment->Fingerprint);
}

std::string StructuresReportView(const TReportRead& Report)
{
    return FormatStructureLines(Report.Segment->Structures);
}

std::string JsonReportView(const TReportRead& Report)
{
    if (!Report.Segment)
        return FormatMeasuredJson(*Report.Measured);
    return FirmwareReportJson(*Report.Segment, Report.Measured);
}

std::string MetricsReportView(const TReportRead& Report)
{
    return FormatMetrics(Report.Segment, nullptr, {Report.Measured, std::nullopt, Report.MeasuredUnreadable});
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
    const std::string Segment = FormatComparison(Comparison.Segment);
    if (Comparison.Measured)
        return Segment + FormatMeasuredComparisonText(*Comparison.Measured);
    // One side's measured part has nothing to be compared with.
    if (Comparison.Saved.Measured && Comparison.Today.MeasuredUnreadable)
        return Segment + "measured: not compared, today's event log cannot be read\n";
    if (Comparison.Saved.Measured)
        return Segment + "measured: not compared, today's reading has no event log (--event-log FILE gives one)\n";
    if (Comparison.Today.Measured)
        return Segment + "measured: not compared, the saved report has no measured part\n";
    return Segment;
}

std::string JsonComparisonView(const TComparisonRead& Comparison)
{
    return ReportComparisonJson(Comparison.Segment, Comparison.Measured);
}

std::string MetricsComparisonView(const TComparisonRead& Comparison)
{
    return FormatMetrics(Comparison.Today.Segment, &Comparison.Segment,
                         {Comparison.Today.Measured,
                          Comparison.Measured ? std::optional<bool>(Comparison.Measured->Changed()) : std::nullopt,
                          Comparison.Today.MeasuredUnreadable});
}

std::string MetricsFailureView(const TReportRead& Report)
{
    return FormatMetrics(nullptr, nullptr, {Report.Measured, std::nullopt, Report.MeasuredUnreadable});
}

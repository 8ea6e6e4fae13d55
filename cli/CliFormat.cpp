// SPDX-License-Identifier: MIT
#include "CliFormat.h"

#include "PlainText.h"
#include "PrometheusMetrics.h"
#include "ReportJsonWriter.h"

std::string FormatCliReport(const TFirmwareReport& Report, TOutputMode Mode)
{
    // Each mode picks one view of the report; Metrics gets only the report, with null as its
    // second input.
    switch (Mode) {
    case TOutputMode::Strings:
        return FormatListing(Report.Texts);
    case TOutputMode::Fingerprint:
        return FormatFingerprint(Report.Fingerprint);
    case TOutputMode::Structures:
        return FormatStructureLines(Report.Structures);
    case TOutputMode::Json:
        return FirmwareReportJson(Report);
    case TOutputMode::Metrics:
        return FormatMetrics(&Report, nullptr);
    // Full, and any value the cases do not name, falls through to the listing followed by the
    // fingerprint.
    case TOutputMode::Full:
        break;
    }
    return FormatListingAndFingerprint(Report.Texts, Report.Fingerprint);
}

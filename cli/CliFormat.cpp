// SPDX-License-Identifier: MIT
#include "CliFormat.h"

#include "CliMetrics.h"
#include "ReportJson.h"
#include "StructuresFormat.h"
#include "Text.h"

namespace {

std::string FormatPlainListing(const TFirmwareReport& Report, std::string_view Newline)
{
    std::string Listing = BuildFirmwareListing(Report.Texts);
    if (Listing.empty())
        return Listing;
    std::string Text = Cp1252ToUtf8(NormaliseLineBreaks(Listing, Newline));
    Text.append(Newline);
    return Text;
}

}  // namespace

std::string FormatCliReport(const TFirmwareReport& Report, TOutputMode Mode, std::string_view Newline)
{
    switch (Mode) {
    case TOutputMode::Strings:
        return FormatPlainListing(Report, Newline);
    case TOutputMode::Fingerprint:
        return Report.Fingerprint + std::string(Newline);
    case TOutputMode::Structures:
        return FormatStructureLines(Report.Structures, Newline);
    case TOutputMode::Json:
        return FirmwareReportJson(Report, Newline);
    case TOutputMode::Metrics:
        return FormatMetrics(&Report, nullptr);
    case TOutputMode::Full:
        break;
    }
    std::string Text = FormatPlainListing(Report, Newline);
    Text.append(Newline);
    Text.append("fingerprint: ").append(Report.Fingerprint).append(Newline);
    return Text;
}

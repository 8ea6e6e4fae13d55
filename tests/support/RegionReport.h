// SPDX-License-Identifier: MIT
// A report of one copy of the whole segment, as an image gives it: the
// texts from its top 8 KiB, the rest from all of it, through the report's
// one builder.
#pragma once

#include "FirmwareSegment.h"
#include "Report.h"

#include <string>
#include <string_view>
#include <utility>

inline TFirmwareReport ReportOfRegion(std::string Source, std::string_view Region,
                                      TReportParts Parts = TReportParts::All)
{
    return BuildFirmwareReport(std::move(Source), FirmwareStringsWindow(Region), Region, Parts);
}

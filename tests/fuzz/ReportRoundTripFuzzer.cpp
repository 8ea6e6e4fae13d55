// SPDX-License-Identifier: MIT
// The round trip of --json and --compare: the JSON report of any firmware,
// read back by the saved-report parser, must be accepted and compare as
// unchanged with the report it was written from. The fuzzer's bytes are the
// top 8 KiB, where the texts are found; the rest of the segment is zeros.
#include "FuzzCheck.h"

#include "FirmwareSegment.h"
#include "PlainText.h"
#include "Report.h"
#include "ReportComparison.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

void CheckRoundTrip(const TFirmwareReport& Report)
{
    const std::string Json = ReportJson({Report, std::nullopt});
    TSavedSegment Saved;
    try {
        Saved = ParseSavedReport(Json).Segment.value();
    } catch (const ESavedReportError& Error) {
        std::fprintf(stderr, "the parser refused what --json wrote: %s\n", Error.what());
        std::abort();
    }
    FUZZ_CHECK(Saved.Digest == Report.Digest);
    FUZZ_CHECK(Saved.Fingerprint == Report.Fingerprint);
    FUZZ_CHECK(Saved.Texts == SavedSegmentOf(Report).Texts);
    const TReportComparison Comparison = CompareReports(Saved, Report);
    FUZZ_CHECK(!Comparison.Changed);
    FUZZ_CHECK(Comparison.Removed.empty() && Comparison.Added.empty());
    FUZZ_CHECK(FormatComparison(Comparison) == "unchanged: " + Report.Fingerprint + "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string Region(FirmwareRegionSize, '\0');
    const std::size_t Window = FirmwareStringsAddress - FirmwareRegionAddress;
    std::copy_n(Data, std::min<std::size_t>(Size, FirmwareStringsSize), Region.begin() + Window);
    // The source is a path as the OS gave it: any bytes, not always UTF-8.
    const std::string Source(reinterpret_cast<const char*>(Data), std::min<std::size_t>(Size, 16));
    const TFirmwareReport Report = BuildFirmwareReport(Source, FirmwareStringsWindow(Region), Region);
    CheckRoundTrip(Report);
    return 0;
}

// SPDX-License-Identifier: MIT
#include "Report.h"

#include "FirmwareSegment.h"
#include "Hex.h"

// Both inputs are size-checked before any member is filled, so a wrong-sized window or region
// throws and no partly built report is returned. The texts come from StringsWindow alone; the
// digest, fingerprint, structures and blocks all come from Region.
TFirmwareReport BuildFirmwareReport(std::string Source, std::string_view StringsWindow, std::string_view Region,
                                    TReportParts Parts)
{
    RequireFirmwareSize(StringsWindow, FirmwareStringsSize, "the firmware's top 8 KiB");
    RequireFirmwareRegion(Region);
    TFirmwareReport Report;
    Report.Source = std::move(Source);
    Report.Texts = FindFirmwareTexts(StringsWindow, FirmwareStringsAddress);
    Report.Digest = FirmwareDigest(Region);
    Report.Fingerprint = FirmwareFingerprint(Report.Digest);
    // Returning here leaves Structures default-constructed and Blocks all zero bytes, from its {}
    // initializer.
    if (Parts == TReportParts::TextsAndDigest)
        return Report;
    Report.Structures = FindFirmwareStructures(Region);
    Report.Blocks = SegmentBlockDigests(Region);
    return Report;
}

std::string HexDigest(const TSHA1Digest& Digest)
{
    // Viewed as chars so the byte formatter can take it; 20 digest bytes give 40 hex digits.
    return FormatHexBytes(std::string_view(reinterpret_cast<const char*>(Digest.data()), Digest.size()));
}

// SPDX-License-Identifier: MIT
// Reading the firmware region from an image file instead of the machine,
// and today's report from either.
#pragma once

#include "Report.h"

#include <optional>
#include <stdexcept>
#include <string>

// An image that cannot be used; what() is a UTF-8 sentence naming the file
// and the reason.
class EFirmwareImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the last FirmwareRegionSize (65,536) bytes of the file at Path
// (UTF-8): a dump of the segment 0xF0000..0xFFFFF, or a whole legacy
// firmware image, whose top is mapped at 0xFFFFF. Only those bytes are read;
// the file is positioned, never read from the start. Throws
// EFirmwareImageError when the file is missing, unreadable, a directory,
// cannot be positioned (a pipe, a terminal) or holds fewer bytes.
std::string ReadFirmwareImage(const std::string& Path);

// Today's report, as a report run reads it: from ImagePath, or the machine's
// firmware in the window's two reads (ReadMachineFirmwareAsTheWindowDoes).
// None when the read fails, with Error set to the reader's message (UTF-8,
// possibly several lines). Parts as BuildFirmwareReport's.
std::optional<TFirmwareReport> ReadTodaysReport(const std::optional<std::string>& ImagePath, std::string& Error,
                                                TReportParts Parts = TReportParts::All);

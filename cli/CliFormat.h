// The report of fwreport-cli, built from the 64 KiB firmware region and
// written as UTF-8 text in one of the output modes.
#pragma once

#include "CliOptions.h"
#include "FirmwareReport.h"
#include "FirmwareStructures.h"
#include "SHA1.h"
#include "SegmentBlocks.h"
#include "Text.h"

#include <string>
#include <string_view>
#include <vector>

struct TCliReport {
    std::string Source;                // the image path, or what ReadFirmware reads
    std::vector<TFirmwareText> Texts;  // the listed texts of the top 8 KiB
    std::string Fingerprint;           // 28 characters
    TSHA1Digest Digest;                // the SHA-1 digest the fingerprint encodes
    TFirmwareStructures Structures;    // found in the whole segment
    TSegmentBlocks Blocks;             // the digest of each 256-byte block
};

// The texts are found in StringsWindow, the top 8 KiB (0xFE000..0xFFFFF);
// the fingerprint, digest, structures and blocks cover Region, the whole
// segment (0xF0000..0xFFFFF). They are separate reads of the machine's
// firmware, as the window makes them. Throws std::invalid_argument when either has the
// wrong size.
TCliReport BuildCliReport(std::string Source, std::string_view StringsWindow, std::string_view Region);

// The same with both taken from one copy of the segment, as an image gives it.
TCliReport BuildCliReport(std::string Source, std::string_view Region);

// The report as UTF-8 text; every line, including the last, ends with
// Newline. A line break inside a firmware text (CR LF, lone CR or lone LF)
// is written as Newline in the plain modes and kept as CR / LF in JSON.
// The metrics end their lines in LF whatever Newline is.
std::string FormatCliReport(const TCliReport& Report, TOutputMode Mode, std::string_view Newline);

// Bytes in Windows code page 1252 as UTF-8. The five bytes the code page
// leaves undefined map to the C1 control of the same value, as Windows'
// own conversion does, so every byte string has a result.
std::string Cp1252ToUtf8(std::string_view Text);

// The digest as 40 lower-case hex digits.
std::string HexDigest(const TSHA1Digest& Digest);

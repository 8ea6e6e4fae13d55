// SPDX-License-Identifier: MIT
// The firmware report that both front ends show: the listed texts of the top
// 8 KiB, the digest and fingerprint of the whole segment, and its structures,
// built once from the segment's bytes.
// Pure byte logic: no OS, no toolkit, no I/O.
#pragma once

#include "FirmwareTexts.h"
#include "FirmwareStructures.h"
#include "SHA1.h"
#include "SegmentBlocks.h"

#include <string>
#include <string_view>
#include <vector>

struct TFirmwareReport {
    std::string Source;                // the image path, or what ReadFirmware reads
    std::vector<TFirmwareText> Texts;  // the listed texts of the top 8 KiB
    std::string Fingerprint;           // 28 characters
    TSHA1Digest Digest;                // the SHA-1 digest the fingerprint encodes
    TFirmwareStructures Structures;    // found in the whole segment
    TSegmentBlocks Blocks{};           // the digest of each 256-byte block
};

// What a report is built with: the texts and the digest alone (which the
// listing and the fingerprint need), or also the structures and the blocks.
// A report built with fewer parts has them empty.
enum class TReportParts { TextsAndDigest, All };

// The texts are found in StringsWindow, the top 8 KiB (0xFE000..0xFFFFF);
// the fingerprint, digest, structures and blocks cover Region, the whole
// segment (0xF0000..0xFFFFF). They are separate reads of the machine's firmware, as
// the window makes them. Throws std::invalid_argument when either has the
// wrong size.
TFirmwareReport BuildFirmwareReport(std::string Source, std::string_view StringsWindow, std::string_view Region,
                                    TReportParts Parts = TReportParts::All);

// The digest as 40 lower-case hex digits, the form the report's JSON gives.
std::string HexDigest(const TSHA1Digest& Digest);

// SPDX-License-Identifier: MIT
// The plain view: the report and the comparison as fwreport-cli's lines,
// UTF-8, every line (the last included) ended by LF; a line break inside a
// firmware text (CR LF, lone CR or lone LF) is written as LF. The words for
// the structures and the areas of the segment are here, and the JSON
// (ReportJsonWriter.h) takes its names from them.
// Pure: no I/O.
#pragma once

#include "FirmwareTexts.h"
#include "FirmwareStructures.h"
#include "ReportComparison.h"
#include "SegmentAreas.h"

#include <string>
#include <vector>

// The listing, one line per text line; empty when no text is listed.
std::string FormatListing(const std::vector<TFirmwareText>& Texts);

// The fingerprint on a line of its own (--fingerprint).
std::string FormatFingerprint(const std::string& Fingerprint);

// What fwreport-cli prints by default: the listing, an empty line, and
// "fingerprint: " with the fingerprint.
std::string FormatListingAndFingerprint(const std::vector<TFirmwareText>& Texts, const std::string& Fingerprint);

// One line per structure and per fixed item, in address order. A line whose
// checksum fails, or that is truncated, carries a '!' between the address
// and the name.
std::string FormatStructureLines(const TFirmwareStructures& Found);

// What a structure is called: with the version its fields give ("SMBIOS 2.8
// entry point"), or its kind's name when its fields are missing.
std::string StructureName(const TFirmwareStructure& Structure);

// "F000:E05B": the reset vector's target, as the plain lines and the JSON
// give it.
std::string FarTargetText(const TResetVector& Reset);

// What the area is, in words: "SMBIOS 2.8 entry point at 0xF59C0", "SMBIOS
// tables at 0xF59E0, 421 bytes (SMBIOS 2.8 entry point at 0xF59C0)", "the top
// 8 KiB, where the texts are listed", "reset vector, BIOS date and model byte".
std::string AreaName(const TSegmentArea& Area);

// The comparison: "unchanged: " and the fingerprint, or both fingerprints,
// the changed ranges (one line per range, "changed 0xF5900-0xF59FF (256
// bytes): " and what it overlaps, or one line saying that the file has no
// blocks to name them by) and the texts removed ("-") and added ("+").
std::string FormatComparison(const TReportComparison& Comparison);

// fwreport-cli --compare: today's report beside one that fwreport-cli
// --json wrote earlier. Reading, checking and comparing the two, and the
// result as text or JSON; the file itself is read by ReadReportFile.
#pragma once

#include "CliFormat.h"
#include "CliOptions.h"
#include "ReportFile.h"
#include "SegmentAreas.h"
#include "SHA1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A listed text as a report holds it: UTF-8, any CR and LF inside kept.
struct TReportText {
    std::uint32_t Address;
    std::string Text;
};

// What a report file says. Only the members the comparison needs are kept;
// "source" and anything else in the file are ignored.
struct TSavedReport {
    std::string Fingerprint;         // as the file gives it; known to encode Digest
    TSHA1Digest Digest;              // from "sha1", the value the comparison trusts
    std::vector<TReportText> Texts;  // "strings", in the file's order
    std::optional<TSegmentBlocks> Blocks;  // "blocks"; none in a report from before they were written
};

// Checks that Json is a report: an object with a "fingerprint" string, a
// "sha1" of 40 hex digits that the fingerprint encodes, and "strings", an
// array of {"address": N, "text": S} with every N in 0xF0000..0xFFFFF.
// Throws EReportFileError naming Path and what is wrong (with line and
// column for a JSON syntax error). "blocks" may be missing; when given it
// must be the 4096 hex digits a report writes.
TSavedReport ParseSavedReport(std::string_view Json, const std::string& Path);

// ReadReportFile, then ParseSavedReport.
TSavedReport ReadSavedReport(const std::string& Path);

struct TReportComparison {
    bool Changed = false;  // the digests differ, or the texts do
    std::string OldFingerprint, NewFingerprint;
    TSHA1Digest OldDigest{}, NewDigest{};
    // The texts, by address and content, found in only one of the two
    // reports; each in address order.
    std::vector<TReportText> Removed, Added;
    // The byte ranges of the 256-byte blocks that differ, adjacent ones
    // merged, each with what today's segment holds there; none when the
    // file has no blocks to compare with.
    std::optional<std::vector<TChangedRange>> Ranges;
};

// Old is the file's report, New the one made now. The ranges are named by
// New's structures: what the changed bytes are now.
TReportComparison CompareReports(const TSavedReport& Old, const TCliReport& New);

// The comparison as UTF-8 text; Mode is Json for one JSON object, anything
// else for the plain lines (the metrics are FormatMetrics'). Every line, the last included, ends with
// Newline.
std::string FormatComparison(const TReportComparison& Comparison, TOutputMode Mode, std::string_view Newline);

// The plain lines of the changed ranges, each ended by Newline: one per
// range, "changed 0xF5900-0xF59FF (256 bytes): " and what it overlaps, or
// one line saying that the file has no blocks to name them by. Empty when
// nothing changed.
std::string FormatChangedRanges(const TReportComparison& Comparison, std::string_view Newline);

// The bytes of all changed ranges; none without ranges.
std::optional<std::uint32_t> ChangedByteCount(const TReportComparison& Comparison);

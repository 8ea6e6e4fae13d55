// SPDX-License-Identifier: MIT
// A report saved earlier beside one made now: what the saved report holds,
// and the comparison of two reports, which knows nothing of how it will be
// shown.
// Pure: no OS, no I/O. The saved report's JSON is read by views/ReportJsonReader.h.
#pragma once

#include "FirmwareSegment.h"
#include "MeasuredReport.h"
#include "Report.h"
#include "SHA1.h"
#include "SegmentAreas.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A listed text as a report holds it: UTF-8, any CR and LF inside kept.
struct TReportText {
    std::uint32_t Address;
    std::string Text;
    bool operator==(const TReportText&) const = default;
};

// The segment's part of a saved report: only the members a comparison
// needs.
struct TSavedSegment {
    std::string Fingerprint;         // known to encode Digest
    TSHA1Digest Digest;              // the value the comparison trusts
    std::vector<TReportText> Texts;  // in the file's order
    std::optional<TSegmentBlocks> Blocks;  // none in a report from before they were written
};

// A saved report, read back: the same parts as today's report (TReport in
// ReportParts.h), each none where the file does not hold it.
struct TSavedReport {
    // None in a report made where the segment could not be read (kernel
    // lockdown), which holds the measured part alone.
    std::optional<TSavedSegment> Segment;
    // The measured boot, built again from the log and the TPM's values the
    // report kept; none in a report made without a log, or by an earlier
    // version.
    std::optional<TMeasuredReport> Measured;
};

// The saved form of a report's segment made now, as its JSON would be read
// back.
TSavedSegment SavedSegmentOf(const TFirmwareReport& Report);

struct TReportComparison {
    bool Changed = false;  // the digests differ, or the texts do
    std::string OldFingerprint, NewFingerprint;
    TSHA1Digest OldDigest{}, NewDigest{};
    // The texts, by address and content, found in only one of the two
    // reports; each in address order.
    std::vector<TReportText> Removed, Added;
    // The byte ranges of the 256-byte blocks that differ, adjacent ones
    // merged, each with what the new segment holds there; none when either
    // side has no blocks, or when the new side is a saved report, whose
    // structures are not known.
    std::optional<std::vector<TChangedRange>> Ranges;
};

// A text listed twice in Old was there once more than in New. The order of
// either list does not matter.
TReportComparison CompareReports(const TSavedSegment& Old, const TSavedSegment& New);

// Old is the saved segment, New the one read now. The ranges are named by
// New's structures: what the changed bytes are now.
TReportComparison CompareReports(const TSavedSegment& Old, const TFirmwareReport& New);

// The bytes of all changed ranges; none without ranges.
std::optional<std::uint32_t> ChangedByteCount(const TReportComparison& Comparison);

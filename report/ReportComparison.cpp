// SPDX-License-Identifier: MIT
#include "ReportComparison.h"

#include "FirmwareSegment.h"
#include "Text.h"

#include <algorithm>
#include <tuple>

namespace {

// Orders by address, then by text; two entries that neither precedes are equal in both members.
bool Before(const TReportText& Left, const TReportText& Right)
{
    return std::tie(Left.Address, Left.Text) < std::tie(Right.Address, Right.Text);
}

}  // namespace

// The texts go from code page 1252 to UTF-8 so that they compare equal to the same texts read back
// from a saved file. Blocks is always set here, even for a report built without them, where every
// block digest is zero.
TSavedSegment SavedSegmentOf(const TFirmwareReport& Report)
{
    TSavedSegment Saved;
    Saved.Fingerprint = Report.Fingerprint;
    Saved.Digest = Report.Digest;
    Saved.Blocks = Report.Blocks;
    for (const TFirmwareText& Text : Report.Texts)
        Saved.Texts.push_back({Text.Address, Cp1252ToUtf8(Text.Text)});
    return Saved;
}

// A sorted merge, so duplicates pair off one against one. Example: Old holds (A,"x") twice and New
// once; the first pair advances both cursors, then New is exhausted and the second Old entry lands
// in Removed.
TReportComparison CompareReports(const TSavedSegment& Old, const TSavedSegment& New)
{
    std::vector<TReportText> OldTexts = Old.Texts;
    std::vector<TReportText> NewTexts = New.Texts;
    // A file may list its texts in any order, and a list may hold one twice
    // (the reader refuses that in a file); sorted, the two lists are
    // compared in one pass, one entry against one.
    std::sort(OldTexts.begin(), OldTexts.end(), Before);
    std::sort(NewTexts.begin(), NewTexts.end(), Before);

    TReportComparison Comparison;
    auto OldAt = OldTexts.begin();
    auto NewAt = NewTexts.begin();
    while (OldAt != OldTexts.end() || NewAt != NewTexts.end()) {
        // Old's entry is behind New's, or New has run out: it is absent from New. Because of the
        // short-circuit, *OldAt is read only while Old has entries left.
        if (NewAt == NewTexts.end() || (OldAt != OldTexts.end() && Before(*OldAt, *NewAt))) {
            Comparison.Removed.push_back(*OldAt++);
        } else if (OldAt == OldTexts.end() || Before(*NewAt, *OldAt)) {
            Comparison.Added.push_back(*NewAt++);
        } else {
            // Equal entries are consumed together and recorded nowhere.
            ++OldAt;
            ++NewAt;
        }
    }

    Comparison.OldFingerprint = Old.Fingerprint;
    Comparison.OldDigest = Old.Digest;
    Comparison.NewFingerprint = New.Fingerprint;
    Comparison.NewDigest = New.Digest;
    // Only the digest decides a segment change; the fingerprints are copied for display and are
    // not compared.
    Comparison.Changed =
        Comparison.OldDigest != Comparison.NewDigest || !Comparison.Removed.empty() || !Comparison.Added.empty();
    return Comparison;
}

TReportComparison CompareReports(const TSavedSegment& Old, const TFirmwareReport& New)
{
    // Ranges stays none for a baseline saved without blocks. Otherwise the changed ranges are
    // named after New's structures, because only a segment read now has known structures.
    TReportComparison Comparison = CompareReports(Old, SavedSegmentOf(New));
    if (Old.Blocks)
        Comparison.Ranges =
            NameChangedRanges(ChangedRanges(*Old.Blocks, New.Blocks, FirmwareRegionAddress), New.Structures);
    return Comparison;
}

std::optional<std::uint32_t> ChangedByteCount(const TReportComparison& Comparison)
{
    if (!Comparison.Ranges)
        return std::nullopt;
    std::uint32_t Count = 0;
    // At most 256 blocks of 256 bytes, 65,536 bytes in all, so the uint32_t sum cannot overflow.
    for (const TChangedRange& Range : *Comparison.Ranges)
        Count += Range.Range.Length;
    return Count;
}

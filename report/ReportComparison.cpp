// SPDX-License-Identifier: MIT
#include "ReportComparison.h"

#include "FirmwareSegment.h"
#include "Hex.h"
#include "Text.h"

#include <algorithm>
#include <tuple>

namespace {

bool Before(const TReportText& Left, const TReportText& Right)
{
    return std::tie(Left.Address, Left.Text) < std::tie(Right.Address, Right.Text);
}

// The characters a listing's UTF-8 form can hold.
bool IsListedCharacter(std::uint32_t Character)
{
    return (Character >= 0x20 && Character <= 0x7E) || Character == '\r' || Character == '\n' ||
           Character == 0xA9 || Character == 0xB8;
}

}  // namespace

TSavedReport SavedReportOf(const TFirmwareReport& Report)
{
    TSavedReport Saved;
    Saved.Fingerprint = Report.Fingerprint;
    Saved.Digest = Report.Digest;
    Saved.Blocks = Report.Blocks;
    for (const TFirmwareText& Text : Report.Texts)
        Saved.Texts.push_back({Text.Address, Cp1252ToUtf8(Text.Text)});
    return Saved;
}

std::string ListedTextFault(std::string_view Text)
{
    std::size_t Characters = 0;
    for (std::size_t Index = 0; Index < Text.size(); ++Characters) {
        // Decoded from valid UTF-8: a lead byte and its continuation bytes.
        const auto Lead = static_cast<unsigned char>(Text[Index]);
        const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
        std::uint32_t Character = Length == 1 ? Lead : Lead & (0x7F >> Length);
        for (std::size_t Next = 1; Next < Length && Index + Next < Text.size(); ++Next)
            Character = (Character << 6) | (static_cast<unsigned char>(Text[Index + Next]) & 0x3F);
        if (!IsListedCharacter(Character))
            return "holds U+" + HexText(Character, 4) + ", a character no firmware listing holds";
        Index += Length;
    }
    if (Characters > FirmwareStringsSize)
        return "is " + std::to_string(Characters) + " characters long, longer than the " +
               std::to_string(FirmwareStringsSize) + " bytes the texts are found in";
    return {};
}

std::string ListedAddressFault(std::uint64_t Address)
{
    if (IsWithin(Address, 1, FirmwareStringsAddress, FirmwareStringsSize))
        return {};
    return "is not an address in 0xFE000-0xFFFFF, where the listed texts lie";
}

TReportComparison CompareReports(const TSavedReport& Old, const TSavedReport& New)
{
    std::vector<TReportText> OldTexts = Old.Texts;
    std::vector<TReportText> NewTexts = New.Texts;
    // A file may list its texts in any order, even twice; sorted, the two
    // lists are compared in one pass, one entry against one.
    std::sort(OldTexts.begin(), OldTexts.end(), Before);
    std::sort(NewTexts.begin(), NewTexts.end(), Before);

    TReportComparison Comparison;
    auto OldAt = OldTexts.begin();
    auto NewAt = NewTexts.begin();
    while (OldAt != OldTexts.end() || NewAt != NewTexts.end()) {
        if (NewAt == NewTexts.end() || (OldAt != OldTexts.end() && Before(*OldAt, *NewAt))) {
            Comparison.Removed.push_back(*OldAt++);
        } else if (OldAt == OldTexts.end() || Before(*NewAt, *OldAt)) {
            Comparison.Added.push_back(*NewAt++);
        } else {
            ++OldAt;
            ++NewAt;
        }
    }

    Comparison.OldFingerprint = Old.Fingerprint;
    Comparison.OldDigest = Old.Digest;
    Comparison.NewFingerprint = New.Fingerprint;
    Comparison.NewDigest = New.Digest;
    Comparison.Changed =
        Comparison.OldDigest != Comparison.NewDigest || !Comparison.Removed.empty() || !Comparison.Added.empty();
    return Comparison;
}

TReportComparison CompareReports(const TSavedReport& Old, const TFirmwareReport& New)
{
    TReportComparison Comparison = CompareReports(Old, SavedReportOf(New));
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
    for (const TChangedRange& Range : *Comparison.Ranges)
        Count += Range.Range.Length;
    return Count;
}

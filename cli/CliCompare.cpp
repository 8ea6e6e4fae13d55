// SPDX-License-Identifier: MIT
#include "CliCompare.h"

#include "Hex.h"
#include "ReportFile.h"
#include "ReportJson.h"
#include "Text.h"

namespace {

// "- 0xFFF00  text", a text's further lines indented under its first.
void AppendTextLine(std::string& Out, char Sign, const TReportText& Text, std::string_view Newline)
{
    // With a five-digit address the head, e.g. "- 0xFFF00  ", is 11 characters, and each further
    // line of the text is indented by that many spaces. "ab\ncd" gives "- 0xFFF00  ab", then
    // eleven spaces and "cd".
    std::string Head(1, Sign);
    Head.append(" 0x").append(HexText(Text.Address, 5)).append("  ");
    Out.append(Head);
    // Line breaks are brought to '\n' first, so only '\n' is looked for, and each becomes one
    // Newline.
    for (char Character : NormaliseLineBreaks(Text.Text, "\n")) {
        if (Character == '\n')
            Out.append(Newline).append(Head.size(), ' ');
        else
            Out.push_back(Character);
    }
    Out.append(Newline);
}

}  // namespace

TSavedReport ParseSavedReportFile(std::string_view Json, const std::string& Path)
{
    try {
        return ParseSavedReport(Json);
    } catch (const ESavedReportError& Error) {
        // FailReportFile throws EReportFileError naming Path, so control never leaves the catch
        // normally.
        FailReportFile(Path, Error.what());
    }
}

TSavedReport ReadSavedReport(const std::string& Path)
{
    return ParseSavedReportFile(ReadReportFile(Path), Path);
}

std::string FormatComparison(const TReportComparison& Comparison, TOutputMode Mode, std::string_view Newline)
{
    if (Mode == TOutputMode::Json)
        return ReportComparisonJson(Comparison, Newline);

    std::string Text;
    // An unchanged report is the single line with its fingerprint.
    if (!Comparison.Changed) {
        Text.append("unchanged: ").append(Comparison.NewFingerprint).append(Newline);
        return Text;
    }
    Text.append("old fingerprint: ").append(Comparison.OldFingerprint).append(Newline);
    Text.append("new fingerprint: ").append(Comparison.NewFingerprint).append(Newline);
    Text.append(FormatChangedRanges(Comparison, Newline));
    // Both lists empty means the fingerprints differ although no text was removed or added.
    if (Comparison.Removed.empty() && Comparison.Added.empty()) {
        Text.append("the texts are the same: the code or data changed, not the texts").append(Newline);
        return Text;
    }

    // One list in address order, what went before what came at the same
    // address, so a text changed in place reads as "-" then "+".
    auto Removed = Comparison.Removed.begin();
    auto Added = Comparison.Added.begin();
    // Merges the two lists, each taken to be in address order. Removed at 0x100 and 0x300 with
    // Added at 0x100 and 0x200 prints -0x100, +0x100, +0x200, -0x300.
    while (Removed != Comparison.Removed.end() || Added != Comparison.Added.end()) {
        if (Added == Comparison.Added.end() ||
            (Removed != Comparison.Removed.end() && Removed->Address <= Added->Address))
            AppendTextLine(Text, '-', *Removed++, Newline);
        else
            AppendTextLine(Text, '+', *Added++, Newline);
    }
    return Text;
}

std::string FormatChangedRanges(const TReportComparison& Comparison, std::string_view Newline)
{
    std::string Text;
    if (!Comparison.Changed)
        return Text;
    // Ranges is absent for a file without block digests, and empty when no block differs.
    if (!Comparison.Ranges) {
        Text.append("the report file has no block digests (an older fwreport-cli wrote it): "
                    "the changed ranges cannot be named")
            .append(Newline);
        return Text;
    }
    // An empty list with equal digests prints nothing at all.
    if (Comparison.Ranges->empty() && Comparison.OldDigest != Comparison.NewDigest) {
        // Eight bytes of each block's digest agree where the whole digest
        // does not: a chance of 2^-64 per block, or a file edited by hand.
        Text.append("no block digest differs: the changed bytes cannot be located").append(Newline);
        return Text;
    }
    for (const TChangedRange& Range : *Comparison.Ranges) {
        // The range's last byte: 0xF5900 with 256 bytes gives 0xF5900 + 256 - 1 = 0xF59FF.
        const std::uint32_t Last = Range.Range.Address + Range.Range.Length - 1;
        Text.append("changed ").append(FirmwareAddressText(Range.Range.Address)).append("-");
        Text.append(FirmwareAddressText(Last)).append(" (").append(std::to_string(Range.Range.Length));
        Text.append(" bytes): ");
        if (Range.Overlaps.empty())
            Text.append("no known structure");
        // Overlapped areas are joined with "; " after the first.
        for (std::size_t Index = 0; Index < Range.Overlaps.size(); ++Index)
            Text.append(Index == 0 ? "" : "; ").append(AreaName(Range.Overlaps[Index]));
        Text.append(Newline);
    }
    return Text;
}

// SPDX-License-Identifier: MIT
// The saved-report parser behind --compare, and the comparison, on any
// bytes. Whatever the text holds, the parser gives a report or
// ESavedReportError with a one-line printable message, never another
// exception (libFuzzer counts an escaping one as a crash). A report it
// accepts is one the comparison can use: its fingerprint encodes its digest,
// its texts lie in the top 8 KiB and hold only what a listing can
// (printable ASCII, the copyright sign, the cedilla, CR and LF), so that
// nothing else reaches the terminal from the plain output; each text opens
// on a visible character, ends on one, fits with its zero below 0x100000
// and shares no byte with another; and the comparison with today's report
// and both of its outputs are well formed. An accepted text holds no zero
// byte, takes white space after it as it is, and is refused with any other
// byte after it, a zero included. A measured part it accepts is one the
// measured comparison and its views take; a report without the segment
// holds one.
#include "FuzzCheck.h"

#include "PlainText.h"
#include "FirmwareTexts.h"
#include "FirmwareSegment.h"
#include "MeasuredText.h"
#include "Report.h"
#include "ReportComparison.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Today's report: a segment of zeros with a few texts in its top 8 KiB, as
// the seed reports hold them, so that the fuzzer meets both equal and
// differing texts.
const TFirmwareReport& TodaysReport()
{
    static const TFirmwareReport Report = [] {
        std::string Region(FirmwareRegionSize, '\0');
        const std::size_t Window = FirmwareStringsAddress - FirmwareRegionAddress;
        const char* const Texts[] = {"SeaBIOS", "(c) fwreport\r\nsecond line", "06/23/99"};
        std::size_t At = Window + 0x100;
        for (const char* Text : Texts) {
            std::memcpy(&Region[At], Text, std::strlen(Text));
            At += 0x100;
        }
        return BuildFirmwareReport("today", FirmwareStringsWindow(Region), Region);
    }();
    return Report;
}

// The characters a listed text may hold, in the UTF-8 that the report
// writes: those of 0x20-0x7E, CR and LF, and the copyright sign and the
// cedilla (0xA9, 0xB8 in code page 1252). Returns how many there are, or
// -1 for anything else.
long ListingCharacters(std::string_view Text)
{
    long Count = 0;
    for (std::size_t Index = 0; Index < Text.size(); ++Index, ++Count) {
        const auto Byte = static_cast<unsigned char>(Text[Index]);
        if ((Byte >= 0x20 && Byte <= 0x7E) || Byte == '\r' || Byte == '\n')
            continue;
        if (Byte == 0xC2 && Index + 1 < Text.size() &&
            (Text[Index + 1] == '\xA9' || Text[Index + 1] == '\xB8')) {
            ++Index;
            continue;
        }
        return -1;
    }
    return Count;
}

// The bytes a listed text takes in the window with its zero: 8 at least,
// the least run the scanner lists, whose trailing blanks it drops.
std::uint64_t Room(const TReportText& Text)
{
    return static_cast<std::uint64_t>(std::max(ListingCharacters(Text.Text), 8L)) + 1;
}

void CheckPlaces(const TSavedSegment& Report)
{
    std::vector<TReportText> Texts = Report.Texts;
    for (const TReportText& Text : Texts) {
        FUZZ_CHECK(!Text.Text.empty());
        const char First = Text.Text.front();
        const char Last = Text.Text.back();
        FUZZ_CHECK(First != ' ' && First != '\r' && First != '\n');
        FUZZ_CHECK(Last != ' ' && Last != '\r' && Last != '\n');
        FUZZ_CHECK(Text.Address + Room(Text) <= std::uint64_t{FirmwareStringsAddress} + FirmwareStringsSize);
    }
    std::sort(Texts.begin(), Texts.end(),
              [](const TReportText& Left, const TReportText& Right) { return Left.Address < Right.Address; });
    for (std::size_t Index = 1; Index < Texts.size(); ++Index)
        FUZZ_CHECK(Texts[Index].Address >= Texts[Index - 1].Address + Room(Texts[Index - 1]));
}

bool Refused(std::string_view Json)
{
    try {
        ParseSavedReport(Json);
    } catch (const ESavedReportError&) {
        return true;
    }
    return false;
}

// What may follow an accepted report: JSON's white space, read as nothing;
// any other byte, a zero most of all, makes it no report.
void CheckTrailingBytes(std::string_view Json, const TSavedSegment& Report)
{
    const std::string Text(Json);
    const std::optional<TSavedSegment> Spaced = ParseSavedReport(Text + " \t\r\n").Segment;
    FUZZ_CHECK(Spaced && Spaced->Digest == Report.Digest && Spaced->Texts == Report.Texts);
    for (const std::string& Tail : {std::string(1, '\0'), std::string("\0junk {{{", 10), std::string("\n\0", 2),
                                    std::string("x"), std::string("{}")})
        FUZZ_CHECK(Refused(Text + Tail));
}

bool Contains(const std::vector<TReportText>& Texts, const TReportText& Wanted)
{
    return std::find(Texts.begin(), Texts.end(), Wanted) != Texts.end();
}

void CheckComparison(const TSavedSegment& Old)
{
    const TFirmwareReport& New = TodaysReport();
    const TReportComparison Comparison = CompareReports(Old, New);

    const std::vector<TReportText> NewTexts = SavedSegmentOf(New).Texts;
    for (const TReportText& Text : Comparison.Removed)
        FUZZ_CHECK(Contains(Old.Texts, Text) && !Contains(NewTexts, Text));
    for (const TReportText& Text : Comparison.Added)
        FUZZ_CHECK(Contains(NewTexts, Text) && !Contains(Old.Texts, Text));
    FUZZ_CHECK(Comparison.Changed ==
               (Old.Digest != New.Digest || !Comparison.Removed.empty() || !Comparison.Added.empty()));

    const std::string Plain = FormatComparison(Comparison);
    FUZZ_CHECK(!Plain.empty() && Plain.back() == '\n');
    FUZZ_CHECK((Plain.rfind("unchanged: ", 0) == 0) == !Comparison.Changed);
    FUZZ_CHECK(Plain.find('\r') == std::string::npos && ListingCharacters(Plain) >= 0);

    // The JSON output is JSON, and says what the comparison found.
    const std::string Json = ReportComparisonJson({Comparison, std::nullopt, false});
    const nlohmann::json Parsed = nlohmann::json::parse(Json, nullptr, false);
    FUZZ_CHECK(!Parsed.is_discarded());
    FUZZ_CHECK(Parsed.at("changed").get<bool>() == Comparison.Changed);
    FUZZ_CHECK(Parsed.at("removed").size() == Comparison.Removed.size());
    FUZZ_CHECK(Parsed.at("added").size() == Comparison.Added.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Json(reinterpret_cast<const char*>(Data), Size);
    TSavedReport Report;
    try {
        Report = ParseSavedReport(Json);
    } catch (const ESavedReportError& Error) {
        // One line, whatever the text held: nothing in it can move the
        // terminal's cursor or start an escape sequence.
        const std::string_view Message = Error.what();
        FUZZ_CHECK(!Message.empty());
        for (std::size_t Index = 0; Index < Message.size(); ++Index) {
            const auto Byte = static_cast<unsigned char>(Message[Index]);
            FUZZ_CHECK(Byte >= 0x20 && Byte != 0x7F);
            // Nor a C1 control (U+0080-U+009F), which some terminals obey.
            if (Byte == 0xC2 && Index + 1 < Message.size())
                FUZZ_CHECK(static_cast<unsigned char>(Message[Index + 1]) >= 0xA0);
        }
        return 0;
    }
    FUZZ_CHECK(Json.find('\0') == std::string_view::npos);
    if (Report.Measured) {
        const TMeasuredState State = MeasuredStateOf(*Report.Measured);
        const TMeasuredComparison Same = CompareMeasured(State, State);
        FUZZ_CHECK(!Same.Changed());
        FUZZ_CHECK(FormatMeasuredComparisonText(Same) == "measured: unchanged\n");
        // Written again, it is read again as the same measured part.
        const std::string Again = ReportJson({std::nullopt, *Report.Measured}, "again", "");
        const TSavedReport Reread = ParseSavedReport(Again);
        FUZZ_CHECK(!Reread.Segment && Reread.Measured && Reread.Measured->LogBytes() == Report.Measured->LogBytes());
    }
    if (!Report.Segment) {
        FUZZ_CHECK(Report.Measured.has_value());
        return 0;
    }
    const TSavedSegment& Segment = *Report.Segment;
    FUZZ_CHECK(Segment.Fingerprint == FirmwareFingerprint(Segment.Digest));
    FUZZ_CHECK(Segment.Texts.size() <= MaxListedTexts);
    for (const TReportText& Text : Segment.Texts) {
        // Texts are listed from the top 8 KiB only, and fit in it.
        FUZZ_CHECK(Text.Address >= FirmwareStringsAddress && Text.Address - FirmwareStringsAddress < FirmwareStringsSize);
        const long Characters = ListingCharacters(Text.Text);
        FUZZ_CHECK(Characters >= 0 && Characters <= static_cast<long>(FirmwareStringsSize));
    }
    CheckPlaces(Segment);
    CheckTrailingBytes(Json, Segment);
    CheckComparison(Segment);
    return 0;
}

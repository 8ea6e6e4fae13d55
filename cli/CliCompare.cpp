#include "CliCompare.h"

#include "Firmware.h"
#include "FirmwareReport.h"
#include "StructuresFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

namespace {

using TJson = nlohmann::json;

[[noreturn]] void FailNotReport(const std::string& Path, const std::string& Problem)
{
    FailReportFile(Path, "is not a report: " + Problem);
}

// "line L, column C" of the byte at Offset; columns count characters, not
// the bytes of their UTF-8 form, as an editor shows them.
std::string LineAndColumn(std::string_view Text, std::size_t Offset)
{
    Offset = std::min(Offset, Text.size());
    std::size_t Line = 1;
    std::size_t Column = 1;
    for (std::size_t Index = 0; Index < Offset; ++Index) {
        const auto Byte = static_cast<unsigned char>(Text[Index]);
        if (Byte == '\n') {
            ++Line;
            Column = 1;
        } else if ((Byte & 0xC0) != 0x80) {
            ++Column;
        }
    }
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column);
}

// The parser's reason without its "[json.exception...] parse error at ...: "
// head and its "; last read: '...'" echo of the input, which may hold
// anything.
std::string ParseErrorReason(const std::string& What)
{
    std::string Reason = What;
    const std::size_t Head = Reason.find("parse error");
    if (Head != std::string::npos) {
        const std::size_t Colon = Reason.find(": ", Head);
        if (Colon != std::string::npos)
            Reason.erase(0, Colon + 2);
    }
    const std::size_t Echo = Reason.find("; last read: '");
    if (Echo != std::string::npos) {
        const std::size_t Next = Reason.rfind("'; expected ");
        Reason.erase(Echo, Next != std::string::npos && Next > Echo ? Next + 1 - Echo : std::string::npos);
    }
    return Reason;
}

// A report nests three deep. Millions of '[' fit in 16 MiB, and the parser
// would spend seconds and hundreds of MiB building them, so such a file is
// refused by a quick scan first. Syntax is left to the parser.
void CheckNesting(std::string_view Json, const std::string& Path)
{
    constexpr int MaxDepth = 16;
    int Depth = 0;
    bool InString = false;
    for (std::size_t Index = 0; Index < Json.size(); ++Index) {
        const char Character = Json[Index];
        if (InString) {
            if (Character == '\\')
                ++Index;
            else if (Character == '"')
                InString = false;
        } else if (Character == '"') {
            InString = true;
        } else if (Character == '[' || Character == '{') {
            if (++Depth > MaxDepth)
                FailNotReport(Path, "its values nest more than " + std::to_string(MaxDepth) + " deep (at " +
                                        LineAndColumn(Json, Index) + ")");
        } else if ((Character == ']' || Character == '}') && Depth > 0) {
            --Depth;
        }
    }
}

std::string Described(const TJson& Value)
{
    switch (Value.type()) {
    case TJson::value_t::null:
        return "null";
    case TJson::value_t::boolean:
        return "a boolean";
    case TJson::value_t::string:
        return "a string";
    case TJson::value_t::array:
        return "an array";
    case TJson::value_t::object:
        return "an object";
    default:
        return "a number";
    }
}

const TJson& Member(const TJson& Object, const std::string& Name, const std::string& Where, const std::string& Path)
{
    const auto Found = Object.find(Name);
    if (Found == Object.end())
        FailNotReport(Path, Where + " has no \"" + Name + "\"");
    return *Found;
}

int HexValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9')
        return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f')
        return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F')
        return Digit - 'A' + 10;
    return -1;
}

TSHA1Digest ParseDigest(const TJson& Value, const std::string& Path)
{
    if (!Value.is_string())
        FailNotReport(Path, "\"sha1\" is " + Described(Value) + ", not a string of 40 hex digits");
    const std::string& Hex = Value.get_ref<const std::string&>();
    TSHA1Digest Digest{};
    if (Hex.size() != 2 * Digest.size())
        FailNotReport(Path, "\"sha1\" has " + std::to_string(Hex.size()) + " characters, not 40 hex digits");
    for (std::size_t Index = 0; Index < Digest.size(); ++Index) {
        const int High = HexValue(Hex[2 * Index]);
        const int Low = HexValue(Hex[2 * Index + 1]);
        if (High < 0 || Low < 0)
            FailNotReport(Path, "\"sha1\" holds a character that is not a hex digit");
        Digest[Index] = static_cast<std::uint8_t>(High << 4 | Low);
    }
    return Digest;
}

// A number as the file wrote it, for a message. The integers are spelled
// here; only a fraction goes through the output's JSON type, so the parsed
// type's own serialiser is not linked in just for this.
std::string NumberText(const TJson& Number)
{
    if (Number.is_number_unsigned())
        return std::to_string(Number.get<std::uint64_t>());
    if (Number.is_number_integer())
        return std::to_string(Number.get<std::int64_t>());
    return nlohmann::ordered_json(Number.get<double>()).dump();
}

TReportText ParseText(const TJson& Entry, const std::string& Where, const std::string& Path)
{
    if (!Entry.is_object())
        FailNotReport(Path, Where + " is " + Described(Entry) + ", not an object");

    const TJson& Address = Member(Entry, "address", Where, Path);
    if (!Address.is_number())
        FailNotReport(Path, Where + ".address is " + Described(Address) + ", not a number");
    if (!Address.is_number_unsigned() ||
        Address.get<std::uint64_t>() < FirmwareRegionAddress ||
        Address.get<std::uint64_t>() >= std::uint64_t{FirmwareRegionAddress} + FirmwareRegionSize)
        FailNotReport(Path, Where + ".address " + NumberText(Address) + " is not an address in 0xF0000-0xFFFFF");

    const TJson& Text = Member(Entry, "text", Where, Path);
    if (!Text.is_string())
        FailNotReport(Path, Where + ".text is " + Described(Text) + ", not a string");
    return {static_cast<std::uint32_t>(Address.get<std::uint64_t>()), Text.get<std::string>()};
}

bool Before(const TReportText& Left, const TReportText& Right)
{
    return std::tie(Left.Address, Left.Text) < std::tie(Right.Address, Right.Text);
}

// "0x" and five upper-case hex digits, as every address in the segment has.
std::string AddressText(std::uint32_t Address)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Text = "0x";
    for (int Shift = 16; Shift >= 0; Shift -= 4)
        Text.push_back(Digits[(Address >> Shift) & 0xF]);
    return Text;
}

// "- 0xFFF00  text", a text's further lines indented under its first.
void AppendTextLine(std::string& Out, char Sign, const TReportText& Text, std::string_view Newline)
{
    std::string Head(1, Sign);
    Head.append(" ").append(AddressText(Text.Address)).append("  ");
    Out.append(Head);
    for (char Character : NormaliseLineBreaks(Text.Text, "\n")) {
        if (Character == '\n')
            Out.append(Newline).append(Head.size(), ' ');
        else
            Out.push_back(Character);
    }
    Out.append(Newline);
}

nlohmann::ordered_json TextsJson(const std::vector<TReportText>& Texts)
{
    nlohmann::ordered_json Array = nlohmann::ordered_json::array();
    for (const TReportText& Text : Texts)
        Array.push_back({{"address", Text.Address}, {"text", Text.Text}});
    return Array;
}

nlohmann::ordered_json RangesJson(const std::optional<std::vector<TChangedRange>>& Ranges)
{
    if (!Ranges)
        return nullptr;
    nlohmann::ordered_json Array = nlohmann::ordered_json::array();
    for (const TChangedRange& Range : *Ranges) {
        nlohmann::ordered_json Overlaps = nlohmann::ordered_json::array();
        for (const TSegmentArea& Area : Range.Overlaps)
            Overlaps.push_back({{"name", AreaName(Area)}, {"address", Area.Range.Address}, {"length", Area.Range.Length}});
        Array.push_back({{"address", Range.Range.Address}, {"length", Range.Range.Length}, {"overlaps", std::move(Overlaps)}});
    }
    return Array;
}

std::string FormatJson(const TReportComparison& Comparison, std::string_view Newline)
{
    nlohmann::ordered_json Object;
    Object["changed"] = Comparison.Changed;
    Object["old"] = {{"fingerprint", Comparison.OldFingerprint}, {"sha1", HexDigest(Comparison.OldDigest)}};
    Object["new"] = {{"fingerprint", Comparison.NewFingerprint}, {"sha1", HexDigest(Comparison.NewDigest)}};
    Object["removed"] = TextsJson(Comparison.Removed);
    Object["added"] = TextsJson(Comparison.Added);
    Object["ranges"] = RangesJson(Comparison.Ranges);
    // Line breaks inside strings are escaped, so every raw LF is layout.
    std::string Text = NormaliseLineBreaks(
        Object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), Newline);
    Text.append(Newline);
    return Text;
}

}  // namespace

TSavedReport ParseSavedReport(std::string_view Json, const std::string& Path)
{
    if (Json.empty())
        FailReportFile(Path, "is empty, not a report");
    // What Windows PowerShell 5's '>' makes of the program's output.
    if (Json.substr(0, 2) == "\xFF\xFE" || Json.substr(0, 2) == "\xFE\xFF")
        FailReportFile(Path, "is UTF-16 text, not the UTF-8 that fwreport-cli --json writes "
                             "(save it with '| Out-File -Encoding utf8' in PowerShell)");

    CheckNesting(Json, Path);
    TJson Root;
    try {
        Root = TJson::parse(Json);
    } catch (const TJson::parse_error& Error) {
        // byte is the 1-based position of the character the parser stopped at.
        const std::size_t Offset = Error.byte > 0 ? Error.byte - 1 : 0;
        FailReportFile(Path, "is not JSON: " + LineAndColumn(Json, Offset) + ": " + ParseErrorReason(Error.what()));
    }
    if (!Root.is_object())
        FailNotReport(Path, "it holds " + Described(Root) + ", not an object");

    TSavedReport Report;
    const TJson& Fingerprint = Member(Root, "fingerprint", "it", Path);
    const TJson& Digest = Member(Root, "sha1", "it", Path);
    const TJson& Strings = Member(Root, "strings", "it", Path);

    if (!Fingerprint.is_string())
        FailNotReport(Path, "\"fingerprint\" is " + Described(Fingerprint) + ", not a string");
    Report.Fingerprint = Fingerprint.get<std::string>();
    Report.Digest = ParseDigest(Digest, Path);

    if (!Strings.is_array())
        FailNotReport(Path, "\"strings\" is " + Described(Strings) + ", not an array");
    for (std::size_t Index = 0; Index < Strings.size(); ++Index)
        Report.Texts.push_back(ParseText(Strings[Index], "\"strings\"[" + std::to_string(Index) + "]", Path));

    const auto Blocks = Root.find("blocks");
    if (Blocks != Root.end()) {
        if (!Blocks->is_string())
            FailNotReport(Path, "\"blocks\" is " + Described(*Blocks) + ", not a string of hex digits");
        Report.Blocks = ParseSegmentBlocksHex(Blocks->get_ref<const std::string&>());
        if (!Report.Blocks)
            FailNotReport(Path, "\"blocks\" is not " + std::to_string(2 * BlockDigestSize * SegmentBlockCount) +
                                    " hex digits");
    }

    // The digest is what counts; a fingerprint that does not encode it means
    // the file was edited or damaged, and neither value can be believed.
    if (Report.Fingerprint != FirmwareFingerprint(Report.Digest))
        FailReportFile(Path, "is inconsistent: its \"fingerprint\" is not the Base64 form of its \"sha1\"");
    return Report;
}

TSavedReport ReadSavedReport(const std::string& Path)
{
    return ParseSavedReport(ReadReportFile(Path), Path);
}

TReportComparison CompareReports(const TSavedReport& Old, const TCliReport& New)
{
    std::vector<TReportText> OldTexts = Old.Texts;
    std::vector<TReportText> NewTexts;
    for (const TFirmwareText& Text : New.Texts)
        NewTexts.push_back({Text.Address, Cp1252ToUtf8(Text.Text)});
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
    if (Old.Blocks)
        Comparison.Ranges =
            NameChangedRanges(ChangedRanges(*Old.Blocks, New.Blocks, FirmwareRegionAddress), New.Structures);
    return Comparison;
}

std::string FormatComparison(const TReportComparison& Comparison, TOutputMode Mode, std::string_view Newline)
{
    if (Mode == TOutputMode::Json)
        return FormatJson(Comparison, Newline);

    std::string Text;
    if (!Comparison.Changed) {
        Text.append("unchanged: ").append(Comparison.NewFingerprint).append(Newline);
        return Text;
    }
    Text.append("old fingerprint: ").append(Comparison.OldFingerprint).append(Newline);
    Text.append("new fingerprint: ").append(Comparison.NewFingerprint).append(Newline);
    Text.append(FormatChangedRanges(Comparison, Newline));
    if (Comparison.Removed.empty() && Comparison.Added.empty()) {
        Text.append("the texts are the same: the code or data changed, not the texts").append(Newline);
        return Text;
    }

    // One list in address order, what went before what came at the same
    // address, so a text changed in place reads as "-" then "+".
    auto Removed = Comparison.Removed.begin();
    auto Added = Comparison.Added.begin();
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
    if (!Comparison.Ranges) {
        Text.append("the report file has no block digests (an older fwreport-cli wrote it): "
                    "the changed ranges cannot be named")
            .append(Newline);
        return Text;
    }
    if (Comparison.Ranges->empty() && Comparison.OldDigest != Comparison.NewDigest) {
        // Eight bytes of each block's digest agree where the whole digest
        // does not: a chance of 2^-64 per block, or a file edited by hand.
        Text.append("no block digest differs: the changed bytes cannot be located").append(Newline);
        return Text;
    }
    for (const TChangedRange& Range : *Comparison.Ranges) {
        const std::uint32_t Last = Range.Range.Address + Range.Range.Length - 1;
        Text.append("changed ").append(AddressText(Range.Range.Address)).append("-").append(AddressText(Last));
        Text.append(" (").append(std::to_string(Range.Range.Length)).append(" bytes): ");
        if (Range.Overlaps.empty())
            Text.append("no known structure");
        for (std::size_t Index = 0; Index < Range.Overlaps.size(); ++Index)
            Text.append(Index == 0 ? "" : "; ").append(AreaName(Range.Overlaps[Index]));
        Text.append(Newline);
    }
    return Text;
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

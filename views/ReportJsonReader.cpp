// SPDX-License-Identifier: MIT
#include "ReportJsonReader.h"

#include "ReportJsonKeys.h"

#include "EventLog.h"
#include "FirmwareSegment.h"
#include "Hex.h"
#include "PcrValuesText.h"
#include "ListingAlphabet.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace {

// A number written back as the writer writes it.
using TJson = nlohmann::ordered_json;

// ---- Reading ----

[[noreturn]] void Fail(const std::string& Problem)
{
    throw ESavedReportError(Problem);
}

[[noreturn]] void FailNotReport(const std::string& Problem)
{
    Fail("is not a report: " + Problem);
}

// A member's name as a message gives it: in quotes, and escaped, so that a
// name from the file cannot upset the terminal.
std::string Quoted(std::string_view Name)
{
    return nlohmann::json(Name).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Empty when Text could stand in a listing; else why not, as a phrase that
// follows the text's name ("holds U+001B, ..."). Text is valid UTF-8, as the
// parser gives it; each character must be one whose code page 1252 byte the
// listing's alphabet holds, the first one that opens a text, the last no
// blank, and no more of them than the top 8 KiB holds.
std::string ListedTextFault(std::string_view Text)
{
    if (Text.empty())
        return "is empty, and a listed text never is";
    std::size_t Characters = 0;
    std::uint32_t Character = 0;
    std::uint8_t Byte = 0;
    for (std::size_t Index = 0; Index < Text.size(); ++Characters) {
        // Decoded from valid UTF-8: a lead byte and its continuation bytes.
        const auto Lead = static_cast<unsigned char>(Text[Index]);
        const std::size_t Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
        Character = Length == 1 ? Lead : Lead & (0x7F >> Length);
        for (std::size_t Next = 1; Next < Length && Index + Next < Text.size(); ++Next)
            Character = (Character << 6) | (static_cast<unsigned char>(Text[Index + Next]) & 0x3F);
        const int InCodePage = Character <= 0xFFFF ? CodePage1252Byte(static_cast<char16_t>(Character)) : -1;
        if (InCodePage < 0 || !StandsInListedText(static_cast<std::uint8_t>(InCodePage)))
            return "holds U+" + FormatHex(Character, 4) + ", a character no firmware listing holds";
        Byte = static_cast<std::uint8_t>(InCodePage);
        if (Characters == 0 && !OpensListedText(Byte))
            return "begins with U+" + FormatHex(Character, 4) + ", where a listed text begins with a visible character";
        Index += Length;
    }
    if (IsTrailingBlank(Byte))
        return "ends with U+" + FormatHex(Character, 4) + ", a blank that the listing takes off the end of a text";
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

// The bytes of the window a listed text takes: its characters, one byte
// each in the firmware, or FirmwareTextMinLength where the scanner counted
// blanks that the listing then took off; and its terminating zero.
std::uint64_t ListedRoom(std::string_view Utf8)
{
    std::size_t Characters = 0;
    for (const char Byte : Utf8)
        Characters += (static_cast<unsigned char>(Byte) & 0xC0) != 0x80;
    return std::max(Characters, FirmwareTextMinLength) + 1;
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
// anything, even a text that looks like the "; expected ..." the library
// adds after it: that tail is kept only where it is one of the library's own
// token names.
std::string ParseErrorReason(const std::string& What)
{
    static constexpr std::string_view ExpectedTokens[] = {
        "true literal", "false literal", "null literal", "string literal", "number literal",
        "'['", "'{'", "']'", "'}'", "':'", "','", "end of input", "'[', '{', or a literal",
    };
    std::string Reason = What;
    const std::size_t Head = Reason.find("parse error");
    if (Head != std::string::npos) {
        const std::size_t Colon = Reason.find(": ", Head);
        if (Colon != std::string::npos)
            Reason.erase(0, Colon + 2);
    }
    const std::size_t Echo = Reason.find("; last read: '");
    if (Echo == std::string::npos)
        return Reason;
    std::string Expected;
    for (const std::string_view Token : ExpectedTokens) {
        const std::string Tail = "'; expected " + std::string(Token);
        if (Reason.size() >= Echo + Tail.size() && Reason.ends_with(Tail)) {
            Expected = Tail.substr(1);
            break;
        }
    }
    Reason.erase(Echo);
    return Reason + Expected;
}

// A report nests three deep. Millions of '[' fit in 16 MiB; such a file is
// refused by a quick scan first. Syntax is left to the parser.
void CheckNesting(std::string_view Json)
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
                FailNotReport("its values nest more than " + std::to_string(MaxDepth) + " deep (at " +
                              LineAndColumn(Json, Index) + ")");
        } else if ((Character == ']' || Character == '}') && Depth > 0) {
            --Depth;
        }
    }
}

// A value of the file as far as the checks need it: its kind and, for the
// members that are read, the value itself.
enum class TKind { Missing, Null, Boolean, String, Array, Object, Unsigned, Integer, Float };

struct TSeen {
    explicit TSeen(TKind Of = TKind::Missing) : Kind(Of) {}

    TKind Kind;
    std::string Text;         // String
    std::string Fault;        // String, for a listed text: ListedTextFault's
    std::uint64_t Unsigned = 0;
    std::int64_t Integer = 0;
    double Float = 0;
};

std::string Described(TKind Kind)
{
    switch (Kind) {
    case TKind::Null:
        return "null";
    case TKind::Boolean:
        return "a boolean";
    case TKind::String:
        return "a string";
    case TKind::Array:
        return "an array";
    case TKind::Object:
        return "an object";
    default:
        return "a number";
    }
}

bool IsNumber(TKind Kind)
{
    return Kind == TKind::Unsigned || Kind == TKind::Integer || Kind == TKind::Float;
}

// A number as the file wrote it, for a message.
std::string NumberText(const TSeen& Number)
{
    if (Number.Kind == TKind::Unsigned)
        return std::to_string(Number.Unsigned);
    if (Number.Kind == TKind::Integer)
        return std::to_string(Number.Integer);
    return TJson(Number.Float).dump();
}

struct TSeenEntry {
    TKind Kind = TKind::Missing;
    TSeen Address, Text;
};

// A SAX handler for nlohmann's parser that keeps only what is read: the
// report's "fingerprint", "sha1" and "strings", and in each text its
// "address" and "text". Everything else is skipped as it streams past, so a
// large file costs its parse and nothing more. A fault of the report found
// on the way is kept; the parse goes on, so that a syntax error anywhere
// still wins over it.
class TReportReader {
public:
    using TParsedJson = nlohmann::json;

    TKind RootKind = TKind::Missing;
    TSeen Fingerprint, Sha1, Blocks;
    TKind StringsKind = TKind::Missing;
    std::vector<TSeenEntry> Entries;
    TKind MeasuredKind = TKind::Missing;
    TSeen MeasuredSource, MeasuredLog;
    TKind TpmPcrsKind = TKind::Missing;
    std::vector<TSeen> TpmLines;
    std::string Fault;  // the first fault seen, as FailNotReport takes it
    std::string SyntaxError;

    bool null() { return Take(TSeen{TKind::Null}); }
    bool boolean(bool) { return Take(TSeen{TKind::Boolean}); }
    bool number_integer(TParsedJson::number_integer_t Value)
    {
        TSeen Seen{TKind::Integer};
        Seen.Integer = Value;
        return Take(std::move(Seen));
    }
    bool number_unsigned(TParsedJson::number_unsigned_t Value)
    {
        TSeen Seen{TKind::Unsigned};
        Seen.Unsigned = Value;
        return Take(std::move(Seen));
    }
    bool number_float(TParsedJson::number_float_t Value, const TParsedJson::string_t&)
    {
        TSeen Seen{TKind::Float};
        Seen.Float = Value;
        return Take(std::move(Seen));
    }
    bool string(TParsedJson::string_t& Value)
    {
        TSeen Seen{TKind::String};
        const TRole Role = NextRole();
        if (Role == TRole::Text)
            Seen.Fault = ListedTextFault(Value);
        if (Role == TRole::Fingerprint || Role == TRole::Sha1 || Role == TRole::Blocks ||
            Role == TRole::MeasuredSource || Role == TRole::MeasuredLog || Role == TRole::TpmLine ||
            (Role == TRole::Text && Seen.Fault.empty()))
            Seen.Text = std::move(Value);
        return Take(std::move(Seen));
    }
    bool binary(TParsedJson::binary_t&) { return Take(TSeen{TKind::Null}); }
    bool start_object(std::size_t) { return Open(TKind::Object); }
    bool start_array(std::size_t) { return Open(TKind::Array); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }

    bool key(TParsedJson::string_t& Name)
    {
        TContainer& Top = Stack.back();
        if (Top.Kind != TContainerKind::Report && Top.Kind != TContainerKind::Entry &&
            Top.Kind != TContainerKind::Measured)
            return true;
        const std::string Where = Top.Kind == TContainerKind::Report     ? "it"
                                  : Top.Kind == TContainerKind::Measured ? Quoted(Key::Measured)
                                                                         : EntryName(Entries.size() - 1);
        Top.Next = TRole::Ignored;
        if (Top.Names.size() == MaxReadMembers) {
            Note(Where + " has more than " + std::to_string(MaxReadMembers) + " members");
            return true;
        }
        if (!Top.Names.insert(Name).second) {
            Note(Where + " has " + Quoted(Name) + " twice");
            return true;
        }
        if (Top.Kind == TContainerKind::Report)
            Top.Next = Name == Key::Fingerprint ? TRole::Fingerprint
                       : Name == Key::Sha1      ? TRole::Sha1
                       : Name == Key::Strings   ? TRole::Strings
                       : Name == Key::Blocks    ? TRole::Blocks
                       : Name == Key::Measured  ? TRole::Measured
                                                : TRole::Ignored;
        else if (Top.Kind == TContainerKind::Measured)
            Top.Next = Name == Key::Source     ? TRole::MeasuredSource
                       : Name == Key::EventLog ? TRole::MeasuredLog
                       : Name == Key::TpmPcrs  ? TRole::TpmPcrs
                                               : TRole::Ignored;
        else
            Top.Next = Name == Key::Address ? TRole::Address : Name == Key::Text ? TRole::Text : TRole::Ignored;
        return true;
    }

    bool parse_error(std::size_t Position, const std::string&, const nlohmann::json::exception& Error)
    {
        SyntaxPosition = Position;
        // A number past what a double holds; valid JSON, but not one the
        // parser can give.
        if (Error.id == 406)
            SyntaxError = "holds a number too large to read";
        else
            SyntaxError = ParseErrorReason(Error.what());
        NumberOverflow = Error.id == 406;
        return false;
    }

    std::size_t SyntaxPosition = 0;
    bool NumberOverflow = false;

    static std::string EntryName(std::size_t Index)
    {
        return Quoted(Key::Strings) + "[" + std::to_string(Index) + "]";
    }

private:
    enum class TRole {
        Root, Fingerprint, Sha1, Blocks, Strings, Entry, Address, Text,
        Measured, MeasuredSource, MeasuredLog, TpmPcrs, TpmLine, Ignored
    };
    enum class TContainerKind { Report, Strings, Entry, Measured, TpmPcrs, Ignored };

    struct TContainer {
        explicit TContainer(TContainerKind Of) : Kind(Of) {}

        TContainerKind Kind;
        TRole Next = TRole::Ignored;  // an object's: the role of the value after the last name
        std::unordered_set<std::string> Names;
    };

    void Note(std::string Problem)
    {
        if (Fault.empty())
            Fault = std::move(Problem);
    }

    TRole NextRole() const
    {
        if (Stack.empty())
            return TRole::Root;
        switch (Stack.back().Kind) {
        case TContainerKind::Report:
        case TContainerKind::Entry:
        case TContainerKind::Measured:
            return Stack.back().Next;
        case TContainerKind::Strings:
            return TRole::Entry;
        case TContainerKind::TpmPcrs:
            return TRole::TpmLine;
        case TContainerKind::Ignored:
            break;
        }
        return TRole::Ignored;
    }

    // Records the value in its role; says whether it is kept (an entry past
    // the most a listing holds is not).
    TRole Record(TSeen&& Seen)
    {
        TRole Role = NextRole();
        switch (Role) {
        case TRole::Root:
            RootKind = Seen.Kind;
            break;
        case TRole::Fingerprint:
            Fingerprint = std::move(Seen);
            break;
        case TRole::Sha1:
            Sha1 = std::move(Seen);
            break;
        case TRole::Blocks:
            Blocks = std::move(Seen);
            break;
        case TRole::Strings:
            StringsKind = Seen.Kind;
            break;
        case TRole::Entry:
            if (Entries.size() == MaxListedTexts) {
                Note(Quoted(Key::Strings) + " holds more than " + std::to_string(MaxListedTexts) +
                     " texts, more than the firmware's top 8 KiB can hold");
                Role = TRole::Ignored;
                break;
            }
            Entries.push_back({Seen.Kind, TSeen(), TSeen()});
            break;
        case TRole::Address:
            Entries.back().Address = std::move(Seen);
            break;
        case TRole::Text:
            Entries.back().Text = std::move(Seen);
            break;
        case TRole::Measured:
            MeasuredKind = Seen.Kind;
            break;
        case TRole::MeasuredSource:
            MeasuredSource = std::move(Seen);
            break;
        case TRole::MeasuredLog:
            MeasuredLog = std::move(Seen);
            break;
        case TRole::TpmPcrs:
            TpmPcrsKind = Seen.Kind;
            break;
        case TRole::TpmLine:
            if (TpmLines.size() == MaxSavedPcrValues) {
                Note(Quoted(Key::Measured) + "." + Key::TpmPcrs + " holds more than " +
                     std::to_string(MaxSavedPcrValues) + " values, more than a TPM's banks hold");
                Role = TRole::Ignored;
                break;
            }
            TpmLines.push_back(std::move(Seen));
            break;
        case TRole::Ignored:
            break;
        }
        return Role;
    }

    bool Take(TSeen&& Seen)
    {
        Record(std::move(Seen));
        return true;
    }

    bool Open(TKind Kind)
    {
        const TRole Role = Record(TSeen{Kind});
        TContainerKind Container = TContainerKind::Ignored;
        if (Role == TRole::Root && Kind == TKind::Object)
            Container = TContainerKind::Report;
        else if (Role == TRole::Strings && Kind == TKind::Array)
            Container = TContainerKind::Strings;
        else if (Role == TRole::Entry && Kind == TKind::Object)
            Container = TContainerKind::Entry;
        else if (Role == TRole::Measured && Kind == TKind::Object)
            Container = TContainerKind::Measured;
        else if (Role == TRole::TpmPcrs && Kind == TKind::Array)
            Container = TContainerKind::TpmPcrs;
        Stack.emplace_back(Container);
        return true;
    }

    bool Close()
    {
        Stack.pop_back();
        return true;
    }

    std::vector<TContainer> Stack;
};

const TSeen& Member(const TSeen& Value, const char* Name, const std::string& Where)
{
    if (Value.Kind == TKind::Missing)
        FailNotReport(Where + " has no " + Quoted(Name));
    return Value;
}

TSHA1Digest ParseDigest(const TSeen& Value)
{
    const std::string Name = Quoted(Key::Sha1);
    if (Value.Kind != TKind::String)
        FailNotReport(Name + " is " + Described(Value.Kind) + ", not a string of 40 hex digits");
    const std::string& Hex = Value.Text;
    TSHA1Digest Digest{};
    if (Hex.size() != 2 * Digest.size())
        FailNotReport(Name + " has " + std::to_string(Hex.size()) + " characters, not 40 hex digits");
    if (!ParseHexBytes(Hex, Digest))
        FailNotReport(Name + " holds a character that is not a hex digit");
    return Digest;
}

TReportText ParseText(const TSeenEntry& Entry, const std::string& Where)
{
    if (Entry.Kind != TKind::Object)
        FailNotReport(Where + " is " + Described(Entry.Kind) + ", not an object");

    const TSeen& Address = Member(Entry.Address, Key::Address, Where);
    if (!IsNumber(Address.Kind))
        FailNotReport(Where + "." + Key::Address + " is " + Described(Address.Kind) + ", not a number");
    // 0 lies outside the window, as a negative number or a fraction does.
    const std::string Fault = ListedAddressFault(Address.Kind == TKind::Unsigned ? Address.Unsigned : 0);
    if (!Fault.empty())
        FailNotReport(Where + "." + Key::Address + " " + NumberText(Address) + " " + Fault);

    const TSeen& Text = Member(Entry.Text, Key::Text, Where);
    if (Text.Kind != TKind::String)
        FailNotReport(Where + "." + Key::Text + " is " + Described(Text.Kind) + ", not a string");
    if (!Text.Fault.empty())
        FailNotReport(Where + "." + Key::Text + " " + Text.Fault);
    // The zero that ends the text lies in the window too.
    if (Address.Unsigned + ListedRoom(Text.Text) > FirmwareStringsAddress + FirmwareStringsSize)
        FailNotReport(Where + " at " + FirmwareAddressText(static_cast<std::uint32_t>(Address.Unsigned)) +
                      " runs past 0xFFFFF: a listed text takes its characters, at least " +
                      std::to_string(FirmwareTextMinLength) + " bytes, and a terminating zero");
    return {static_cast<std::uint32_t>(Address.Unsigned), Text.Text};
}

// No two texts share a byte of the window, whatever order the file gives
// them in.
void RequireApart(const std::vector<TReportText>& Texts)
{
    std::vector<std::size_t> Order(Texts.size());
    std::iota(Order.begin(), Order.end(), std::size_t{0});
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t Left, std::size_t Right) { return Texts[Left].Address < Texts[Right].Address; });
    for (std::size_t At = 1; At < Order.size(); ++At) {
        const TReportText& Earlier = Texts[Order[At - 1]];
        const TReportText& Later = Texts[Order[At]];
        const std::uint64_t End = Earlier.Address + ListedRoom(Earlier.Text);
        if (Later.Address < End)
            FailNotReport(TReportReader::EntryName(Order[At]) + " at " + FirmwareAddressText(Later.Address) +
                          " overlaps " + TReportReader::EntryName(Order[At - 1]) + ", which takes " +
                          FirmwareAddressText(Earlier.Address) + "-" +
                          FirmwareAddressText(static_cast<std::uint32_t>(End - 1)) +
                          " with its terminating zero: a listing's texts never share a byte");
    }
}

// The measured part built again from the log and the TPM's values it
// kept; the figures written beside them for people are not read.
TMeasuredReport ParseMeasured(const TReportReader& Reader)
{
    const std::string Name = Quoted(Key::Measured);
    if (Reader.MeasuredKind != TKind::Object)
        FailNotReport(Name + " is " + Described(Reader.MeasuredKind) + ", not an object");
    const std::string Where = Name + ".";
    const TSeen& Source = Member(Reader.MeasuredSource, Key::Source, Name);
    if (Source.Kind != TKind::String)
        FailNotReport(Where + Key::Source + " is " + Described(Source.Kind) + ", not a string");
    const TSeen& Log = Member(Reader.MeasuredLog, Key::EventLog, Name);
    if (Log.Kind != TKind::String)
        FailNotReport(Where + Key::EventLog + " is " + Described(Log.Kind) + ", not a string of hex digits");
    if (Log.Text.size() % 2 != 0)
        FailNotReport(Where + Key::EventLog + " has an odd number of hex digits");
    std::string Bytes(Log.Text.size() / 2, '\0');
    if (!ParseHexBytes(Log.Text, std::span(reinterpret_cast<std::uint8_t*>(Bytes.data()), Bytes.size())))
        FailNotReport(Where + Key::EventLog + " holds a character that is not a hex digit");

    TTpmPcrValues Tpm;
    if (Reader.TpmPcrsKind == TKind::Missing)
        FailNotReport(Name + " has no " + Quoted(Key::TpmPcrs));
    if (Reader.TpmPcrsKind != TKind::Array)
        FailNotReport(Where + Key::TpmPcrs + " is " + Described(Reader.TpmPcrsKind) + ", not an array");
    if (!Reader.TpmLines.empty()) {
        std::string Lines;
        for (std::size_t Index = 0; Index < Reader.TpmLines.size(); ++Index) {
            const TSeen& Line = Reader.TpmLines[Index];
            // One line each: a line break inside would make two.
            if (Line.Kind != TKind::String || Line.Text.find_first_of("\r\n") != std::string::npos)
                FailNotReport(Where + Key::TpmPcrs + "[" + std::to_string(Index) +
                              "] is not one 'BANK INDEX HEX' line");
            Lines.append(Line.Text).append("\n");
        }
        try {
            Tpm = ParsePcrValuesText(Lines);
        } catch (const EPcrValuesError& Error) {
            FailNotReport(Where + Key::TpmPcrs + ": " + Error.what());
        }
    }
    try {
        return BuildMeasuredReport(Source.Text, std::move(Bytes), std::move(Tpm));
    } catch (const EEventLogError& Error) {
        FailNotReport(Where + Key::EventLog + " is not an event log: " + Error.what());
    }
}

}  // namespace

TSavedReport ParseSavedReport(std::string_view Json)
{
    if (Json.empty())
        Fail("is empty, not a report");
    // What Windows PowerShell 5's '>' makes of the program's output.
    if (Json.substr(0, 2) == "\xFF\xFE" || Json.substr(0, 2) == "\xFE\xFF")
        Fail("is UTF-16 text, not the UTF-8 that fwreport-cli --json writes "
             "(save it with '| Out-File -Encoding utf8' in PowerShell)");

    // The parser takes a zero byte for the end of the input, as a C string's
    // would be; what follows one would go unread.
    if (const std::size_t Zero = Json.find('\0'); Zero != std::string_view::npos)
        Fail("is not JSON: " + LineAndColumn(Json, Zero) + ": a zero byte, which no JSON text holds");
    CheckNesting(Json);
    TReportReader Reader;
    bool Parsed = false;
    try {
        Parsed = nlohmann::json::sax_parse(Json, &Reader);
    } catch (const nlohmann::json::exception& Error) {
        // Whatever else the library may throw is a file it cannot read.
        Fail("cannot be read as JSON (error " + std::to_string(Error.id) + " of the JSON parser)");
    }
    if (!Parsed) {
        // The position counts the character the parser stopped at.
        const std::size_t Offset = Reader.SyntaxPosition > 0 ? Reader.SyntaxPosition - 1 : 0;
        if (Reader.NumberOverflow)
            FailNotReport("it " + Reader.SyntaxError + " (at " + LineAndColumn(Json, Offset) + ")");
        Fail("is not JSON: " + LineAndColumn(Json, Offset) + ": " + Reader.SyntaxError);
    }
    if (Reader.RootKind != TKind::Object)
        FailNotReport("it holds " + Described(Reader.RootKind) + ", not an object");
    if (!Reader.Fault.empty())
        FailNotReport(Reader.Fault);

    TSavedReport Report;
    if (Reader.MeasuredKind != TKind::Missing)
        Report.Measured = ParseMeasured(Reader);
    // A report made where the segment could not be read holds none of its
    // members, and then must hold the measured part.
    if (Report.Measured && Reader.Fingerprint.Kind == TKind::Missing && Reader.Sha1.Kind == TKind::Missing &&
        Reader.StringsKind == TKind::Missing && Reader.Blocks.Kind == TKind::Missing) {
        Report.HasSegment = false;
        return Report;
    }
    const TSeen& Fingerprint = Member(Reader.Fingerprint, Key::Fingerprint, "it");
    const TSeen& Digest = Member(Reader.Sha1, Key::Sha1, "it");
    if (Reader.StringsKind == TKind::Missing)
        FailNotReport("it has no " + Quoted(Key::Strings));

    if (Fingerprint.Kind != TKind::String)
        FailNotReport(Quoted(Key::Fingerprint) + " is " + Described(Fingerprint.Kind) + ", not a string");
    Report.Fingerprint = Fingerprint.Text;
    Report.Digest = ParseDigest(Digest);

    if (Reader.StringsKind != TKind::Array)
        FailNotReport(Quoted(Key::Strings) + " is " + Described(Reader.StringsKind) + ", not an array");
    for (std::size_t Index = 0; Index < Reader.Entries.size(); ++Index)
        Report.Texts.push_back(ParseText(Reader.Entries[Index], TReportReader::EntryName(Index)));
    RequireApart(Report.Texts);

    // A report from before the blocks were written has none.
    if (Reader.Blocks.Kind != TKind::Missing) {
        if (Reader.Blocks.Kind != TKind::String)
            FailNotReport(Quoted(Key::Blocks) + " is " + Described(Reader.Blocks.Kind) +
                          ", not a string of hex digits");
        Report.Blocks = ParseSegmentBlocksHex(Reader.Blocks.Text);
        if (!Report.Blocks)
            FailNotReport(Quoted(Key::Blocks) + " is not " + std::to_string(2 * BlockDigestSize * SegmentBlockCount) +
                          " hex digits");
    }

    // The digest is what counts; a fingerprint that does not encode it means
    // the file was edited or damaged, and neither value can be believed.
    if (Report.Fingerprint != FirmwareFingerprint(Report.Digest))
        Fail("is inconsistent: its " + Quoted(Key::Fingerprint) + " is not the Base64 form of its " + Quoted(Key::Sha1));
    return Report;
}

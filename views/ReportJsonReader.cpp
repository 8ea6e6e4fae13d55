// SPDX-License-Identifier: MIT
#include "ReportJsonReader.h"

#include "JsonReader.h"
#include "ReportJsonKeys.h"

#include "EventLog.h"
#include "FirmwareSegment.h"
#include "Hex.h"
#include "PcrValuesText.h"
#include "ListingAlphabet.h"
#include "Text.h"

#include <algorithm>
#include <numeric>

namespace {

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
    return QuotedJsonString(Name);
}

// What is read of the file: the members the writer writes that the
// comparison needs, and in each text its address and its characters.
const TJsonShape Whole{};
const TJsonShape TextShape{{{Key::Address, &Whole}, {Key::Text, &Whole}}};
const TJsonShape StringsShape{{}, &TextShape, MaxListedTexts};
const TJsonShape TpmPcrsShape{{}, &Whole, MaxSavedPcrValues};
const TJsonShape MeasuredShape{{{Key::Source, &Whole}, {Key::EventLog, &Whole}, {Key::TpmPcrs, &TpmPcrsShape}}};
const TJsonShape ReportShape{{{Key::Fingerprint, &Whole},
                              {Key::Sha1, &Whole},
                              {Key::Strings, &StringsShape},
                              {Key::Blocks, &Whole},
                              {Key::Measured, &MeasuredShape}}};

// A report nests three deep; the depth leaves room for members written
// later. Strings need no limit of their own: the file's size bounds them,
// and each one kept is checked against its own size below.
constexpr TJsonLimits ReportLimits{16, MaxReadMembers};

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

std::string Described(TJsonKind Kind)
{
    switch (Kind) {
    case TJsonKind::Null:
        return "null";
    case TJsonKind::Boolean:
        return "a boolean";
    case TJsonKind::String:
        return "a string";
    case TJsonKind::Array:
        return "an array";
    case TJsonKind::Object:
        return "an object";
    default:
        return "a number";
    }
}

// Where a value stands, as the messages name it: "it" for the report,
// then the member's name in quotes, each further step after it.
std::string Where(const std::vector<TJsonStep>& Path)
{
    if (Path.empty())
        return "it";
    std::string Name = Quoted(std::get<std::string>(Path.front()));
    for (std::size_t Step = 1; Step < Path.size(); ++Step) {
        if (const auto* Index = std::get_if<std::size_t>(&Path[Step]))
            Name += "[" + std::to_string(*Index) + "]";
        else
            Name += "." + std::get<std::string>(Path[Step]);
    }
    return Name;
}

std::string EntryName(std::size_t Index)
{
    return Where({std::string(Key::Strings), Index});
}

std::string FaultText(const TJsonFault& Fault)
{
    switch (Fault.Kind) {
    case TJsonFault::TKind::DuplicateMember:
        return Where(Fault.Path) + " has " + Quoted(Fault.Name) + " twice";
    case TJsonFault::TKind::TooManyMembers:
        return Where(Fault.Path) + " has more than " + std::to_string(MaxReadMembers) + " members";
    case TJsonFault::TKind::TooManyElements:
        break;
    }
    if (Fault.Path.size() == 1)
        return Where(Fault.Path) + " holds more than " + std::to_string(MaxListedTexts) +
               " texts, more than the firmware's top 8 KiB can hold";
    return Where(Fault.Path) + " holds more than " + std::to_string(MaxSavedPcrValues) +
           " values, more than a TPM's banks hold";
}

const TJsonValue& Member(const TJsonValue& Object, const char* Name, const std::string& Where)
{
    const TJsonValue& Value = Object[Name];
    if (Value.Kind == TJsonKind::Missing)
        FailNotReport(Where + " has no " + Quoted(Name));
    return Value;
}

TSHA1Digest ParseDigest(const TJsonValue& Value)
{
    const std::string Name = Quoted(Key::Sha1);
    if (Value.Kind != TJsonKind::String)
        FailNotReport(Name + " is " + Described(Value.Kind) + ", not a string of 40 hex digits");
    const std::string& Hex = Value.String;
    TSHA1Digest Digest{};
    if (Hex.size() != 2 * Digest.size())
        FailNotReport(Name + " has " + std::to_string(Hex.size()) + " characters, not 40 hex digits");
    if (!ParseHexBytes(Hex, Digest))
        FailNotReport(Name + " holds a character that is not a hex digit");
    return Digest;
}

TReportText ParseText(const TJsonValue& Entry, const std::string& Where)
{
    if (Entry.Kind != TJsonKind::Object)
        FailNotReport(Where + " is " + Described(Entry.Kind) + ", not an object");

    const TJsonValue& Address = Member(Entry, Key::Address, Where);
    if (!Address.IsNumber())
        FailNotReport(Where + "." + Key::Address + " is " + Described(Address.Kind) + ", not a number");
    // 0 lies outside the window, as a negative number or a fraction does.
    const std::string Fault = ListedAddressFault(Address.Kind == TJsonKind::Unsigned ? Address.Unsigned : 0);
    if (!Fault.empty())
        FailNotReport(Where + "." + Key::Address + " " + JsonNumberText(Address) + " " + Fault);

    const TJsonValue& Text = Member(Entry, Key::Text, Where);
    if (Text.Kind != TJsonKind::String)
        FailNotReport(Where + "." + Key::Text + " is " + Described(Text.Kind) + ", not a string");
    if (const std::string TextFault = ListedTextFault(Text.String); !TextFault.empty())
        FailNotReport(Where + "." + Key::Text + " " + TextFault);
    // The zero that ends the text lies in the window too.
    if (Address.Unsigned + ListedRoom(Text.String) > FirmwareStringsAddress + FirmwareStringsSize)
        FailNotReport(Where + " at " + FirmwareAddressText(static_cast<std::uint32_t>(Address.Unsigned)) +
                      " runs past 0xFFFFF: a listed text takes its characters, at least " +
                      std::to_string(FirmwareTextMinLength) + " bytes, and a terminating zero");
    return {static_cast<std::uint32_t>(Address.Unsigned), Text.String};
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
            FailNotReport(EntryName(Order[At]) + " at " + FirmwareAddressText(Later.Address) + " overlaps " +
                          EntryName(Order[At - 1]) + ", which takes " + FirmwareAddressText(Earlier.Address) + "-" +
                          FirmwareAddressText(static_cast<std::uint32_t>(End - 1)) +
                          " with its terminating zero: a listing's texts never share a byte");
    }
}

// The segment's members: "fingerprint", "sha1", "strings" and, in a report
// from after they were written, "blocks".
TSavedSegment ParseSegment(const TJsonValue& Report)
{
    TSavedSegment Segment;
    const TJsonValue& Fingerprint = Member(Report, Key::Fingerprint, "it");
    const TJsonValue& Digest = Member(Report, Key::Sha1, "it");
    const TJsonValue& Strings = Member(Report, Key::Strings, "it");

    if (Fingerprint.Kind != TJsonKind::String)
        FailNotReport(Quoted(Key::Fingerprint) + " is " + Described(Fingerprint.Kind) + ", not a string");
    Segment.Fingerprint = Fingerprint.String;
    Segment.Digest = ParseDigest(Digest);

    if (Strings.Kind != TJsonKind::Array)
        FailNotReport(Quoted(Key::Strings) + " is " + Described(Strings.Kind) + ", not an array");
    for (std::size_t Index = 0; Index < Strings.Elements.size(); ++Index)
        Segment.Texts.push_back(ParseText(Strings.Elements[Index], EntryName(Index)));
    RequireApart(Segment.Texts);

    if (const TJsonValue& Blocks = Report[Key::Blocks]; Blocks.Kind != TJsonKind::Missing) {
        if (Blocks.Kind != TJsonKind::String)
            FailNotReport(Quoted(Key::Blocks) + " is " + Described(Blocks.Kind) + ", not a string of hex digits");
        Segment.Blocks = ParseSegmentBlocksHex(Blocks.String);
        if (!Segment.Blocks)
            FailNotReport(Quoted(Key::Blocks) + " is not " + std::to_string(2 * BlockDigestSize * SegmentBlockCount) +
                          " hex digits");
    }

    // The digest is what counts; a fingerprint that does not encode it means
    // the file was edited or damaged, and neither value can be believed.
    if (Segment.Fingerprint != FirmwareFingerprint(Segment.Digest))
        Fail("is inconsistent: its " + Quoted(Key::Fingerprint) + " is not the Base64 form of its " + Quoted(Key::Sha1));
    return Segment;
}

// The measured part built again from the log and the TPM's values it
// kept; the figures written beside them for people are not read.
TMeasuredReport ParseMeasured(const TJsonValue& Measured)
{
    const std::string Name = Quoted(Key::Measured);
    if (Measured.Kind != TJsonKind::Object)
        FailNotReport(Name + " is " + Described(Measured.Kind) + ", not an object");
    const std::string Where = Name + ".";
    const TJsonValue& Source = Member(Measured, Key::Source, Name);
    if (Source.Kind != TJsonKind::String)
        FailNotReport(Where + Key::Source + " is " + Described(Source.Kind) + ", not a string");
    const TJsonValue& Log = Member(Measured, Key::EventLog, Name);
    if (Log.Kind != TJsonKind::String)
        FailNotReport(Where + Key::EventLog + " is " + Described(Log.Kind) + ", not a string of hex digits");
    if (Log.String.size() % 2 != 0)
        FailNotReport(Where + Key::EventLog + " has an odd number of hex digits");
    std::string Bytes(Log.String.size() / 2, '\0');
    if (!ParseHexBytes(Log.String, std::span(reinterpret_cast<std::uint8_t*>(Bytes.data()), Bytes.size())))
        FailNotReport(Where + Key::EventLog + " holds a character that is not a hex digit");

    TTpmPcrValues Tpm;
    const TJsonValue& TpmPcrs = Member(Measured, Key::TpmPcrs, Name);
    if (TpmPcrs.Kind != TJsonKind::Array)
        FailNotReport(Where + Key::TpmPcrs + " is " + Described(TpmPcrs.Kind) + ", not an array");
    if (!TpmPcrs.Elements.empty()) {
        std::string Lines;
        for (std::size_t Index = 0; Index < TpmPcrs.Elements.size(); ++Index) {
            const TJsonValue& Line = TpmPcrs.Elements[Index];
            // One line each: a line break inside would make two.
            if (Line.Kind != TJsonKind::String || Line.String.find_first_of("\r\n") != std::string::npos)
                FailNotReport(Where + Key::TpmPcrs + "[" + std::to_string(Index) +
                              "] is not one 'BANK INDEX HEX' line");
            Lines.append(Line.String).append("\n");
        }
        try {
            Tpm = ParsePcrValuesText(Lines);
        } catch (const EPcrValuesError& Error) {
            FailNotReport(Where + Key::TpmPcrs + ": " + Error.what());
        }
    }
    try {
        return BuildMeasuredReport(Source.String, std::move(Bytes), std::move(Tpm));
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

    TJsonRead Read;
    try {
        Read = ReadJson(Json, ReportShape, ReportLimits);
    } catch (const EJsonError& Error) {
        switch (Error.Kind) {
        case EJsonError::TKind::NotJson:
            Fail(std::string("is not JSON: ") + Error.what());
        case EJsonError::TKind::Unreadable:
            Fail(std::string("cannot be read as JSON (") + Error.what() + ")");
        case EJsonError::TKind::TooDeep:
        case EJsonError::TKind::NumberTooLarge:
            break;
        }
        FailNotReport(Error.what());
    }
    const TJsonValue& Root = Read.Root;
    if (Root.Kind != TJsonKind::Object)
        FailNotReport("it holds " + Described(Root.Kind) + ", not an object");
    if (Read.Fault)
        FailNotReport(FaultText(*Read.Fault));

    TSavedReport Report;
    if (const TJsonValue& Measured = Root[Key::Measured]; Measured.Kind != TJsonKind::Missing)
        Report.Measured = ParseMeasured(Measured);
    // A report made where the segment could not be read holds none of its
    // members, and then must hold the measured part.
    const bool SegmentAbsent = std::all_of(ReportShape.Members.begin(), ReportShape.Members.end(), [&](const auto& Named) {
        return Named.first == Key::Measured || Root[Named.first].Kind == TJsonKind::Missing;
    });
    if (!Report.Measured || !SegmentAbsent)
        Report.Segment = ParseSegment(Root);
    return Report;
}

// SPDX-License-Identifier: MIT
#include "ReportJsonWriter.h"

#include "BankJson.h"
#include "MeasuredText.h"
#include "PcrChangeJson.h"
#include "PlainText.h"
#include "ReportJsonKeys.h"

#include "Hex.h"
#include "PcrValuesText.h"
#include "Text.h"

#include <nlohmann/json.hpp>

namespace {

// ordered_json keeps the members in the documented order.
using TJson = nlohmann::ordered_json;

// Serializes with a two-space indent, replacing invalid UTF-8 instead of throwing; both ReportJson
// and ReportComparisonJson end here, so they share one layout.
std::string Dumped(const TJson& Object)
{
    // A source path as the OS gave it need not be valid UTF-8; replacing a
    // bad sequence with U+FFFD beats refusing the whole report. Line breaks
    // inside strings are escaped, so every raw LF is layout.
    std::string Json = Object.dump(2, ' ', false, TJson::error_handler_t::replace);
    // dump() ends the text after the closing brace with no line break; this appended LF makes the
    // last line end with LF like the others.
    Json.push_back('\n');
    return Json;
}

// Builds one listed text. Because ordered_json keeps insertion order, "address" always precedes
// "text", the two members the reader accepts for a text.
TJson TextJson(std::uint32_t Address, std::string Utf8)
{
    TJson Entry = TJson::object();
    Entry[Key::Address] = Address;
    Entry[Key::Text] = std::move(Utf8);
    return Entry;
}

// Chooses the JSON type from the field's variant. A string is converted from CP-1252 to UTF-8, an
// optional flag becomes true or false (or null when it holds no value), and anything else is
// written as the unsigned number.
TJson FieldJson(const TStructureField& Field)
{
    if (const auto* Text = std::get_if<std::string>(&Field.Value))
        return Cp1252ToUtf8(*Text);
    if (const auto* Check = std::get_if<std::optional<bool>>(&Field.Value))
        return *Check ? TJson(**Check) : TJson();
    return std::get<std::uint64_t>(Field.Value);
}

// Appends "structures", "bios_date", "model_byte" and "reset_vector" to an object that already
// holds the first four members, so those keep their places.
void AppendStructureMembers(TJson& Object, const TFirmwareStructures& Found)
{
    TJson Structures = TJson::array();
    for (const TFirmwareStructure& Structure : Found.Structures) {
        TJson FieldsObject = TJson::object();
        for (const TStructureField& Field : Structure.Fields)
            FieldsObject[std::string(Field.Rule->Key)] = FieldJson(Field);

        TJson& Item = Structures.emplace_back(TJson::object());
        Item[Key::Anchor] = StructureAnchor(Structure.Kind);
        Item[Key::Address] = Structure.Address;
        // A member left as it is made is null: not there, or not judged.
        if (TJson& Length = Item[Key::Length]; Structure.Length)
            Length = *Structure.Length;
        // As with the length, operator[] inserts the key before the condition is tested. So
        // "checksum_ok" always stands after "length", and stays null when the checksum was not
        // judged.
        if (TJson& ChecksumOk = Item[Key::ChecksumOk]; Structure.ChecksumOk)
            ChecksumOk = *Structure.ChecksumOk;
        // Only whether the structure was cut short is written, not which kind of truncation.
        Item[Key::Truncated] = Structure.Truncation != TTruncation::None;
        Item[Key::Fields] = std::move(FieldsObject);
    }
    Object[Key::Structures] = std::move(Structures);
    // The key is inserted first here too, so "bios_date" is always present, and null when no date
    // was found.
    if (TJson& Date = Object[Key::BiosDate]; Found.BiosDate)
        Date = *Found.BiosDate;
    Object[Key::ModelByte] = Found.ModelByte;

    // Lower-case hex, as "sha1" is.
    const TResetVector& Reset = Found.ResetVector;
    // Starts as null and turns into an object on the first operator[] below.
    TJson ResetObject;
    // FormatHexBytes takes characters, so the byte array is viewed as chars of the same length.
    ResetObject[Key::Bytes] = FormatHexBytes(std::string_view(reinterpret_cast<const char*>(Reset.Bytes.data()), Reset.Bytes.size()));
    // "target" is null unless the reset vector is a far jump.
    if (TJson& Target = ResetObject[Key::Target]; Reset.IsFarJump)
        Target = FarTargetText(Reset);
    Object[Key::ResetVector] = std::move(ResetObject);
}

// Unlike the report's strings, each text is passed as it stands, with no CP-1252 conversion.
TJson TextsJson(const std::vector<TReportText>& Texts)
{
    TJson Array = TJson::array();
    for (const TReportText& Text : Texts)
        Array.push_back(TextJson(Text.Address, Text.Text));
    return Array;
}

// One side of a comparison: the fingerprint, plus the digest as hex in "sha1".
TJson DigestJson(const std::string& Fingerprint, const TSHA1Digest& Digest)
{
    TJson Side = TJson::object();
    Side[Key::Fingerprint] = Fingerprint;
    Side[Key::Sha1] = HexDigest(Digest);
    return Side;
}

// null when the ranges cannot be named: the file has no blocks.
TJson RangesJson(const std::optional<std::vector<TChangedRange>>& Ranges)
{
    // Null and an empty array mean different things: an empty array says no range changed, while
    // null says no range could be named.
    if (!Ranges)
        return nullptr;
    TJson Array = TJson::array();
    for (const TChangedRange& Range : *Ranges) {
        TJson Overlaps = TJson::array();
        for (const TSegmentArea& Area : Range.Overlaps)
            Overlaps.push_back(
                {{Key::Name, AreaName(Area)}, {Key::Address, Area.Range.Address}, {Key::Length, Area.Range.Length}});
        Array.push_back({{Key::Address, Range.Range.Address},
                         {Key::Length, Range.Range.Length},
                         {Key::Overlaps, std::move(Overlaps)}});
    }
    return Array;
}

// A linear scan over DefaultWatchedPcrs; a PCR absent from that list writes "watched": false.
bool IsWatched(std::uint32_t Pcr)
{
    for (const std::uint32_t Watched : DefaultWatchedPcrs)
        if (Watched == Pcr)
            return true;
    return false;
}

TJson MeasuredJson(const TMeasuredReport& Measured)
{
    TJson Object;
    Object[Key::Source] = Measured.Source;
    Object[Key::Bank] = Measured.Bank ? BankJson(*Measured.Bank) : TJson();
    TJson Pcrs = TJson::array();
    for (const TMeasuredPcr& Pcr : Measured.Pcrs) {
        TJson Entry;
        Entry[Key::Pcr] = Pcr.Pcr;
        // The TPM's value is preferred, and the replayed one is used only when the TPM gave none.
        const std::string& Value = Pcr.TpmValue ? *Pcr.TpmValue : Pcr.ReplayValue;
        // An empty value is written as null, not as "".
        Entry[Key::Value] = Value.empty() ? TJson() : TJson(FormatHexBytes(Value));
        Entry[Key::Verdict] = VerdictWords(Pcr.Verdict);
        Entry[Key::Watched] = IsWatched(Pcr.Pcr);
        Pcrs.push_back(std::move(Entry));
    }
    Object[Key::Pcrs] = std::move(Pcrs);
    const std::optional<bool>& SecureBoot = Measured.Facts.Policy.SecureBoot;
    Object[Key::SecureBoot] = SecureBoot ? TJson(*SecureBoot) : TJson();
    // Null when DbxEntryCount cannot give a count.
    const std::optional<std::uint64_t> Dbx = DbxEntryCount(Measured.Facts);
    Object[Key::DbxEntries] = Dbx ? TJson(*Dbx) : TJson();
    // "tpm_pcrs" and "event_log" are what ParseSavedReport rebuilds the measured part from. Their
    // formats must stay readable by ParsePcrValuesText and ParseEventLog.
    Object[Key::TpmPcrs] = PcrValuesLines(Measured.Tpm);
    Object[Key::EventLog] = FormatHexBytes(Measured.LogBytes());
    return Object;
}

TJson SegmentReportJson(const TFirmwareReport& Report)
{
    TJson Strings = TJson::array();
    // Firmware texts are held as CP-1252 and converted to UTF-8 here.
    for (const TFirmwareText& Text : Report.Texts)
        Strings.push_back(TextJson(Text.Address, Cp1252ToUtf8(Text.Text)));

    TJson Object;
    Object[Key::Source] = Report.Source;
    Object[Key::Fingerprint] = Report.Fingerprint;
    Object[Key::Sha1] = HexDigest(Report.Digest);
    Object[Key::Strings] = std::move(Strings);
    // Later members only: the first four stay as they were.
    AppendStructureMembers(Object, Report.Structures);
    // Last, and one string: where a later comparison finds a change.
    Object[Key::Blocks] = SegmentBlocksHex(Report.Blocks);
    return Object;
}

}  // namespace

std::string ReportJson(const TReport& Report, const std::string& SegmentSource, const std::string& SegmentError)
{
    TJson Object;
    // With a segment, the object starts with its members. Without one, only "source" and
    // "segment_error" precede "measured".
    if (Report.Segment) {
        Object = SegmentReportJson(*Report.Segment);
    } else {
        Object[Key::Source] = SegmentSource;
        Object[Key::SegmentError] = SegmentError;
    }
    // "measured" is appended last, so a report without it is byte for byte what the segment alone
    // gives.
    if (Report.Measured)
        Object[Key::Measured] = MeasuredJson(*Report.Measured);
    return Dumped(Object);
}

std::string ReportComparisonJson(const TComparison& Compared)
{
    TJson Object;
    // Changed() covers both parts, so this is true when either part changed.
    Object[Key::Changed] = Compared.Changed();
    if (const std::optional<TReportComparison>& Comparison = Compared.Segment) {
        Object[Key::Old] = DigestJson(Comparison->OldFingerprint, Comparison->OldDigest);
        Object[Key::New] = DigestJson(Comparison->NewFingerprint, Comparison->NewDigest);
        Object[Key::Removed] = TextsJson(Comparison->Removed);
        Object[Key::Added] = TextsJson(Comparison->Added);
        Object[Key::Ranges] = RangesJson(Comparison->Ranges);
    } else {
        Object[Key::Old] = TJson();
        Object[Key::New] = TJson();
        Object[Key::Removed] = TJson::array();
        Object[Key::Added] = TJson::array();
        Object[Key::Ranges] = TJson();
    }
    if (const std::optional<TMeasuredComparison>& Measured = Compared.Measured) {
        TJson Side;
        Side[Key::Changed] = Measured->Changed();
        Side[Key::Bank] = BankJson(Measured->Bank);
        // Written only when true; otherwise the member is absent rather than false.
        if (Measured->LogNotReplayed)
            Side[Key::LogNotReplayed] = true;
        TJson Pcrs = TJson::array();
        for (const TPcrChange& Change : Measured->Changes)
            Pcrs.push_back(PcrChangeJson(Change));
        Side[Key::Pcrs] = std::move(Pcrs);
        Object[Key::Measured] = std::move(Side);
    } else if (Compared.MeasuredGone) {
        TJson Side;
        Side[Key::Changed] = true;
        Side[Key::Gone] = true;
        Side[Key::Bank] = TJson();
        Side[Key::Pcrs] = TJson::array();
        Object[Key::Measured] = std::move(Side);
    }
    return Dumped(Object);
}


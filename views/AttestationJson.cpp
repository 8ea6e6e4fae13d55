// SPDX-License-Identifier: MIT
#include "AttestationJson.h"

#include "BankJson.h"
#include "ReportJsonKeys.h"

#include "EventLog.h"
#include "Hex.h"
#include "PcrValuesText.h"

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

[[noreturn]] void Fail(const std::string& Problem)
{
    throw EQuoteFileError("has no quote that can be read: " + Problem);
}

std::string HexMember(const TJson& Part, const char* Name)
{
    const auto Found = Part.find(Name);
    if (Found == Part.end() || !Found->is_string())
        Fail(std::string("\"") + Key::Attestation + "." + Name + "\" is not a string of hex digits");
    std::optional<std::string> Bytes = ParseHexBytes(Found->get_ref<const std::string&>());
    if (!Bytes)
        Fail(std::string("\"") + Key::Attestation + "." + Name + "\" is not a string of hex digits");
    return std::move(*Bytes);
}

}  // namespace

// The members are added to Part in the order the header lists them, and ordered_json dumps them in
// that insertion order.
std::string WithAttestation(const std::string& ReportJson, const TQuotePart& Quote)
{
    // Read back with the writer's own settings, the report's members are
    // dumped again as they were.
    TJson Object = TJson::parse(ReportJson);
    TJson Part;
    Part[Key::Attest] = FormatHexBytes(Quote.Attest);
    Part[Key::Signature] = FormatHexBytes(Quote.Signature);
    Part[Key::AkPublic] = FormatHexBytes(Quote.AkPublic);
    Part[Key::AkPem] = Quote.AkPem;
    // Name stays empty when ParseTpm2bPublic or TpmName throws EAttestationError, so "ak_name" is
    // then written as an empty string.
    std::string Name;
    try {
        Name = FormatHexBytes(TpmName(ParseTpm2bPublic(AsBytes(Quote.AkPublic))));
    } catch (const EAttestationError&) {
        // A key this program cannot name is still given, for the verifier to refuse.
    }
    Part[Key::AkName] = Name;
    Part[Key::Nonce] = FormatHexBytes(Quote.Nonce);
    // The selection is always an array, even an empty one, with one {bank, pcrs} object per entry
    // of Quote.Selection in its order. BankJson writes the algorithm's name, or its number where
    // it has none.
    TJson Selection = TJson::array();
    for (const TPcrBankSelection& Bank : Quote.Selection)
        Selection.push_back({{Key::Bank, BankJson(Bank.Hash)}, {Key::Pcrs, Bank.Pcrs}});
    Part[Key::PcrSelection] = std::move(Selection);
    Part[Key::PcrValues] = PcrValuesLines(Quote.Values);
    Part[Key::Clock] = Quote.Clock;
    Part[Key::ResetCount] = Quote.ResetCount;
    Part[Key::RestartCount] = Quote.RestartCount;
    // If the report already held this member, ordered_json keeps its place and replaces its value;
    // otherwise it is appended after every other member.
    Object[Key::Attestation] = std::move(Part);
    // With the replace handler, invalid UTF-8 in a string such as AkPem becomes U+FFFD instead of
    // throwing. With ensure_ascii false, other non-ASCII text stays as UTF-8.
    std::string Json = Object.dump(2, ' ', false, TJson::error_handler_t::replace);
    Json.push_back('\n');
    return Json;
}

// Only Attest, Signature, AkPublic, Nonce, AkPem and Values are read back; Selection and the three
// counters keep their defaults. The hex members are checked in this order, so the first bad one is
// the one reported.
TQuotePart ParseAttestationPart(std::string_view Json)
{
    TJson Object;
    try {
        Object = TJson::parse(Json);
    } catch (const TJson::exception&) {
        Fail("it is not JSON");
    }
    // A text that parses but is not an object, or whose attestation member is missing or not an
    // object, is refused with one message.
    if (!Object.is_object() || !Object.contains(Key::Attestation) || !Object[Key::Attestation].is_object())
        Fail(std::string("it has no \"") + Key::Attestation + "\" object (fwreport-cli --quote --json makes one)");
    const TJson& Part = Object[Key::Attestation];
    TQuotePart Quote;
    Quote.Attest = HexMember(Part, Key::Attest);
    Quote.Signature = HexMember(Part, Key::Signature);
    Quote.AkPublic = HexMember(Part, Key::AkPublic);
    Quote.Nonce = HexMember(Part, Key::Nonce);
    // "ak_pem" is optional: if it is missing or not a string, AkPem stays empty and nothing fails.
    if (const auto Pem = Part.find(Key::AkPem); Pem != Part.end() && Pem->is_string())
        Quote.AkPem = Pem->get<std::string>();
    const auto Values = Part.find(Key::PcrValues);
    if (Values == Part.end() || !Values->is_array())
        Fail(std::string("\"") + Key::Attestation + "." + Key::PcrValues + "\" is not an array");
    std::string Lines;
    // Each element must be a string with no CR or LF. Each is followed by "\n", so ["a","b"] gives
    // "a\nb\n" for ParsePcrValuesText.
    for (const TJson& Line : *Values) {
        if (!Line.is_string() || Line.get_ref<const std::string&>().find_first_of("\r\n") != std::string::npos)
            Fail(std::string("\"") + Key::Attestation + "." + Key::PcrValues + "\" holds a value that is not one line");
        Lines += Line.get<std::string>() + "\n";
    }
    // An empty array leaves Values at its default without calling the parser. A parser error is
    // rethrown with the member's path in front.
    if (!Lines.empty()) {
        try {
            Quote.Values = ParsePcrValuesText(Lines);
        } catch (const EPcrValuesError& Error) {
            Fail(std::string("\"") + Key::Attestation + "." + Key::PcrValues + "\": " + Error.what());
        }
    }
    return Quote;
}

namespace {
// The state file's only member that is not shared with the attestation part's counter keys.
constexpr const char* LastSuccessKey = "last_success";
}  // namespace

// Members are written in the order clock, reset_count, restart_count, last_success, all numbers,
// which ParseVerifierState reads back.
std::string VerifierStateJson(const TVerifierState& State)
{
    TJson Object;
    Object[Key::Clock] = State.Last.Clock;
    Object[Key::ResetCount] = State.Last.ResetCount;
    Object[Key::RestartCount] = State.Last.RestartCount;
    Object[LastSuccessKey] = State.LastSuccess;
    return Object.dump(2) + "\n";
}

TVerifierState ParseVerifierState(std::string_view Json)
{
    TJson Object;
    try {
        Object = TJson::parse(Json);
    } catch (const TJson::exception&) {
        throw EQuoteFileError("is not JSON");
    }
    // Each member must exist, be a non-negative integer and not exceed Max. Negative numbers,
    // floats, strings and a root that is not an object all give the same error. For example,
    // reset_count 4294967296 is refused here rather than truncated by the cast below.
    const auto Number = [&](const char* Name, std::uint64_t Max) {
        const auto Found = Object.is_object() ? Object.find(Name) : Object.end();
        if (Found == Object.end() || !Found->is_number_unsigned() || Found->get<std::uint64_t>() > Max)
            throw EQuoteFileError(std::string("has no \"") + Name + "\" number: it is not a verifier's state");
        return Found->get<std::uint64_t>();
    };
    TVerifierState State;
    State.Last.Clock = Number(Key::Clock, UINT64_MAX);
    State.Last.ResetCount = static_cast<std::uint32_t>(Number(Key::ResetCount, UINT32_MAX));
    State.Last.RestartCount = static_cast<std::uint32_t>(Number(Key::RestartCount, UINT32_MAX));
    State.LastSuccess = Number(LastSuccessKey, UINT64_MAX);
    return State;
}

// SPDX-License-Identifier: MIT
#include "AttestationViews.h"

#include "BankJson.h"
#include "MeasuredText.h"
#include "PcrChangeJson.h"
#include "PrometheusMetrics.h"
#include "ReportJsonKeys.h"

#include "EventLog.h"
#include "Hex.h"

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

// Empty when the verification holds no AK; otherwise the hex of TpmName of it.
std::string AkNameHex(const TQuoteVerification& Verification)
{
    return Verification.Ak ? FormatHexBytes(TpmName(*Verification.Ak)) : std::string();
}

// Builds a Prometheus label set with machine first, then the extra label, each value escaped. With
// no labels it returns an empty string, so the series name stands bare. For example, "web1" with
// reason "nonce" gives {machine="web1",reason="nonce"}, and an empty Machine gives
// {reason="nonce"}.
std::string LabelsText(const std::string& Machine, std::string_view Extra = {}, std::string_view ExtraValue = {})
{
    std::string Labels;
    if (!Machine.empty())
        Labels.append("machine=\"").append(EscapeLabelValue(Machine)).append("\"");
    if (!Extra.empty()) {
        if (!Labels.empty())
            Labels.append(",");
        Labels.append(Extra).append("=\"").append(EscapeLabelValue(ExtraValue)).append("\"");
    }
    return Labels.empty() ? Labels : "{" + Labels + "}";
}

// Writes the HELP and TYPE lines that must precede a family's samples; every family written here
// is a gauge.
void Family(std::string& Text, std::string_view Name, std::string_view Help)
{
    Text.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
    Text.append("# TYPE ").append(Name).append(" gauge\n");
}

}  // namespace

// These labels are the stable reason values used by both the JSON and the metrics. "unknown" is
// returned only for a value outside the named cases.
std::string_view QuoteFaultLabel(TQuoteFault Fault)
{
    switch (Fault) {
    case TQuoteFault::Malformed:
        return "malformed";
    case TQuoteFault::NotQuote:
        return "not_quote";
    case TQuoteFault::Nonce:
        return "nonce";
    case TQuoteFault::AkAttributes:
        return "ak_attributes";
    case TQuoteFault::AkNotEnrolled:
        return "ak_not_enrolled";
    case TQuoteFault::Signature:
        return "signature";
    case TQuoteFault::Selection:
        return "pcr_selection";
    case TQuoteFault::PcrDigest:
        return "pcr_digest";
    case TQuoteFault::Replay:
        return "replay";
    case TQuoteFault::Rollback:
        return "rollback";
    }
    return "unknown";
}

// Detail is put into each fault's fixed wording. For PcrDigest, a Detail of exactly "values
// missing" is shown as it is, and any other is taken as the quote's digest. A fault outside the
// cases returns Detail alone.
std::string QuoteFindingSentence(const TQuoteFinding& Finding)
{
    const std::string& Detail = Finding.Detail;
    switch (Finding.Fault) {
    case TQuoteFault::Malformed:
        return "the quote cannot be read: " + Detail;
    case TQuoteFault::NotQuote:
        return "the attest is not a quote the TPM made (" + Detail +
               "; a TPM-made quote has magic ff544347 and type 8018)";
    case TQuoteFault::Nonce:
        return "the nonce is not the verifier's (the quote holds '" + Detail + "')";
    case TQuoteFault::AkAttributes:
        return "the signing key is not a restricted TPM key: it lacks " + Detail;
    case TQuoteFault::AkNotEnrolled:
        return "the signing key is not the enrolled AK (its " + Detail + " differs)";
    case TQuoteFault::Signature:
        return "the signature does not verify over the attest with the AK";
    case TQuoteFault::Selection:
        return "the PCR selection does not cover the watched PCRs: " + Detail;
    case TQuoteFault::PcrDigest:
        return "the PCR values given are not the ones the quote signs (" +
               (Detail == "values missing" ? Detail : "its digest is " + Detail) + ")";
    case TQuoteFault::Replay:
        return "the event log's replay does not give the quoted values: " + Detail;
    case TQuoteFault::Rollback:
        return "the TPM's counters went back since the last quote verified: " + Detail;
    }
    return Detail;
}

// Outcome.Verification is dereferenced without a check here and in the other two formatters, so it
// must be set. When Verified() holds, Attest is dereferenced as well.
std::string FormatVerifyText(const TVerifyOutcome& Outcome)
{
    const TQuoteVerification& Verification = *Outcome.Verification;
    std::string Text;
    if (Verification.Verified()) {
        const TQuoteAttest& Attest = *Verification.Attest;
        Text.append("verified: the quote of AK ").append(AkNameHex(Verification));
        std::string Banks;
        // Banks are separated by spaces, each written as NAME:PCRS with commas between PCRs. For
        // example, sha256 with 0 and 7 plus sha1 with 4 gives "sha256:0,7 sha1:4".
        for (const TPcrBankSelection& Bank : Attest.Selection) {
            Banks.append(Banks.empty() ? "" : " ").append(AlgorithmName(Bank.Hash)).append(":");
            bool First = true;
            for (const unsigned Pcr : Bank.Pcrs) {
                Banks.append(First ? "" : ",").append(std::to_string(Pcr));
                First = false;
            }
        }
        Text.append(" over ").append(Banks).append(" matches the event log\n");
        Text.append("clock: ").append(std::to_string(Attest.Clock)).append(" ms, reset count ")
            .append(std::to_string(Attest.ResetCount)).append(", restart count ")
            .append(std::to_string(Attest.RestartCount)).append("\n");
    }
    // Every finding gets its own "refused:" line, whether or not Verified() holds.
    for (const TQuoteFinding& Finding : Verification.Findings)
        Text.append("refused: ").append(QuoteFindingSentence(Finding)).append("\n");
    // The baseline's comparison is appended only for a verified quote.
    if (Verification.Verified() && Outcome.Baseline)
        Text.append(FormatMeasuredComparisonText(*Outcome.Baseline));
    return Text;
}

// "verified", "reasons" (possibly an empty array) and "ak_name" (empty without an AK) are always
// present. The counters appear only when an attest was read, and "measured" only with a baseline
// and a verified quote.
std::string FormatVerifyJson(const TVerifyOutcome& Outcome)
{
    const TQuoteVerification& Verification = *Outcome.Verification;
    TJson Object;
    Object["verified"] = Verification.Verified();
    TJson Reasons = TJson::array();
    for (const TQuoteFinding& Finding : Verification.Findings)
        Reasons.push_back({{"reason", std::string(QuoteFaultLabel(Finding.Fault))},
                           {Key::Text, QuoteFindingSentence(Finding)}});
    Object[Key::Reasons] = std::move(Reasons);
    if (Verification.Attest) {
        Object[Key::Clock] = Verification.Attest->Clock;
        Object[Key::ResetCount] = Verification.Attest->ResetCount;
        Object[Key::RestartCount] = Verification.Attest->RestartCount;
    }
    Object[Key::AkName] = AkNameHex(Verification);
    // "measured" holds changed, bank, and one PcrChangeJson object per change in the comparison's
    // order.
    if (Outcome.Baseline && Verification.Verified()) {
        const TMeasuredComparison& Comparison = *Outcome.Baseline;
        TJson Side;
        Side[Key::Changed] = Comparison.Changed();
        Side[Key::Bank] = BankJson(Comparison.Bank);
        TJson Pcrs = TJson::array();
        for (const TPcrChange& Change : Comparison.Changes)
            Pcrs.push_back(PcrChangeJson(Change));
        Side[Key::Pcrs] = std::move(Pcrs);
        Object[Key::Measured] = std::move(Side);
    }
    // Uses the same dump settings as the report's writer: indent 2, UTF-8 kept, invalid bytes
    // replaced.
    std::string Json = Object.dump(2, ' ', false, TJson::error_handler_t::replace);
    Json.push_back('\n');
    return Json;
}

// Writes Prometheus text exposition. The verified series is always written, 1 or 0.
std::string FormatVerifyMetrics(const TVerifyOutcome& Outcome)
{
    const TQuoteVerification& Verification = *Outcome.Verification;
    std::string Text;
    Family(Text, "fwreport_attestation_verified",
           "Whether the machine's last quote verified (1): signature, nonce, enrolled AK and the event log's replay.");
    Text.append("fwreport_attestation_verified").append(LabelsText(Outcome.Machine)).append(" ")
        .append(Verification.Verified() ? "1" : "0").append("\n");
    Family(Text, "fwreport_attestation_failed", "Whether the quote was refused for this reason (1), one series per reason.");
    // One series per entry of AllQuoteFaults, each 0 or 1, so the label set is the same on every
    // run. A fault found more than once still gives 1.
    for (const TQuoteFault Fault : AllQuoteFaults) {
        bool Found = false;
        for (const TQuoteFinding& Finding : Verification.Findings)
            Found = Found || Finding.Fault == Fault;
        Text.append("fwreport_attestation_failed")
            .append(LabelsText(Outcome.Machine, "reason", QuoteFaultLabel(Fault)))
            .append(Found ? " 1\n" : " 0\n");
    }
    // The last-success family, its HELP and TYPE lines included, is left out entirely when the
    // time is not known.
    if (Outcome.LastSuccess) {
        Family(Text, "fwreport_attestation_last_success_timestamp_seconds",
               "When a quote of the machine last verified, in seconds since 1970.");
        Text.append("fwreport_attestation_last_success_timestamp_seconds").append(LabelsText(Outcome.Machine))
            .append(" ").append(std::to_string(*Outcome.LastSuccess)).append("\n");
    }
    // Written only with a baseline and a verified quote, matching the text and JSON views.
    if (Outcome.Baseline && Verification.Verified()) {
        Family(Text, "fwreport_attestation_measured_changed",
               "Whether a watched PCR of the verified quote differs from the baseline's (1).");
        Text.append("fwreport_attestation_measured_changed").append(LabelsText(Outcome.Machine)).append(" ")
            .append(Outcome.Baseline->Changed() ? "1" : "0").append("\n");
    }
    return Text;
}

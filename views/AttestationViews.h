// SPDX-License-Identifier: MIT
// How fwreport-cli --verify writes its verdict: plain lines, one JSON
// object, or Prometheus metrics for one machine. The words of each fault
// live here, once. Pure: no I/O.
#pragma once

#include "Attestation.h"
#include "MeasuredComparison.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every fault, in check order, for the metrics' stable label set.
inline constexpr TQuoteFault AllQuoteFaults[] = {
    TQuoteFault::Malformed, TQuoteFault::NotQuote,  TQuoteFault::Nonce,     TQuoteFault::AkAttributes,
    TQuoteFault::AkNotEnrolled, TQuoteFault::Signature, TQuoteFault::Selection, TQuoteFault::PcrDigest,
    TQuoteFault::Replay, TQuoteFault::Rollback};

// The fault's label: "malformed", "not_quote", "nonce", "ak_attributes",
// "ak_not_enrolled", "signature", "pcr_selection", "pcr_digest",
// "replay", "rollback".
std::string_view QuoteFaultLabel(TQuoteFault Fault);

// One sentence, without a final stop: "the nonce is not the verifier's
// (the quote holds 0011...)".
std::string QuoteFindingSentence(const TQuoteFinding& Finding);

struct TVerifyOutcome {
    const TQuoteVerification* Verification = nullptr;
    const TMeasuredComparison* Baseline = nullptr;  // with --baseline, where both have a measured part
    std::string Machine;                            // the metrics' label; may be empty
    std::optional<std::uint64_t> LastSuccess;       // Unix time of the last quote verified
};

// "verified: ..." or "refused: SENTENCE" per finding, then the baseline's
// comparison where there is one.
std::string FormatVerifyText(const TVerifyOutcome& Outcome);

// {"verified", "reasons": [{"reason", "text"}], "clock", "reset_count",
// "restart_count", "ak_name", "measured": the comparison as the
// comparison's JSON has it}.
std::string FormatVerifyJson(const TVerifyOutcome& Outcome);

// fwreport_attestation_verified, fwreport_attestation_failed{reason} for
// every reason, fwreport_attestation_last_success_timestamp_seconds where
// known, fwreport_attestation_measured_changed with a baseline; each with
// machine="..." where Machine is given.
std::string FormatVerifyMetrics(const TVerifyOutcome& Outcome);

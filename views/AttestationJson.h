// SPDX-License-Identifier: MIT
// The quote's part of a report's JSON (fwreport-cli --quote --json), the
// "attestation" member after all the others, and its reader (--verify).
// Pure: it works on strings.
#pragma once

#include "Attestation.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct TQuotePart {
    std::string Attest;     // TPMS_ATTEST as marshalled
    std::string Signature;  // TPMT_SIGNATURE as marshalled
    std::string AkPublic;   // TPM2B_PUBLIC as marshalled
    std::string AkPem;      // the same key as a PEM "PUBLIC KEY"; may be empty
    std::string Nonce;
    std::vector<TQuotedBank> Selection;
    TTpmPcrValues Values;   // the quoted PCRs' values
    std::uint64_t Clock = 0;
    std::uint32_t ResetCount = 0;
    std::uint32_t RestartCount = 0;
};

class EQuoteFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ReportJson (with the segment or without it) with an
// "attestation" member added last: "attest", "signature", "ak_public"
// (lower-case hex of the marshalled structures), "ak_pem", "ak_name",
// "nonce" (hex), "pcr_selection" ([{"bank", "pcrs"}] in the quote's
// order), "pcr_values" ("BANK INDEX HEX" lines), "clock", "reset_count",
// "restart_count". The members before it stay byte for byte.
std::string WithAttestation(const std::string& ReportJson, const TQuotePart& Quote);

// The "attestation" member of a report's JSON: the three structures, the
// values and the PEM (the rest is for people and is not read back, since
// the verifier takes it from the signed attest). Throws EQuoteFileError.
TQuotePart ParseAttestationPart(std::string_view Json);

// What a verifier keeps of a machine (--verify --state FILE): the counters
// of the last quote verified and when, as {"clock", "reset_count",
// "restart_count", "last_success"}.
struct TVerifierState {
    TLastQuote Last;
    std::uint64_t LastSuccess = 0;  // seconds since 1970
};

std::string VerifierStateJson(const TVerifierState& State);
// Throws EQuoteFileError.
TVerifierState ParseVerifierState(std::string_view Json);

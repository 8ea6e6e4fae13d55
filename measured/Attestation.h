// SPDX-License-Identifier: MIT
// A TPM 2.0 quote taken apart and judged: the signed TPMS_ATTEST, its
// TPMT_SIGNATURE, the attestation key's TPM2B_PUBLIC, and the verdict of a
// verifier that chose the nonce and knows the enrolled key. Pure: the
// signature itself is checked by the caller's function (libcrypto's, in
// fwreport-cli), everything else here, on bytes.
#pragma once

#include "Replay.h"
#include "Tpm2Commands.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Bytes that are not the structure they should be; what() names the
// structure, the offset and what is wrong there.
using EAttestationError = ETpmStructureError;

// The public key of a key pair: an ECC point (curve, X, Y) or an RSA
// modulus and exponent, as big-endian bytes without leading zeros trimmed
// (each as the structure holds it). The same form whether it came from a
// TPM2B_PUBLIC or from a PEM file.
struct TPublicKey {
    std::uint16_t Type = 0;       // Tpm2::AlgRsa or Tpm2::AlgEcc
    std::uint16_t Curve = 0;      // ECC: the TPM_ECC_CURVE
    std::string X, Y;             // ECC
    std::string Modulus;          // RSA
    std::uint32_t Exponent = 0;   // RSA; 0 in a TPM2B_PUBLIC means 65537
};

// Whether A and B are the same key: the same type, curve or exponent, and
// the same numbers, leading zero bytes aside.
bool SameKey(const TPublicKey& A, const TPublicKey& B);

// The attestation key's public area, and its key in the form that an
// enrolled key's PEM gives.
struct TAttestationKey : TTpmPublic {
    TPublicKey Key;
};

// A TPM2B_PUBLIC, every size checked, nothing after it: ParseTpmPublic's
// TPMT_PUBLIC, of an RSA or ECC key whose name algorithm CanReplay
// accepts. Throws EAttestationError.
TAttestationKey ParseTpm2bPublic(std::span<const std::uint8_t> Bytes);

// The qualified name of a primary object of the endorsement hierarchy, as
// the TPM puts it into a quote's qualifiedSigner: nameAlg || H(handle ||
// Name).
std::string EndorsementPrimaryQualifiedName(const TAttestationKey& Public);

struct TQuoteAttest {
    std::uint32_t Magic = 0;
    std::uint16_t Type = 0;
    std::string QualifiedSigner;  // TPM2B_NAME's bytes
    std::string ExtraData;        // the nonce
    std::uint64_t Clock = 0;
    std::uint32_t ResetCount = 0;
    std::uint32_t RestartCount = 0;
    bool Safe = false;
    std::uint64_t FirmwareVersion = 0;
    TPcrSelection Selection;
    std::string PcrDigest;
};

// A TPMS_ATTEST of any magic and type whose body is a quote's
// (TPMS_QUOTE_INFO); a structure of another type is refused, since the
// body could not be read. Throws EAttestationError.
TQuoteAttest ParseQuoteAttest(std::span<const std::uint8_t> Bytes);

struct TTpmSignature {
    std::uint16_t Algorithm = 0;  // Tpm2::AlgEcdsa, AlgRsassa or AlgRsapss
    std::uint16_t Hash = 0;
    std::string R, S;             // ECDSA
    std::string RsaSignature;     // RSASSA, RSAPSS
};

// A TPMT_SIGNATURE of those algorithms. Throws EAttestationError.
TTpmSignature ParseTpmtSignature(std::span<const std::uint8_t> Bytes);

// What a verifier is given about one machine's quote.
struct TQuoteEvidence {
    std::string Attest;     // TPMS_ATTEST as the TPM marshalled it
    std::string Signature;  // TPMT_SIGNATURE
    std::string AkPublic;   // TPM2B_PUBLIC
    // The PCR values the quote is said to cover, by bank and PCR.
    TTpmPcrValues Values;
};

// The reasons a quote is refused, in the order they are checked; each has
// its own exit status in fwreport-cli (docs/attestation.md).
enum class TQuoteFault {
    Malformed,       // the attest, signature or key cannot be read
    NotQuote,        // magic is not TPM_GENERATED, or type not ATTEST_QUOTE
    Nonce,           // extraData is not the verifier's nonce
    AkAttributes,    // not a fixedTPM, fixedParent, sensitiveDataOrigin, restricted signing key
    AkNotEnrolled,   // not the enrolled key, or the quote names another signer
    Signature,       // the signature does not verify over the attest
    Selection,       // the selection leaves out a watched PCR of a bank the log has
    PcrDigest,       // the PCR values given are not the ones the digest covers
    Replay,          // the log's replay does not give the quoted values
    Rollback,        // clock, reset or restart count went backwards since the last quote
};

struct TQuoteFinding {
    TQuoteFault Fault;
    std::string Detail;  // facts for the message (a value, a PCR), no sentence
};

// The last quote a verifier accepted from the machine.
struct TLastQuote {
    std::uint64_t Clock = 0;
    std::uint32_t ResetCount = 0;
    std::uint32_t RestartCount = 0;
};

// The signature check: whether Signature by Key verifies over Message.
using TSignatureCheck =
    std::function<bool(const TAttestationKey& Key, const TTpmSignature& Signature, const std::string& Message)>;

struct TQuoteVerification {
    std::optional<TQuoteAttest> Attest;
    std::optional<TAttestationKey> Ak;
    std::vector<TQuoteFinding> Findings;  // empty: verified
    bool Verified() const { return Findings.empty(); }
};

struct TQuoteExpectation {
    std::string Nonce;
    TPublicKey EnrolledAk;
    std::optional<std::string> EnrolledAkName;  // where the verifier keeps the name too
    std::optional<TLastQuote> Last;
    // The watched PCRs; each in every bank the log replays must be quoted.
    std::vector<std::uint32_t> Watched;
};

// Every check of the quote against the log's replay; the checks that need
// a part that could not be read are left out, the others all run, so that
// each fault is named.
TQuoteVerification VerifyQuote(const TQuoteEvidence& Evidence, const TQuoteExpectation& Expected,
                               const TLogReplay& Replay, const TSignatureCheck& CheckSignature);

// The PCR digest of a selection: the selection's hash (of the AK's
// scheme) over the values in the selection's order. None when a value is
// missing.
std::optional<std::string> QuotedPcrDigest(std::uint16_t Hash, const TPcrSelection& Selection,
                                           const TTpmPcrValues& Values);

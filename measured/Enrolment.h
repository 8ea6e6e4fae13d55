// SPDX-License-Identifier: MIT
// Who a TPM is, as a verifier enrols it: the EK certificates its maker
// left in NV, the public keys of the default EK templates (which a
// verifier's MakeCredential encrypts to), and the attestation key, a
// primary key derived from a fixed template in the endorsement hierarchy,
// so that every run on the same TPM gives the same key and nothing is
// stored. Every object made is flushed before the next is made, so a TPM
// without a resource manager and with few object slots does as well.
#pragma once

#include "Tpm2Commands.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class TEnrolledAlgorithm { Rsa2048, EccNistP256 };

struct TEkCertificate {
    TEnrolledAlgorithm Algorithm = TEnrolledAlgorithm::Rsa2048;
    std::uint32_t Index = 0;
    std::optional<std::string> Der;  // none: the index is not defined
};

struct TEnrolledKey {
    TEnrolledAlgorithm Algorithm = TEnrolledAlgorithm::Rsa2048;
    TTpmPublic Public;
    std::string Name;                  // nameAlg || digest of the public area
    std::string SubjectPublicKeyInfo;  // DER
};

struct TEnrolment {
    std::vector<TEkCertificate> Certificates;  // RSA, then ECC
    std::vector<TEnrolledKey> EndorsementKeys;  // RSA 2048; ECC P-256 where the TPM has it
    TEnrolledKey AttestationKey;
};

// The endorsement hierarchy cannot be used: disabled, or guarded by an
// authorization value this program does not have. The message says so and
// what helps.
class EEndorsementUnavailable : public std::runtime_error {
public:
    EEndorsementUnavailable(const ETpmError& Cause);
    std::uint32_t Code;
};

// Throws EEndorsementUnavailable, ETpmError, ETpmResponseError, ETpm12, or
// the transport's error.
TEnrolment ReadEnrolment(TTpm2Client& Client);

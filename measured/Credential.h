// SPDX-License-Identifier: MIT
// Credential protection, the verifier's half of credential activation
// (TPM2_MakeCredential done outside the TPM): a secret sealed to an EK and
// an AK's name, which only the TPM holding both can recover
// (TPM2_ActivateCredential). The blob is the file tpm2_makecredential
// writes. Pure: the EK's asymmetric encryption and AES are the caller's
// functions (libcrypto's in fwreport-cli); the key derivation, the
// integrity HMAC and the framing are here.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>

class ECredentialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// KDFa with HMAC-SHA-256: Bits bits (a multiple of 8) from Key, Label (a
// zero byte is added after it), ContextU and ContextV.
std::string KdfaSha256(const std::string& Key, const std::string& Label, const std::string& ContextU,
                       const std::string& ContextV, unsigned Bits);

struct TCredentialBlob {
    std::string IdObject;         // TPM2B_ID_OBJECT's contents: integrityHMAC (a TPM2B), encIdentity
    std::string EncryptedSecret;  // TPM2B_ENCRYPTED_SECRET's contents: the seed, encrypted to the EK
};

// tpm2_makecredential's file: 0xBADCC0DE, version 1, TPM2B_ID_OBJECT,
// TPM2B_ENCRYPTED_SECRET, nothing after.
std::string MarshalCredentialBlob(const TCredentialBlob& Blob);
// Throws ECredentialError.
TCredentialBlob ParseCredentialBlob(std::span<const std::uint8_t> Bytes);

// AES-128-CFB with a zero IV, encrypting.
using TAesCfbEncrypt = std::function<std::string(const std::string& Key, const std::string& Plain)>;

// The ID object for an EK of the default templates (nameAlg SHA-256,
// AES-128-CFB): Secret (at most 32 bytes, at least 1) protected under
// Seed for Name, the AK's TPM name. EncryptedSeed is Seed encrypted to the
// EK (RSA-OAEP with SHA-256 and the label "IDENTITY"). Throws
// ECredentialError.
TCredentialBlob MakeCredentialBlob(const std::string& Seed, const std::string& EncryptedSeed,
                                   const std::string& Name, const std::string& Secret,
                                   const TAesCfbEncrypt& Encrypt);

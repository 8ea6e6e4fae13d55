// SPDX-License-Identifier: MIT
// The public-key and cipher work that the attestation's pure code leaves to
// a well-kept library: OpenSSL's libcrypto, on Linux (posix/TpmCrypto.cpp).
// The Windows build has none of it: its --verify and --make-credential
// (win32/AttestationRun.cpp) say so.
#pragma once

#include "Attestation.h"

#include <stdexcept>
#include <string>

// A key the library cannot use (a PEM that is no RSA or P-256/P-384 public
// key, say); what() names the fault.
class ECryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The public key of a PEM file's "PUBLIC KEY" (SubjectPublicKeyInfo), or of
// the first certificate of a "CERTIFICATE".
TPublicKey ReadPublicKeyPem(const std::string& Pem);

// Whether Signature by Key verifies over Message: ECDSA, RSASSA (PKCS #1
// v1.5) or RSAPSS, with the signature's hash.
bool VerifyTpmSignature(const TAttestationKey& Key, const TTpmSignature& Signature, const std::string& Message);

// RSA-OAEP with SHA-256 and Label (its zero byte included) of Plain to Key.
std::string RsaOaepSha256Encrypt(const TPublicKey& Key, const std::string& Label, const std::string& Plain);

// AES-128-CFB with a zero IV.
std::string Aes128CfbEncrypt(const std::string& Key, const std::string& Plain);

// Count bytes from the library's random generator.
std::string RandomBytes(std::size_t Count);

// SPDX-License-Identifier: MIT
// A TPM's public key in the forms other tools read: the DER
// SubjectPublicKeyInfo (RFC 5280; RSA as in RFC 8017, EC points
// uncompressed as in RFC 5480) and PEM (RFC 7468), written by hand so that
// no crypto library is needed to show a key.
#pragma once

#include "Tpm2Commands.h"

#include <cstddef>
#include <string>
#include <string_view>

// Throws std::invalid_argument for a key that is neither RSA nor ECC on
// NIST P-256 or P-384.
std::string SubjectPublicKeyInfo(const TTpmPublic& Public);

// An EC point in its uncompressed form: 04, then X and Y, each left-padded
// with zeros to Size bytes (its curve's, EccCoordinateSize). Throws
// std::invalid_argument for a coordinate longer than that.
std::string UncompressedEcPoint(const std::string& X, const std::string& Y, std::size_t Size);

// Der between "-----BEGIN Label-----" and "-----END Label-----", Base64 in
// lines of 64, each line ended by LF.
std::string PemText(std::string_view Label, const std::string& Der);

// An X.509 certificate as an NV index holds it: the DER SEQUENCE that
// begins the bytes, without the padding some makers leave after it. Bytes
// that do not begin with a DER SEQUENCE that fits are given back as they are.
std::string CertificateDer(const std::string& Bytes);

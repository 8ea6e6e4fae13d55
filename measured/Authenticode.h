// SPDX-License-Identifier: MIT
// The Authenticode digest of a PE/COFF image, as the firmware measures a
// boot application into PCR 4 and as Secure Boot verifies it: the image
// hashed without its checksum field, its certificate table's directory
// entry and the certificate table itself. Pure: bytes in, digests out.
#pragma once

#include "ByteCursor.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A file that is not a PE image, or whose headers do not fit in it: Offset
// is where the fault was found, Expected what should have been there.
class ENotPeImage : public EParseError {
public:
    ENotPeImage(std::uint64_t Offset, const std::string& Expected);
};

// The byte ranges [first, first + second) of Image that the digest covers,
// in the order they are hashed: the headers up to the checksum, to the
// certificate table's entry, to the end of the headers; each section's raw
// data in the order of its file offset; then the data after the last
// section that is not the certificate table. Throws ENotPeImage.
std::vector<std::pair<std::uint64_t, std::uint64_t>> AuthenticodeRanges(std::span<const std::uint8_t> Image);

struct TAuthenticodeDigests {
    std::string Sha1;    // 20 bytes
    std::string Sha256;  // 32 bytes
};

// Both digests of Image in one pass over its ranges. Throws ENotPeImage.
TAuthenticodeDigests AuthenticodeDigests(std::span<const std::uint8_t> Image);

// The digest of Image in each of Algorithms (TPM_ALG_ID) that this code
// computes (SHA-1, SHA-256, SHA-384, SHA-512), in their order; any other
// algorithm is left out. Throws ENotPeImage.
std::vector<std::pair<std::uint16_t, std::string>> AuthenticodeDigestsIn(std::span<const std::uint8_t> Image,
                                                                         std::span<const std::uint16_t> Algorithms);

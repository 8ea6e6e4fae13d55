// SPDX-License-Identifier: MIT
// SHA-512 and SHA-384 message digests (FIPS 180-4), computed incrementally.
// SHA-384 is SHA-512 with other initial values and its digest cut to 48
// bytes, so both share one context and one compression.
//
// Use: SHA512Init (or SHA384Init), then SHA512Update any number of times (a
// length of 0 is allowed and changes nothing), then SHA512Final (or
// SHA384Final) once. The context is a plain caller-owned record with no
// pointers inside.
//
// Wiping: after every compressed block the message schedule and Block are
// overwritten with zeros; the Final functions leave the whole context
// zeroed. A spent context is used again only after a new Init.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TSHA512Context {
    std::uint64_t State[8];       // chaining values H0..H7
    std::uint64_t BitCountHigh;   // message length in bits, high word
    std::uint64_t BitCountLow;    // message length in bits, low word
    std::uint8_t Block[128];      // the block being filled
    std::int32_t BlockIndex;      // bytes held in Block, 0..127 between calls
};
// Between calls every byte of Block at or after BlockIndex is zero; the
// padding relies on it.

using TSHA512Digest = std::array<std::uint8_t, 64>;
using TSHA384Digest = std::array<std::uint8_t, 48>;

void SHA512Init(TSHA512Context& Context);
void SHA384Init(TSHA512Context& Context);
void SHA512Update(TSHA512Context& Context, const void* Data, std::size_t Length);
void SHA512Final(TSHA512Context& Context, TSHA512Digest& Digest);
void SHA384Final(TSHA512Context& Context, TSHA384Digest& Digest);

// The compression of Block, exposed for tests.
void SHA512Transform(TSHA512Context& Context);

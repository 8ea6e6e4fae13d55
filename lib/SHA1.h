// SPDX-License-Identifier: MIT
// SHA-1 message digest (FIPS 180-1), computed incrementally.
//
// Use: SHA1Init, then SHA1Update any number of times (a length of 0 is
// allowed and changes nothing), then SHA1Final once. The context is a plain
// caller-owned record with no pointers inside.
//
// Wiping: after every compressed block the message schedule and Block are
// overwritten with zeros; SHA1Final leaves the whole context zeroed. A spent
// context is used again only after a new SHA1Init.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TSHA1Context {
    std::uint32_t State[5];       // chaining values H0..H4
    std::uint32_t BitCountHigh;   // message length in bits, high word
    std::uint32_t BitCountLow;    // message length in bits, low word
    std::uint8_t Block[64];       // the block being filled
    std::int32_t BlockIndex;      // bytes held in Block, 0..63 between calls
};
// Between calls every byte of Block at or after BlockIndex is zero;
// SHA1Final's padding relies on it.

using TSHA1Digest = std::array<std::uint8_t, 20>;

void SHA1Init(TSHA1Context& Context);
void SHA1Update(TSHA1Context& Context, const void* Data, std::size_t Length);
void SHA1Final(TSHA1Context& Context, TSHA1Digest& Digest);

// Internal steps, exposed for tests.
void SHA1Transform(TSHA1Context& Context);
void AddBitCount(TSHA1Context& Context, std::size_t Length);

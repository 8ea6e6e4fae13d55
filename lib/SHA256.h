// SPDX-License-Identifier: MIT
// SHA-256 message digest (FIPS 180-4), computed incrementally.
//
// Use: SHA256Init, then SHA256Update any number of times (a length of 0 is
// allowed and changes nothing), then SHA256Final once. The context is a
// plain caller-owned record with no pointers inside.
//
// Wiping: after every compressed block the message schedule and Block are
// overwritten with zeros; SHA256Final leaves the whole context zeroed. A
// spent context is used again only after a new SHA256Init.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TSHA256Context {
    std::uint32_t State[8];   // chaining values H0..H7
    std::uint64_t BitCount;   // message length in bits, modulo 2^64
    std::uint8_t Block[64];   // the block being filled
    std::int32_t BlockIndex;  // bytes held in Block, 0..63 between calls
};
// Between calls every byte of Block at or after BlockIndex is zero;
// SHA256Final's padding relies on it.

using TSHA256Digest = std::array<std::uint8_t, 32>;

void SHA256Init(TSHA256Context& Context);
void SHA256Update(TSHA256Context& Context, const void* Data, std::size_t Length);
void SHA256Final(TSHA256Context& Context, TSHA256Digest& Digest);

// The compression of Block, exposed for tests.
void SHA256Transform(TSHA256Context& Context);

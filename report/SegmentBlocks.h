// SPDX-License-Identifier: MIT
// Where two copies of the firmware segment differ, without keeping either:
// a short digest of each 256-byte block, and the changed byte ranges that
// two such lists give. The whole segment's SHA-1 says whether anything
// changed; the blocks only say where.
// Pure byte logic: no OS, no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t SegmentBlockSize = 256;
constexpr std::size_t SegmentBlockCount = 256;  // 64 KiB
// The first 8 bytes of the block's SHA-1: two different blocks share them
// by chance with a probability of 2^-64, and the list stays 2 KiB. They
// locate a change; they are not what decides that one happened.
constexpr std::size_t BlockDigestSize = 8;

using TBlockDigest = std::array<std::uint8_t, BlockDigestSize>;
using TSegmentBlocks = std::array<TBlockDigest, SegmentBlockCount>;

// Throws std::invalid_argument when Region is not 65,536 bytes.
TSegmentBlocks SegmentBlockDigests(std::string_view Region);

// The digests in block order as lower-case hex, 16 digits per block
// (4096 in all): block N is digits 16N..16N+15.
std::string SegmentBlocksHex(const TSegmentBlocks& Blocks);

// The reverse; none unless Hex is exactly 4096 hex digits (either case).
std::optional<TSegmentBlocks> ParseSegmentBlocksHex(std::string_view Hex);

struct TByteRange {
    std::uint32_t Address;  // physical, of the first byte
    std::uint32_t Length;
    bool operator==(const TByteRange&) const = default;
};

// The blocks whose digests differ, adjacent ones merged into one range, in
// address order; the segment's first byte is at RegionAddress.
std::vector<TByteRange> ChangedRanges(const TSegmentBlocks& Old, const TSegmentBlocks& New,
                                      std::uint32_t RegionAddress);

// Whether the two ranges share a byte.
bool Overlap(const TByteRange& Left, const TByteRange& Right);

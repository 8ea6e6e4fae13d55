// SPDX-License-Identifier: MIT
#include "SegmentBlocks.h"

#include "FirmwareSegment.h"
#include "Hex.h"
#include "SHA1.h"

// Guarantees that the 256 blocks tile the region exactly, so the loops below stay inside it.
static_assert(SegmentBlockSize * SegmentBlockCount == FirmwareRegionSize);

// Each block is hashed on its own, and only the first BlockDigestSize bytes of its SHA-1 are kept.
TSegmentBlocks SegmentBlockDigests(std::string_view Region)
{
    // Checked first, because the loop reads 65,536 bytes from Region.data().
    RequireFirmwareRegion(Region);
    TSegmentBlocks Blocks{};
    for (std::size_t Index = 0; Index < SegmentBlockCount; ++Index) {
        TSHA1Context Context;
        SHA1Init(Context);
        SHA1Update(Context, Region.data() + Index * SegmentBlockSize, SegmentBlockSize);
        TSHA1Digest Digest;
        SHA1Final(Context, Digest);
        for (std::size_t Byte = 0; Byte < BlockDigestSize; ++Byte)
            Blocks[Index][Byte] = Digest[Byte];
    }
    return Blocks;
}

std::string SegmentBlocksHex(const TSegmentBlocks& Blocks)
{
    std::string Hex;
    // Two hex digits per byte: 2 * 8 * 256 = 4096 characters.
    Hex.reserve(2 * BlockDigestSize * SegmentBlockCount);
    for (const TBlockDigest& Block : Blocks)
        Hex += FormatHexBytes(std::string_view(reinterpret_cast<const char*>(Block.data()), Block.size()));
    return Hex;
}

std::optional<TSegmentBlocks> ParseSegmentBlocksHex(std::string_view Hex)
{
    constexpr std::size_t BlockDigits = 2 * BlockDigestSize;
    // The exact length is checked first, so each 16-digit slice below is whole.
    if (Hex.size() != BlockDigits * SegmentBlockCount)
        return std::nullopt;
    TSegmentBlocks Blocks{};
    for (std::size_t Index = 0; Index < SegmentBlockCount; ++Index)
        if (!ParseHexBytes(Hex.substr(Index * BlockDigits, BlockDigits), Blocks[Index]))
            return std::nullopt;
    return Blocks;
}

// Adjacent changed blocks grow the previous range. Example: with blocks 3, 4 and 6 changed, the
// result is (R+0x300, 0x200) and (R+0x600, 0x100).
std::vector<TByteRange> ChangedRanges(const TSegmentBlocks& Old, const TSegmentBlocks& New,
                                      std::uint32_t RegionAddress)
{
    std::vector<TByteRange> Ranges;
    for (std::size_t Index = 0; Index < SegmentBlockCount; ++Index) {
        if (Old[Index] == New[Index])
            continue;
        const auto Address = static_cast<std::uint32_t>(RegionAddress + Index * SegmentBlockSize);
        // Only the last range can touch this block, because blocks are visited in address order.
        if (!Ranges.empty() && Ranges.back().Address + Ranges.back().Length == Address)
            Ranges.back().Length += SegmentBlockSize;
        else
            Ranges.push_back({Address, static_cast<std::uint32_t>(SegmentBlockSize)});
    }
    return Ranges;
}

// Ends are exclusive: (0xF0000, 0x100) and (0xF0100, 0x10) touch but do not overlap.
bool Overlap(const TByteRange& Left, const TByteRange& Right)
{
    // Widened, so a range that ends at 4 GiB cannot wrap.
    return std::uint64_t{Left.Address} < std::uint64_t{Right.Address} + Right.Length &&
           std::uint64_t{Right.Address} < std::uint64_t{Left.Address} + Left.Length;
}

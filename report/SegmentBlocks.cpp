// SPDX-License-Identifier: MIT
#include "SegmentBlocks.h"

#include "SHA1.h"

#include <stdexcept>

TSegmentBlocks SegmentBlockDigests(std::string_view Region)
{
    if (Region.size() != SegmentBlockSize * SegmentBlockCount)
        throw std::invalid_argument("the firmware region must be " +
                                    std::to_string(SegmentBlockSize * SegmentBlockCount) + " bytes, not " +
                                    std::to_string(Region.size()));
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
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    Hex.reserve(2 * BlockDigestSize * SegmentBlockCount);
    for (const TBlockDigest& Block : Blocks)
        for (std::uint8_t Byte : Block) {
            Hex.push_back(Digits[Byte >> 4]);
            Hex.push_back(Digits[Byte & 0x0F]);
        }
    return Hex;
}

namespace {

int HexValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9')
        return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f')
        return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F')
        return Digit - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<TSegmentBlocks> ParseSegmentBlocksHex(std::string_view Hex)
{
    if (Hex.size() != 2 * BlockDigestSize * SegmentBlockCount)
        return std::nullopt;
    TSegmentBlocks Blocks{};
    std::size_t At = 0;
    for (TBlockDigest& Block : Blocks)
        for (std::uint8_t& Byte : Block) {
            const int High = HexValue(Hex[At++]);
            const int Low = HexValue(Hex[At++]);
            if (High < 0 || Low < 0)
                return std::nullopt;
            Byte = static_cast<std::uint8_t>(High << 4 | Low);
        }
    return Blocks;
}

std::vector<TByteRange> ChangedRanges(const TSegmentBlocks& Old, const TSegmentBlocks& New,
                                      std::uint32_t RegionAddress)
{
    std::vector<TByteRange> Ranges;
    for (std::size_t Index = 0; Index < SegmentBlockCount; ++Index) {
        if (Old[Index] == New[Index])
            continue;
        const auto Address = static_cast<std::uint32_t>(RegionAddress + Index * SegmentBlockSize);
        if (!Ranges.empty() && Ranges.back().Address + Ranges.back().Length == Address)
            Ranges.back().Length += SegmentBlockSize;
        else
            Ranges.push_back({Address, static_cast<std::uint32_t>(SegmentBlockSize)});
    }
    return Ranges;
}

bool Overlap(const TByteRange& Left, const TByteRange& Right)
{
    // Widened, so a range that ends at 4 GiB cannot wrap.
    return std::uint64_t{Left.Address} < std::uint64_t{Right.Address} + Right.Length &&
           std::uint64_t{Right.Address} < std::uint64_t{Left.Address} + Left.Length;
}

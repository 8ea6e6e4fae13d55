// SPDX-License-Identifier: MIT
// The block digests and the changed ranges they give, on known bytes.
#include "SegmentBlocks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The segment's first physical address. ChangedRanges places block N at Base plus 256 times N, so
// block 3 starts at 0xF0300 and block 255 at 0xFFF00.
constexpr std::uint32_t Base = 0xF0000;

TEST(SegmentBlocks, EachBlockIsTheFirst8BytesOfItsSha1InBlockOrder)
{
    // Block 0 zeros, block 1 0xFF, the rest zeros; the digests as sha1sum
    // gives them for 256 such bytes.
    std::string Region(0x10000, '\0');
    // Offsets 256 through 511 form block 1, so only the second digest differs from the all-zero
    // blocks on either side of it.
    Region.replace(256, 256, 256, '\xFF');
    const TSegmentBlocks Blocks = SegmentBlockDigests(Region);
    const std::string Hex = SegmentBlocksHex(Blocks);
    // There are 256 blocks of 8 digest bytes each, and every byte takes two hex digits: 256 × 8 ×
    // 2 = 4096.
    ASSERT_EQ(Hex.size(), 4096u);
    EXPECT_EQ(Hex.substr(0, 16), "b376885ac8452b6c");
    EXPECT_EQ(Hex.substr(16, 16), "c744cac6af762152");
    EXPECT_EQ(Hex.substr(32, 16), "b376885ac8452b6c");
    // Offset 4080 is 255 × 16, which is where the last block's 16 digits begin. That block holds
    // only zeros, so its digits equal block 0's.
    EXPECT_EQ(Hex.substr(4080, 16), "b376885ac8452b6c");
    EXPECT_EQ(ParseSegmentBlocksHex(Hex), Blocks);

    // Upper case is read as well; anything but exactly 4096 hex digits is not.
    std::string Upper = Hex;
    for (char& Digit : Upper)
        Digit = static_cast<char>(std::toupper(static_cast<unsigned char>(Digit)));
    EXPECT_EQ(ParseSegmentBlocksHex(Upper), Blocks);
    EXPECT_EQ(ParseSegmentBlocksHex(Hex.substr(1)), std::nullopt);
    EXPECT_EQ(ParseSegmentBlocksHex(Hex + "0"), std::nullopt);
    EXPECT_EQ(ParseSegmentBlocksHex(""), std::nullopt);
    // Both the first and the last digit are tried, so a bad digit at either end of the string must
    // still reject it.
    for (std::size_t At : {std::size_t{0}, std::size_t{4095}}) {
        std::string Bad = Hex;
        Bad[At] = 'g';
        EXPECT_EQ(ParseSegmentBlocksHex(Bad), std::nullopt) << At;
    }

    // Only exactly 0x10000 bytes are digested. A region one byte short or one byte over throws
    // instead of returning digests.
    EXPECT_THROW(SegmentBlockDigests(std::string(0xFFFF, '\0')), std::invalid_argument);
    EXPECT_THROW(SegmentBlockDigests(std::string(0x10001, '\0')), std::invalid_argument);
}

TEST(SegmentBlocks, AChangedByteChangesOnlyItsOwnBlock)
{
    const std::string Old(0x10000, 'A');
    const TSegmentBlocks OldBlocks = SegmentBlockDigests(Old);
    // Offsets 255 and 256 sit on either side of the block 0/1 boundary, and 0xFFFF is the last
    // byte. In every case exactly block Offset / 256 must change, e.g. 0x8080 / 256 = 0x80.
    for (std::size_t Offset : {std::size_t{0}, std::size_t{255}, std::size_t{256}, std::size_t{0x8080},
                               std::size_t{0xFFFF}}) {
        std::string New = Old;
        New[Offset] = 'B';
        const TSegmentBlocks NewBlocks = SegmentBlockDigests(New);
        for (std::size_t Block = 0; Block < SegmentBlockCount; ++Block)
            EXPECT_EQ(OldBlocks[Block] != NewBlocks[Block], Block == Offset / 256) << Offset << " " << Block;
    }
}

TEST(SegmentBlocks, ChangedRangesMergeAdjacentBlocksOnly)
{
    const struct {
        std::vector<std::size_t> ChangedBlocks;
        std::vector<TByteRange> Ranges;
    } Cases[] = {
        {{}, {}},
        {{0}, {{0xF0000, 256}}},
        {{255}, {{0xFFF00, 256}}},
        {{3, 4}, {{0xF0300, 512}}},
        {{3, 5}, {{0xF0300, 256}, {0xF0500, 256}}},
        {{0, 1, 2, 254, 255}, {{0xF0000, 768}, {0xFFE00, 512}}},
        {{0xE0, 0xE1, 0xE2, 0xE3}, {{0xFE000, 1024}}},
    };
    // The old side is all zero digests. Each case flips one bit in its chosen blocks, so the
    // ranges depend only on which indices differ.
    TSegmentBlocks Old{};
    for (const auto& Case : Cases) {
        TSegmentBlocks New = Old;
        for (std::size_t Block : Case.ChangedBlocks)
            New[Block][7] ^= 1;  // the last byte kept of a digest counts too
        EXPECT_EQ(ChangedRanges(Old, New, Base), Case.Ranges) << Case.ChangedBlocks.size();
        // Swapping the two sides gives the same ranges, so the comparison does not depend on which
        // side is old.
        EXPECT_EQ(ChangedRanges(New, Old, Base), Case.Ranges);
    }
    TSegmentBlocks All{};
    for (TBlockDigest& Block : All)
        Block[0] = 1;
    // When every block differs, the blocks merge into one range covering the whole 64 KiB.
    EXPECT_EQ(ChangedRanges(Old, All, Base), (std::vector<TByteRange>{{0xF0000, 0x10000}}));
}

TEST(SegmentBlocks, RangesOverlapWhenTheyShareAByte)
{
    const struct {
        TByteRange Left, Right;
        bool Overlap;
    } Cases[] = {
        {{0xF0000, 256}, {0xF00FF, 1}, true},
        {{0xF0000, 256}, {0xF0100, 16}, false},  // adjacent
        {{0xF0100, 16}, {0xF0000, 256}, false},
        {{0xF0000, 0x10000}, {0xFFFFF, 1}, true},
        {{0xF0010, 4}, {0xF0000, 256}, true},  // inside
        {{0xF0000, 0}, {0xF0000, 256}, false},  // empty
        {{0xFFFFFFF0, 16}, {0x0, 16}, false},  // ends at 4 GiB without wrapping
    };
    // Each pair is checked in both orders, so Overlap must give the same answer whichever range
    // comes first.
    for (const auto& Case : Cases) {
        EXPECT_EQ(Overlap(Case.Left, Case.Right), Case.Overlap) << Case.Left.Address << " " << Case.Right.Address;
        EXPECT_EQ(Overlap(Case.Right, Case.Left), Case.Overlap);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "Tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Rotation built from single-bit steps, so it shares nothing with the shift
// pair under test.
std::uint32_t RotateBitByBit(std::uint32_t Value, unsigned Count)
{
    // Reducing the count modulo 32 first means counts of 32 or 64 leave the value as it is, and no
    // more than 31 single-bit steps are taken.
    for (unsigned I = 0; I < Count % 32; ++I)
        Value = (Value << 1) | (Value >> 31);
    return Value;
}

// Counts 0 to 100 cross 32, 64 and 96, and the values set the top or bottom bit so any bit lost or
// not carried round shows.
TEST(RotateLeft, EveryCountAgreesWithBitByBitRotation)
{
    for (std::uint32_t Value : {0x00000001u, 0x80000000u, 0x12345678u, 0xF0E1D2C3u, 0xFFFFFFFEu}) {
        for (unsigned Count = 0; Count <= 100; ++Count)
            ASSERT_EQ(RotateLeft(Value, Count), RotateBitByBit(Value, Count))
                << std::hex << Value << " by " << std::dec << Count;
        // 0xFFFFFFFF is 31 modulo 32, so a huge count must reduce exactly as a small one does.
        ASSERT_EQ(RotateLeft(Value, 0xFFFFFFFFu), RotateBitByBit(Value, 31)) << std::hex << Value;
    }
}

TEST(RotateLeft, CountsThatAreMultiplesOf32LeaveTheValue)
{
    // The counts the digest uses, and the ones a naive (Value >> (32 - Count))
    // gets wrong, checked at compile time as well.
    static_assert(RotateLeft(0x12345678u, 0) == 0x12345678u);
    // The static_asserts require RotateLeft to be usable in constant expressions. A count of 32
    // would be a shift by the full width in the naive form.
    static_assert(RotateLeft(0x12345678u, 32) == 0x12345678u);
    // The top bit carries round to bit 0 while bit 0 moves to bit 1, giving 0x3.
    static_assert(RotateLeft(0x80000001u, 1) == 0x00000003u);
    static_assert(RotateLeft(0x12345678u, 5) == 0x468ACF02u);
    static_assert(RotateLeft(0x12345678u, 30) == 0x048D159Eu);
    EXPECT_EQ(RotateLeft(0xCAFEBABEu, 64), 0xCAFEBABEu);
}

TEST(BigEndian32, LoadAndStorePutTheMostSignificantByteFirst)
{
    const std::uint8_t Bytes[4] = {0x01, 0x82, 0x03, 0xF4};
    EXPECT_EQ(LoadBigEndian32(Bytes), 0x018203F4u);

    // The 0xEE bytes on both sides catch any store that writes outside its four bytes.
    std::uint8_t Stored[6] = {0xEE, 0, 0, 0, 0, 0xEE};
    StoreBigEndian32(Stored + 1, 0xA1B2C3D4u);
    const std::uint8_t Expected[6] = {0xEE, 0xA1, 0xB2, 0xC3, 0xD4, 0xEE};
    EXPECT_EQ(std::memcmp(Stored, Expected, sizeof Stored), 0);
}

TEST(SecureZero, ZeroesExactlyTheGivenRange)
{
    // The sizes include 0 and 383, which ends at byte 391, so there are always untouched bytes on
    // both sides of the wiped range. The 0xCC fill makes a zeroed byte stand out.
    for (std::size_t Size : {0, 1, 7, 64, 320, 383}) {
        std::uint8_t Buffer[400];
        std::memset(Buffer, 0xCC, sizeof Buffer);
        SecureZero(Buffer + 8, Size);
        for (std::size_t I = 0; I < sizeof Buffer; ++I) {
            const bool Inside = I >= 8 && I < 8 + Size;
            ASSERT_EQ(Buffer[I], Inside ? 0 : 0xCC) << "byte " << I << " of a " << Size << "-byte wipe";
        }
    }
}

}  // namespace

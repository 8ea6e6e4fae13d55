// SPDX-License-Identifier: MIT
// Hex both ways: known answers, the bounds of the parsers' accepted values,
// and a round trip of every byte.
#include "Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The second argument is a least number of digits, not a fixed width. FormatHex writes upper case
// unless told otherwise, while FormatHexBytes gives two lower-case digits per byte by default.
TEST(FormatHex, PadsToTheLeastDigitsInEitherCase)
{
    // Zero still gives one digit.
    EXPECT_EQ(FormatHex(0), "0");
    EXPECT_EQ(FormatHex(0xFE000), "FE000");
    EXPECT_EQ(FormatHex(0xF000, 5), "0F000");
    EXPECT_EQ(FormatHex(0x5A, 2, THexCase::Lower), "5a");
    EXPECT_EQ(FormatHex(0x123456789ABCDEF0, 16), "123456789ABCDEF0");
    EXPECT_EQ(FormatHex(UINT64_MAX, 1, THexCase::Lower), "ffffffffffffffff");
    EXPECT_EQ(FormatHex(0xABC, 2), "ABC") << "more digits where the value needs them";
    EXPECT_EQ(FormatHexBytes(std::string("\x00\x7F\x80\xFF", 4)), "007f80ff");
    EXPECT_EQ(FormatHexBytes("", THexCase::Upper), "");
}

// ParseHex takes bare hex digits of either case. It returns nothing for a prefix, a sign, a blank,
// an embedded NUL, empty text, or a value above Max.
TEST(ParseHex, TakesDigitsOnlyUpToItsBound)
{
    const struct {
        std::string Text;
        std::uint64_t Max;
        std::optional<std::uint64_t> Value;
    } Cases[] = {
        {"0", UINT64_MAX, 0},
        {"fE000", UINT64_MAX, 0xFE000},
        {"FFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
        {"100000000", 0xFFFFFFFF, std::nullopt},
        {"000000000000000000000000000000001", 0xFFFFFFFF, 1},  // any number of leading zeros
        {"FFFFFFFFFFFFFFFF", UINT64_MAX, UINT64_MAX},
        {"10000000000000000", UINT64_MAX, std::nullopt},       // would wrap to 0
        {"FF", 0xFE, std::nullopt},
        {"", UINT64_MAX, std::nullopt},
        {"0x10", UINT64_MAX, std::nullopt},
        {"+1", UINT64_MAX, std::nullopt},
        {" 1", UINT64_MAX, std::nullopt},
        {"1 ", UINT64_MAX, std::nullopt},
        {"g", UINT64_MAX, std::nullopt},
        {std::string("1\0", 2), UINT64_MAX, std::nullopt},
    };
    // The text with an embedded NUL is built with an explicit length of 2, so the NUL reaches
    // ParseHex and must make it fail.
    for (const auto& Case : Cases)
        EXPECT_EQ(ParseHex(Case.Text, Case.Max), Case.Value) << testing::PrintToString(Case.Text);
}

TEST(ParseHex, ReadsBackEveryByteTheFormatterWrites)
{
    // All 256 byte values are checked in both cases, with Max 0xFF, the largest value two digits
    // can hold.
    for (unsigned Byte = 0; Byte < 256; ++Byte) {
        for (THexCase Case : {THexCase::Upper, THexCase::Lower})
            EXPECT_EQ(ParseHex(FormatHex(Byte, 2, Case), 0xFF), Byte);
    }
}

// This form fills a vector whose size is set beforehand. It succeeds only when the text has
// exactly two digits per element: eight digits fit a size of 4, not 3.
TEST(ParseHexBytes, TakesExactlyTwoDigitsPerByte)
{
    const struct {
        std::string Digits;
        std::size_t Size;
        std::optional<std::string> Bytes;
    } Cases[] = {
        {"", 0, ""},
        {"007f80FF", 4, std::string("\x00\x7F\x80\xFF", 4)},
        {"007f80ff", 3, std::nullopt},   // too many digits
        {"007f80f", 4, std::nullopt},    // too few
        {"007f80f", 3, std::nullopt},    // an odd number
        {"00+f80ff", 4, std::nullopt},   // a sign inside a pair
        {"00 f80ff", 4, std::nullopt},
        {"0x7f80ff", 4, std::nullopt},
        {"007g80ff", 4, std::nullopt},
    };
    for (const auto& Case : Cases) {
        std::vector<std::uint8_t> Bytes(Case.Size);
        const bool Parsed = ParseHexBytes(Case.Digits, Bytes);
        EXPECT_EQ(Parsed, Case.Bytes.has_value()) << Case.Digits;
        // The contents are checked only after a successful parse; a failed case checks just the
        // result.
        if (Parsed && Case.Bytes) {
            EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), *Case.Bytes) << Case.Digits;
        }
    }
    // Every holds each byte value 0 to 255 once, in order, so the round trip below covers every
    // pair of digits in both cases.
    const std::string Every = [] {
        std::string Bytes;
        for (int Byte = 0; Byte < 256; ++Byte)
            Bytes.push_back(static_cast<char>(Byte));
        return Bytes;
    }();
    std::vector<std::uint8_t> Back(Every.size());
    for (THexCase Case : {THexCase::Upper, THexCase::Lower}) {
        ASSERT_TRUE(ParseHexBytes(FormatHexBytes(Every, Case), Back));
        EXPECT_EQ(std::string(Back.begin(), Back.end()), Every);
        // The one-argument form returns the bytes as an optional string instead of filling a
        // vector.
        EXPECT_EQ(ParseHexBytes(FormatHexBytes(Every, Case)), Every);
    }
}

// Without a target size, any even number of digits is accepted, including none, which gives an
// empty string.
TEST(ParseHexBytes, TakesPairsOfDigitsOfAnyCount)
{
    const struct {
        std::string Digits;
        std::optional<std::string> Bytes;
    } Cases[] = {
        {"", ""},
        {"00", std::string(1, '\0')},
        {"3aF0", "\x3A\xF0"},
        {"3aF", std::nullopt},   // an odd number
        {"3a F0", std::nullopt},
        {"0x3a", std::nullopt},  // a prefix is the caller's to take off
        {"3a\n", std::nullopt},
        {"-3a0", std::nullopt},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ParseHexBytes(Case.Digits), Case.Bytes) << testing::PrintToString(Case.Digits);
}

}  // namespace

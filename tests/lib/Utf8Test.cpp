// SPDX-License-Identifier: MIT
// UTF-8 both ways and UTF-16LE into it: the sequences RFC 3629 allows and
// the ones it does not, every scalar value round-tripped, and UTF-16LE's
// pairs, lone surrogates and odd ends in both treatments.
#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8SequenceAt, TakesOnlyValidSequences)
{
    const struct {
        std::string Text;
        std::size_t Length;
        char32_t CodePoint;
    } Cases[] = {
        {"A", 1, U'A'},
        {"\0"s, 1, 0},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF" "\xE2", 3, 0xFFFF},  // only the first sequence, the next cut off
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"", 0, 0},
        {"\x80", 0, 0},                // a stray continuation byte
        {"\xC0\x80", 0, 0},            // overlong NUL
        {"\xC1\xBF", 0, 0},            // overlong
        {"\xE0\x9F\xBF", 0, 0},        // overlong
        {"\xF0\x8F\xBF\xBF", 0, 0},    // overlong
        {"\xED\xA0\x80", 0, 0},        // a high surrogate
        {"\xED\xBF\xBF", 0, 0},        // a low surrogate
        {"\xF4\x90\x80\x80", 0, 0},    // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        {"\xE2\x82", 0, 0},            // cut off
        {"\xE2\x82" "A", 0, 0},        // a continuation missing
    };
    for (const auto& Case : Cases) {
        char32_t CodePoint = 0;
        EXPECT_EQ(Utf8SequenceAt(Case.Text, CodePoint), Case.Length) << testing::PrintToString(Case.Text);
        if (Case.Length > 0) {
            EXPECT_EQ(CodePoint, Case.CodePoint) << testing::PrintToString(Case.Text);
        }
        EXPECT_EQ(IsValidUtf8(Case.Text), Case.Length == Case.Text.size()) << testing::PrintToString(Case.Text);
    }
    EXPECT_TRUE(IsValidUtf8("caf\u00E9 \u20AC \U0001F600"));
    EXPECT_FALSE(IsValidUtf8("caf\u00E9 \xC3"));
}

TEST(AppendUtf8, WritesEveryScalarValueSoThatItDecodesBack)
{
    for (char32_t CodePoint = 0; CodePoint <= 0x10FFFF; ++CodePoint) {
        if (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)
            continue;
        std::string Text;
        AppendUtf8(Text, CodePoint);
        char32_t Back = 0;
        ASSERT_EQ(Utf8SequenceAt(Text, Back), Text.size()) << std::hex << static_cast<unsigned>(CodePoint);
        ASSERT_EQ(Back, CodePoint);
        ASSERT_EQ(Text.size(), CodePoint < 0x80 ? 1u : CodePoint < 0x800 ? 2u : CodePoint < 0x10000 ? 3u : 4u);
    }
}

TEST(DecodeUtf16Le, DecodesPairsAndTreatsBadUnitsAsAsked)
{
    const struct {
        std::string Bytes;
        std::optional<std::string> Replaced;
        std::optional<std::string> Refused;
    } Cases[] = {
        {"", "", ""},
        {"A\0\xE9\0\xAC\x20"s, "A\u00E9\u20AC", "A\u00E9\u20AC"},
        {"\x3D\xD8\x00\xDE"s, "\U0001F600", "\U0001F600"},                // a surrogate pair
        {"A\0\0\0B\0"s, "A\0B"s, "A\0B"s},                                 // a NUL is a character
        {"\x00\xD8" "A\0"s, "\uFFFD" "A", std::nullopt},                   // a high surrogate alone
        {"\x00\xDC" "A\0"s, "\uFFFD" "A", std::nullopt},                   // a low surrogate alone
        {"\x00\xD8\x00\xD8\x00\xDC"s, "\uFFFD\U00010000", std::nullopt},   // a high one, then a pair
        {"A\0\x00\xD8"s, "A\uFFFD", std::nullopt},                         // a high one at the end
        {"A\0B"s, "A\uFFFD", std::nullopt},                                // an odd last byte
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(DecodeUtf16Le(Case.Bytes, TBadUtf16::Replace), Case.Replaced) << testing::PrintToString(Case.Bytes);
        EXPECT_EQ(DecodeUtf16Le(Case.Bytes, TBadUtf16::Refuse), Case.Refused) << testing::PrintToString(Case.Bytes);
    }
}

TEST(Utf16LeBeforeNul, EndsAtTheFirstWholeNulUnit)
{
    const struct {
        std::string Bytes;
        std::string Before;
    } Cases[] = {
        {"", ""},
        {"A\0B\0"s, "A\0B\0"s},
        {"A\0\0\0B\0"s, "A\0"s},
        {"\0\0"s, ""},
        {"\0A\0\0"s, "\0A"s},      // a zero byte inside a unit is no NUL
        {"A\0\0"s, "A\0"s},        // an odd last byte left off
        {"A\0B"s, "A\0"s},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Utf16LeBeforeNul(Case.Bytes), Case.Before) << testing::PrintToString(Case.Bytes);
}

}  // namespace

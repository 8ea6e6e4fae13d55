// SPDX-License-Identifier: MIT
#include "Utf8.h"

#include <cstdint>

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsSurrogate(char32_t Unit)
{
    return Unit >= 0xD800 && Unit <= 0xDFFF;
}

// Reads Bytes[At] and Bytes[At + 1] without a check, so the caller must keep At + 1 below
// Bytes.size(). The first byte is the low half.
char32_t Utf16LeUnit(std::string_view Bytes, std::size_t At)
{
    return static_cast<std::uint8_t>(Bytes[At]) | (char32_t{static_cast<std::uint8_t>(Bytes[At + 1])} << 8);
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view Text, char32_t& CodePoint)
{
    if (Text.empty())
        return 0;
    const auto Lead = static_cast<std::uint8_t>(Text[0]);
    if (Lead < 0x80) {
        CodePoint = Lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and up only values
    // past U+10FFFF, so they get length 0. Stray continuation bytes 0x80..0xBF get length 0 as
    // well.
    const std::size_t Length = Lead >= 0xC2 && Lead <= 0xDF   ? 2
                               : Lead >= 0xE0 && Lead <= 0xEF ? 3
                               : Lead >= 0xF0 && Lead <= 0xF4 ? 4
                                                              : 0;
    if (Length == 0 || Text.size() < Length)
        return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3
    // A9, Value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    char32_t Value = Lead & (0x7F >> Length);
    for (std::size_t Index = 1; Index < Length; ++Index) {
        const auto Byte = static_cast<std::uint8_t>(Text[Index]);
        if ((Byte & 0xC0) != 0x80)
            return 0;
        Value = (Value << 6) | (Byte & 0x3F);
    }
    // The lead bytes alone cannot rule out the overlong three- and four-byte
    // forms, surrogates and values past U+10FFFF; the decoded value can.
    constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to the surrogate 0xD800, and F4 90 80
    // 80 to 0x110000. Each returns 0.
    if (Value < Least[Length] || Value > 0x10FFFF || IsSurrogate(Value))
        return 0;
    CodePoint = Value;
    return Length;
}

bool IsValidUtf8(std::string_view Text)
{
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8SequenceAt(Text, CodePoint);
        if (Length == 0)
            return false;
        Text.remove_prefix(Length);
    }
    return true;
}

void AppendUtf8(std::string& Out, char32_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else if (CodePoint < 0x10000) {
        // U+20AC gives E2 82 AC: 0xE0 | 0x2, then 0x80 | 0x02, then 0x80 | 0x2C.
        Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (CodePoint >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

std::optional<std::string> DecodeUtf16Le(std::string_view Bytes, TBadUtf16 Bad)
{
    std::string Text;
    Text.reserve(Bytes.size());
    std::size_t At = 0;
    for (; At + 1 < Bytes.size(); At += 2) {
        char32_t Unit = Utf16LeUnit(Bytes, At);
        // A high surrogate pairs only when a whole second unit follows, which is what At + 3 <
        // size checks. D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the
        // extra At += 2 consumes the low unit.
        if (Unit >= 0xD800 && Unit <= 0xDBFF && At + 3 < Bytes.size()) {
            const char32_t Low = Utf16LeUnit(Bytes, At + 2);
            if (Low >= 0xDC00 && Low <= 0xDFFF) {
                AppendUtf8(Text, 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
                At += 2;
                continue;
            }
        }
        // Both a high surrogate without a following low one and a low one on its own reach this
        // point.
        if (IsSurrogate(Unit)) {
            if (Bad == TBadUtf16::Refuse)
                return std::nullopt;
            Unit = ReplacementCharacter;
        }
        AppendUtf8(Text, Unit);
    }
    // The loop leaves At on the last byte only when the length is odd, and that byte counts as a
    // bad unit.
    if (At < Bytes.size()) {
        if (Bad == TBadUtf16::Refuse)
            return std::nullopt;
        AppendUtf8(Text, ReplacementCharacter);
    }
    return Text;
}

std::string_view Utf16LeBeforeNul(std::string_view Bytes)
{
    std::size_t At = 0;
    // Steps over whole units only, so the result's length is even. "A\0\0\0B\0" stops at 2 and
    // gives "A\0".
    while (At + 1 < Bytes.size() && (Bytes[At] != '\0' || Bytes[At + 1] != '\0'))
        At += 2;
    return Bytes.substr(0, At);
}

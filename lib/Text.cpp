// SPDX-License-Identifier: MIT
#include "Text.h"

#include "Hex.h"

#include <algorithm>
#include <iterator>

namespace {

// 0x80..0x9F; every other byte is the Latin-1 character of the same value.
constexpr char16_t HighCharacters[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

void AppendUtf8(std::string& Out, char16_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

// The length of the valid UTF-8 sequence at the start of Text, and its code
// point; a length of 0 when the first byte opens none (a stray continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF, a cut-off
// sequence).
std::size_t Utf8SequenceAt(std::string_view Text, std::uint32_t& CodePoint)
{
    const auto Lead = static_cast<std::uint8_t>(Text[0]);
    if (Lead < 0x80) {
        CodePoint = Lead;
        return 1;
    }
    const std::size_t Length = Lead >= 0xC2 && Lead <= 0xDF ? 2 : Lead >= 0xE0 && Lead <= 0xEF ? 3
                               : Lead >= 0xF0 && Lead <= 0xF4                 ? 4
                                                                              : 0;
    if (Length == 0 || Text.size() < Length)
        return 0;
    CodePoint = Lead & (0x7F >> Length);
    for (std::size_t Index = 1; Index < Length; ++Index) {
        const auto Byte = static_cast<std::uint8_t>(Text[Index]);
        if ((Byte & 0xC0) != 0x80)
            return 0;
        CodePoint = (CodePoint << 6) | (Byte & 0x3F);
    }
    constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (CodePoint < Least[Length] || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        return 0;
    return Length;
}

void AppendEscaped(std::string& Out, std::string_view Bytes)
{
    for (const char Byte : Bytes)
        Out.append("\\x").append(FormatHex(static_cast<std::uint8_t>(Byte), 2));
}

}  // namespace

std::string ShowControlBytes(std::string_view Text, TShownBytes Kept)
{
    std::string Shown;
    Shown.reserve(Text.size());
    while (!Text.empty()) {
        std::uint32_t CodePoint = 0;
        std::size_t Length = 1;
        bool Keep = false;
        if (Kept == TShownBytes::PrintableAscii) {
            CodePoint = static_cast<std::uint8_t>(Text[0]);
            Keep = CodePoint >= 0x20 && CodePoint <= 0x7E && CodePoint != '\\';
        } else if (const std::size_t Sequence = Utf8SequenceAt(Text, CodePoint); Sequence > 0) {
            Length = Sequence;
            Keep = CodePoint >= 0x20 && !(CodePoint >= 0x7F && CodePoint <= 0x9F);
        }
        if (Keep)
            Shown.append(Text.substr(0, Length));
        else
            AppendEscaped(Shown, Text.substr(0, Length));
        Text.remove_prefix(Length);
    }
    return Shown;
}

std::string NormaliseLineBreaks(std::string_view Text, std::string_view Newline)
{
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        const char Character = Text[Index];
        if (Character == '\r' || Character == '\n') {
            if (Character == '\r' && Index + 1 < Text.size() && Text[Index + 1] == '\n')
                ++Index;
            Out.append(Newline);
        } else {
            Out.push_back(Character);
        }
    }
    return Out;
}

char16_t CodePage1252Character(std::uint8_t Byte)
{
    return Byte >= 0x80 && Byte < 0xA0 ? HighCharacters[Byte - 0x80] : char16_t{Byte};
}

int CodePage1252Byte(char16_t Character)
{
    if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF))
        return Character;
    const auto Found = std::find(std::begin(HighCharacters), std::end(HighCharacters), Character);
    return Found == std::end(HighCharacters) ? -1 : static_cast<int>(0x80 + (Found - std::begin(HighCharacters)));
}

std::string FoldOntoOneLine(std::string_view Text)
{
    std::string Line;
    Line.reserve(Text.size());
    for (const char Character : Text) {
        const bool Break = Character == '\n' || Character == '\r' || Character == '\t';
        if (Break && (Line.empty() || Line.back() == ' '))
            continue;
        Line += Break ? ' ' : Character;
    }
    while (!Line.empty() && Line.back() == ' ')
        Line.pop_back();
    return Line;
}

std::string Cp1252ToUtf8(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (char Character : Text)
        AppendUtf8(Out, CodePage1252Character(static_cast<std::uint8_t>(Character)));
    return Out;
}

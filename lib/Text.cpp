// SPDX-License-Identifier: MIT
#include "Text.h"

#include "Utf8.h"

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

}  // namespace

// Walks the bytes once, and a CR directly followed by LF is consumed as one break. With Newline
// "\n", "a\r\n\rb" gives "a\n\nb". Newline may be any length, including empty.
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
    // Only 0x80..0x9F need the table, so 0x80 gives HighCharacters[0], U+20AC. Every other byte
    // widens to the code point of the same value.
    return Byte >= 0x80 && Byte < 0xA0 ? HighCharacters[Byte - 0x80] : char16_t{Byte};
}

int CodePage1252Byte(char16_t Character)
{
    if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF))
        return Character;
    // Code points in 0x80..0x9F and above 0xFF are looked up in HighCharacters, and the found
    // index plus 0x80 is the byte. U+20AC gives 0x80 and U+0081 gives 0x81, since the table holds
    // it, while U+0080 gives -1.
    const auto Found = std::find(std::begin(HighCharacters), std::end(HighCharacters), Character);
    return Found == std::end(HighCharacters) ? -1 : static_cast<int>(0x80 + (Found - std::begin(HighCharacters)));
}

std::string FoldOntoOneLine(std::string_view Text)
{
    std::string Line;
    Line.reserve(Text.size());
    for (const char Character : Text) {
        const bool Break = Character == '\n' || Character == '\r' || Character == '\t';
        // Skipping a break that follows a space, or that comes at the start, is what collapses
        // runs. "a \n\tb\n" becomes "a b " and then "a b" after the trim below, which also drops
        // spaces that were in Text.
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
    // The cast to uint8_t keeps bytes above 0x7F positive where char is signed. Each byte yields
    // one to three UTF-8 bytes.
    for (char Character : Text)
        AppendUtf8(Out, CodePage1252Character(static_cast<std::uint8_t>(Character)));
    return Out;
}

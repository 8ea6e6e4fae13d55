// SPDX-License-Identifier: MIT
// Byte-string text helpers: line breaks, one-line messages and Windows code
// page 1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every CR LF, lone CR and lone LF of Text replaced by Newline.
std::string NormaliseLineBreaks(std::string_view Text, std::string_view Newline);

// Text on one line, for a message that must be one: every run of line
// breaks (CR, LF) and tabs becomes one space, none where a space already
// stands before it or at the start, and the spaces at the end go.
std::string FoldOntoOneLine(std::string_view Text);

// The Unicode character of Byte in code page 1252. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control
// of the same value, as Windows' own conversion does, so every byte string
// decodes and round-trips.
char16_t CodePage1252Character(std::uint8_t Byte);

// The byte that stands for Character in code page 1252, or -1 if none does.
int CodePage1252Byte(char16_t Character);

// Bytes in Windows code page 1252 as UTF-8. The five bytes the code page
// leaves undefined map to the C1 control of the same value, as Windows'
// own conversion does, so every byte string has a result.
std::string Cp1252ToUtf8(std::string_view Text);

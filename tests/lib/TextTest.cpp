// SPDX-License-Identifier: MIT
// The byte-string text helpers: line breaks of every kind, folding a message
// onto one line, and code page 1252 in both directions and as UTF-8.
#include "Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Cp1252ToUtf8, DecodesEveryKindOfByte)
{
    const struct {
        std::string Bytes;
        std::string Utf8;
    } Cases[] = {
        {"", ""},
        {"Plain ASCII ~!\r\n", "Plain ASCII ~!\r\n"},
        {"\xA9", "\u00A9"},           // copyright sign
        {"\xB8", "\u00B8"},           // cedilla in 1252 (the copyright sign of 850)
        {"\x80", "\u20AC"},           // euro sign: three UTF-8 bytes
        {"\x9F", "\u0178"},           // last of the 0x80..0x9F table
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},  // undefined: C1 controls
        {"\xA0\xFF", "\u00A0\u00FF"},  // Latin-1 above the table
        {"\x7F\x00"s, "\x7F\x00"s},   // zero bytes are kept, not a terminator
        {"a\x96z", "a\u2013z"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Bytes);
        EXPECT_EQ(Cp1252ToUtf8(Case.Bytes), Case.Utf8);
    }
}

TEST(NormaliseLineBreaks, TurnsEachKindOfBreakIntoOneNewline)
{
    const struct {
        std::string Text;
        std::string WithLf;
    } Cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},
        {"a\n\rb", "a\n\nb"},        // LF CR is two breaks
        {"a\r\r\nb", "a\n\nb"},      // CR, then CR LF
        {"\r\n\r\n", "\n\n"},
        {"a\r", "a\n"},              // a CR at the very end
        {"no breaks", "no breaks"},
        {"", ""},
        {"\r\r\n\n", "\n\n\n"},
        {"x\0y\r"s, "x\0y\n"s},        // a zero byte is a character like any other
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(NormaliseLineBreaks(Case.Text, "\n"), Case.WithLf);
        std::string WithCrLf;
        for (char Character : Case.WithLf)
            WithCrLf += Character == '\n' ? "\r\n"s : std::string(1, Character);
        EXPECT_EQ(NormaliseLineBreaks(Case.Text, "\r\n"), WithCrLf);
    }
}

TEST(CodePage1252, EveryByteRoundTripsThroughItsCharacter)
{
    for (int Byte = 0; Byte < 256; ++Byte)
        EXPECT_EQ(CodePage1252Byte(CodePage1252Character(static_cast<std::uint8_t>(Byte))), Byte) << Byte;
    EXPECT_EQ(CodePage1252Character(0x80), u'\u20AC');
    EXPECT_EQ(CodePage1252Byte(u'\u2603'), -1);  // a snowman has no byte
}

TEST(FoldOntoOneLine, EachRunOfBreaksBecomesOneSpaceAndTheEndsAreTrimmed)
{
    const struct {
        std::string Text, Line;
    } Cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"two\nlines", "two lines"},
        {"two\r\nlines\r\n", "two lines"},
        {"lone\rcarriage return", "lone carriage return"},
        {"\n\nleading breaks", "leading breaks"},
        {"many\n\n\r\n\tbreaks", "many breaks"},
        {"space before \nthe break", "space before the break"},
        {"tab\tinside", "tab inside"},
        {"trailing spaces   ", "trailing spaces"},
        {"\r\n\t ", ""},
        // Other bytes pass as they are, including ones no terminal shows.
        {std::string("nul\0byte\x1B[2K", 13), std::string("nul\0byte\x1B[2K", 13)},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FoldOntoOneLine(Case.Text), Case.Line) << "'" << Case.Text << "'";
}

}  // namespace

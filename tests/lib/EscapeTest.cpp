// SPDX-License-Identifier: MIT
// Terminal escaping: which characters a terminal is not handed raw, in both
// forms, and that what each form keeps reaches the terminal unchanged.
#include "Escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(IsTerminalControl, TakesTheControlsAndTheCharactersThatTurnALine)
{
    for (const char32_t Control : {0x00, 0x09, 0x1B, 0x1F, 0x7F, 0x80, 0x85, 0x9B, 0x9F, 0x061C, 0x200E, 0x200F,
                                   0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068,
                                   0x2069})
        EXPECT_TRUE(IsTerminalControl(Control)) << std::hex << static_cast<unsigned>(Control);
    // Their neighbours, and characters that look alike but do not act.
    for (const char32_t Kept : {0x20, 0x7E, 0xA0, 0x061B, 0x061D, 0x200D, 0x2010, 0x2027, 0x202F, 0x2065, 0x206A,
                                0xFEFF, 0x10FFFF})
        EXPECT_FALSE(IsTerminalControl(Kept)) << std::hex << static_cast<unsigned>(Kept);
}

TEST(ShowControlBytes, EscapesWhatATerminalWouldObeyAndKeepsTheRest)
{
    const struct {
        std::string Text;
        TShownBytes Kept;
        std::string Shown;
    } Cases[] = {
        {"", TShownBytes::Utf8Text, ""},
        {"plain C:\\path", TShownBytes::Utf8Text, "plain C:\\path"},
        // C0 controls, DEL, an OSC title and a CSI sequence.
        {"\x1B]0;PWNED\x07\x1B[2J", TShownBytes::Utf8Text, "\\x1B]0;PWNED\\x07\\x1B[2J"},
        {"nul\0tab\tdel\x7F"s, TShownBytes::Utf8Text, "nul\\x00tab\\x09del\\x7F"},
        // Valid UTF-8 stays, a C1 control (U+009B, the one-byte CSI) goes as
        // its two bytes; U+00A0 is the first character past them.
        {"caf\u00E9 \u20AC \U0001F600", TShownBytes::Utf8Text, "caf\u00E9 \u20AC \U0001F600"},
        {"\xC2\x80 \xC2\x9B \xC2\x9F \xC2\xA0", TShownBytes::Utf8Text, "\\xC2\\x80 \\xC2\\x9B \\xC2\\x9F \xC2\xA0"},
        // The bidirectional controls and the separators go as their bytes,
        // as a C1 control does; a joiner beside them stays.
        {"CN=Evil \u202EAC detsurT", TShownBytes::Utf8Text, "CN=Evil \\xE2\\x80\\xAEAC detsurT"},
        {"\u2066a\u2069\u200E\u200F\u061C", TShownBytes::Utf8Text,
         "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},
        {"one\u2028two\u2029\u200D", TShownBytes::Utf8Text, "one\\xE2\\x80\\xA8two\\xE2\\x80\\xA9\u200D"},
        // Invalid UTF-8, byte by byte: a lone CSI byte, a stray continuation,
        // an overlong ESC, a surrogate, past U+10FFFF, a cut-off sequence.
        {"\x9B" "2J", TShownBytes::Utf8Text, "\\x9B2J"},
        {"a\x80z", TShownBytes::Utf8Text, "a\\x80z"},
        {"\xC1\x9B", TShownBytes::Utf8Text, "\\xC1\\x9B"},
        {"\xE0\x80\x9B", TShownBytes::Utf8Text, "\\xE0\\x80\\x9B"},
        {"\xED\xA0\x80", TShownBytes::Utf8Text, "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", TShownBytes::Utf8Text, "\\xF4\\x90\\x80\\x80"},
        {"end\xE2\x82", TShownBytes::Utf8Text, "end\\xE2\\x82"},
        // Printable ASCII only: every high byte escaped, the backslash too.
        {"(C)\xA9 a\\b\x1B", TShownBytes::PrintableAscii, "(C)\\xA9 a\\x5Cb\\x1B"},
        {"caf\u00E9 \u202E", TShownBytes::PrintableAscii, "caf\\xC3\\xA9 \\xE2\\x80\\xAE"},
    };
    for (const auto& Case : Cases) {
        const std::string Shown = ShowControlBytes(Case.Text, Case.Kept);
        EXPECT_EQ(Shown, Case.Shown) << "'" << Case.Text << "'";
        // What is shown once is shown as it is again: a message escaped twice
        // reads the same.
        if (Case.Kept == TShownBytes::Utf8Text) {
            EXPECT_EQ(ShowControlBytes(Shown, Case.Kept), Shown);
        }
    }
}

TEST(TerminalSafeQuoted, TextsCannotReachTheTerminalAsControls)
{
    const struct {
        std::string Text;
        const char* Shown;
    } Cases[] = {
        {"", "\"\""},
        {"plain 1.0", "\"plain 1.0\""},
        {"\x1B[2Jgone", "\"\\x1B[2Jgone\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"\xC2\x9B" "31m", "\"\\u009B31m\""},      // C1 CSI
        {"\xFF\xC3", "\"\\xFF\\xC3\""},            // not UTF-8
        {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},   // an encoded surrogate
        {"line\nbreak\x7F", "\"line\\x0Abreak\\x7F\""},
        // The bidirectional controls and the separators as a C1 control is.
        {"CN=Evil \u202EAC detsurT", "\"CN=Evil \\u202EAC detsurT\""},
        {"\u2066a\u2069\u200E\u200F\u061C", "\"\\u2066a\\u2069\\u200E\\u200F\\u061C\""},
        {"one\u2028two\u2029", "\"one\\u2028two\\u2029\""},
        {"\u202A\u202B\u202C\u202D\u2067\u2068", "\"\\u202A\\u202B\\u202C\\u202D\\u2067\\u2068\""},
        {"zero\u200Dwidth\u00A0joiner", "\"zero\u200Dwidth\u00A0joiner\""},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(TerminalSafeQuoted(Case.Text), Case.Shown) << testing::PrintToString(Case.Text);
}

}  // namespace

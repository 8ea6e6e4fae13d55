// SPDX-License-Identifier: MIT
// Terminal escaping: the one rule of which characters a text written to a
// terminal may not hold raw, and the two forms that write them as escapes.
//
// The characters escaped are the ones a terminal obeys or that change how
// the rest of a line reads: the C0 controls, DEL, the C1 controls
// (U+0080-U+009F), the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) and the line and paragraph separators
// (U+2028, U+2029). Each form writes such a character the way it writes a
// C1 control, so one text never mixes two escapes for one kind of character.
#pragma once

#include <string>
#include <string_view>

// Whether a terminal must not be handed CodePoint raw (see above).
bool IsTerminalControl(char32_t CodePoint);

// Which bytes ShowControlBytes leaves as they are.
enum class TShownBytes {
    // 0x20-0x7E but the backslash, which is escaped as well, so that the
    // result reads back unambiguously (firmware bytes, a refused argument).
    PrintableAscii,
    // Valid UTF-8 but the characters above; backslashes stay, as a Windows
    // path needs them (a message).
    Utf8Text,
};

// Text with every other byte written as \xNN, two upper-case hex digits: a
// byte of an invalid UTF-8 sequence on its own, an escaped character as
// each byte of its UTF-8 form (U+202E as \xE2\x80\xAE). The result holds no
// byte that can move a terminal's cursor, break a line, start an escape
// sequence or turn the text's direction.
std::string ShowControlBytes(std::string_view Text, TShownBytes Kept);

// Text in double quotes, with '"' and '\' escaped by a backslash; the C0
// controls, DEL and bytes that are not UTF-8 as \xNN, and every other
// escaped character as \uNNNN, four upper-case hex digits (U+009B as
// \u009B, U+202E as \u202E).
std::string TerminalSafeQuoted(std::string_view Text);

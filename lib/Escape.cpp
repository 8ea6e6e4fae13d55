// SPDX-License-Identifier: MIT
#include "Escape.h"

#include "Hex.h"
#include "Utf8.h"

#include <cstdint>

namespace {

// Each byte of Bytes is written as \x and two upper-case digits, whatever its value, so the
// two-byte sequence C2 9B becomes \xC2\x9B, eight characters.
void AppendEscapedBytes(std::string& Out, std::string_view Bytes)
{
    for (const char Byte : Bytes)
        Out.append("\\x").append(FormatHex(static_cast<std::uint8_t>(Byte), 2));
}

}  // namespace

// Below 0x20 takes in tab and line feed as well, and 0x7F-0x9F joins DEL to the C1 range, so no
// line break passes through raw.
bool IsTerminalControl(char32_t CodePoint)
{
    return CodePoint < 0x20 || (CodePoint >= 0x7F && CodePoint <= 0x9F) || CodePoint == 0x061C ||
           CodePoint == 0x200E || CodePoint == 0x200F || (CodePoint >= 0x2028 && CodePoint <= 0x202E) ||
           (CodePoint >= 0x2066 && CodePoint <= 0x2069);
}

std::string ShowControlBytes(std::string_view Text, TShownBytes Kept)
{
    std::string Shown;
    Shown.reserve(Text.size());
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        std::size_t Length = 1;
        bool Keep = false;
        // In this mode each byte is judged alone, so a UTF-8 letter such as é (C3 A9) comes out as
        // \xC3\xA9 and is not kept.
        if (Kept == TShownBytes::PrintableAscii) {
            CodePoint = static_cast<std::uint8_t>(Text[0]);
            Keep = CodePoint >= 0x20 && CodePoint <= 0x7E && CodePoint != '\\';
        } else if (const std::size_t Sequence = Utf8SequenceAt(Text, CodePoint); Sequence > 0) {
            Length = Sequence;
            Keep = !IsTerminalControl(CodePoint);
        }
        if (Keep)
            Shown.append(Text.substr(0, Length));
        else
            AppendEscapedBytes(Shown, Text.substr(0, Length));
        // Length is at least 1 on every path (1 for a lone byte, the sequence's length otherwise),
        // so each pass shortens Text and the loop ends.
        Text.remove_prefix(Length);
    }
    return Shown;
}

std::string TerminalSafeQuoted(std::string_view Text)
{
    std::string Safe = "\"";
    while (!Text.empty()) {
        const auto Byte = static_cast<std::uint8_t>(Text[0]);
        if (Byte >= 0x20 && Byte < 0x7F) {
            if (Byte == '"' || Byte == '\\')
                Safe.push_back('\\');
            Safe.push_back(static_cast<char>(Byte));
            Text.remove_prefix(1);
            continue;
        }
        // The ASCII controls stay bytes, as they always were; past ASCII a
        // character is named by its code point.
        char32_t CodePoint = 0;
        // Below 0x80 only the C0 controls and DEL reach this point; a Length of 0 sends them to
        // \xNN, as it does a lead byte that Utf8SequenceAt reports as no sequence.
        const std::size_t Length = Byte >= 0x80 ? Utf8SequenceAt(Text, CodePoint) : 0;
        if (Length == 0) {
            AppendEscapedBytes(Safe, Text.substr(0, 1));
            Text.remove_prefix(1);
            continue;
        }
        if (IsTerminalControl(CodePoint))
            Safe.append("\\u").append(FormatHex(CodePoint, 4));
        else
            Safe.append(Text.substr(0, Length));
        Text.remove_prefix(Length);
    }
    return Safe + "\"";
}

// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16: the one decoder of a UTF-8 sequence, the one encoder,
// and UTF-16LE (as firmware and Windows store text) turned into UTF-8.
// Valid UTF-8 here is RFC 3629's: no overlong form, no surrogate
// (U+D800-U+DFFF), nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence at the start of Text (1 to 4), with
// its code point in CodePoint; 0 when Text is empty or its first byte opens
// no valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a cut-off sequence).
std::size_t Utf8SequenceAt(std::string_view Text, char32_t& CodePoint);

// Whether all of Text is valid UTF-8.
bool IsValidUtf8(std::string_view Text);

// CodePoint's UTF-8 form appended to Out. CodePoint is a Unicode scalar
// value (at most U+10FFFF, no surrogate); the caller makes sure of it.
void AppendUtf8(std::string& Out, char32_t CodePoint);

// What DecodeUtf16Le does with a unit that is no character: a lone
// surrogate (a high one not followed by a low one, or a low one on its own)
// or an odd byte at the end.
enum class TBadUtf16 {
    Replace,  // each becomes U+FFFD, the replacement character
    Refuse,   // the text has no decoding
};

// The UTF-16LE code units of Bytes as UTF-8, every one of them: a NUL unit
// is a character like any other (see Utf16LeBeforeNul).
std::optional<std::string> DecodeUtf16Le(std::string_view Bytes, TBadUtf16 Bad);

// The whole code units of Bytes before the first NUL unit (all of them when
// there is none), an odd byte at the end left off: a NUL-terminated UTF-16
// string as firmware stores it, without its terminator.
std::string_view Utf16LeBeforeNul(std::string_view Bytes);

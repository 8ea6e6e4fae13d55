// SPDX-License-Identifier: MIT
#include "Hex.h"

namespace {

// Indexed by a digit's value 0-15; the terminating NUL is never read, since Value % 16 stays below
// 16.
constexpr char UpperDigits[] = "0123456789ABCDEF";
constexpr char LowerDigits[] = "0123456789abcdef";

// Gives the value 0-15 of one hex digit of either case, or -1 for any other character, which
// ParseHex takes as a refusal.
int DigitValue(char Digit)
{
    if (Digit >= '0' && Digit <= '9')
        return Digit - '0';
    if (Digit >= 'a' && Digit <= 'f')
        return Digit - 'a' + 10;
    if (Digit >= 'A' && Digit <= 'F')
        return Digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string FormatHex(std::uint64_t Value, unsigned MinDigits, THexCase Case)
{
    const char* Digits = Case == THexCase::Upper ? UpperDigits : LowerDigits;
    std::string Text;
    // A do-while, so a Value of zero still yields one digit, "0"; digits are prepended, least
    // significant first. For 0x1F with MinDigits 4 this gives "1F", then two zeros make "001F".
    do {
        Text.insert(Text.begin(), Digits[Value % 16]);
        Value /= 16;
    } while (Value != 0);
    if (Text.size() < MinDigits)
        Text.insert(0, MinDigits - Text.size(), '0');
    return Text;
}

std::string FormatPrefixedHex(std::uint64_t Value, unsigned MinDigits, THexCase Case)
{
    return "0x" + FormatHex(Value, MinDigits, Case);
}

std::string FormatHexBytes(std::string_view Bytes, THexCase Case)
{
    std::string Text;
    Text.reserve(2 * Bytes.size());
    for (char Byte : Bytes)
        Text.append(FormatHex(static_cast<std::uint8_t>(Byte), 2, Case));
    return Text;
}

std::optional<std::uint64_t> ParseHex(std::string_view Digits, std::uint64_t Max)
{
    if (Digits.empty())
        return std::nullopt;
    std::uint64_t Value = 0;
    for (char Character : Digits) {
        const int Digit = DigitValue(Character);
        if (Digit < 0)
            return std::nullopt;
        // Checked before every digit, so that no number of digits can wrap
        // the value around.
        if (Value > (Max - static_cast<unsigned>(Digit)) / 16)
            return std::nullopt;
        Value = Value * 16 + static_cast<unsigned>(Digit);
    }
    return Value;
}

// Each pair goes through ParseHex on its own, so two digits never exceed 0xFF and the narrowing
// cast loses nothing; a bad pair stops at once, with the earlier bytes already written.
bool ParseHexBytes(std::string_view Digits, std::span<std::uint8_t> Bytes)
{
    if (Digits.size() != 2 * Bytes.size())
        return false;
    for (std::size_t Index = 0; Index < Bytes.size(); ++Index) {
        const std::optional<std::uint64_t> Byte = ParseHex(Digits.substr(2 * Index, 2));
        if (!Byte)
            return false;
        Bytes[Index] = static_cast<std::uint8_t>(*Byte);
    }
    return true;
}

std::optional<std::string> ParseHexBytes(std::string_view Digits)
{
    if (Digits.size() % 2 != 0)
        return std::nullopt;
    // Sized to half the digits first, so the span overload's length check holds by construction;
    // "0aFF" gives the two bytes 0x0A and 0xFF.
    std::string Bytes(Digits.size() / 2, '\0');
    if (!ParseHexBytes(Digits, std::span(reinterpret_cast<std::uint8_t*>(Bytes.data()), Bytes.size())))
        return std::nullopt;
    return Bytes;
}

// SPDX-License-Identifier: MIT
// Hexadecimal digits both ways: the Format functions write them, the Parse
// functions read them; the Hex ones one number, the HexBytes ones a string
// of bytes, two digits each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class THexCase { Upper, Lower };

// Value in hexadecimal, without prefix, with leading zeros up to MinDigits
// digits (more digits where Value needs them).
std::string FormatHex(std::uint64_t Value, unsigned MinDigits = 1, THexCase Case = THexCase::Upper);

// "0x" and FormatHex's digits: an address, a code or an id as messages and
// listings write it.
std::string FormatPrefixedHex(std::uint64_t Value, unsigned MinDigits = 1, THexCase Case = THexCase::Upper);

// Each byte of Bytes as two digits, in order.
std::string FormatHexBytes(std::string_view Bytes, THexCase Case = THexCase::Lower);

// The value of Digits, hexadecimal digits of either case and nothing else
// (no prefix, sign or blank), when it is at most Max; none for an empty text,
// any other character or a larger value. Leading zeros may be any in number.
std::optional<std::uint64_t> ParseHex(std::string_view Digits, std::uint64_t Max = UINT64_MAX);

// The reverse of FormatHexBytes into Bytes: whether Digits is exactly two
// digits of either case for each byte of Bytes, and nothing else. Bytes
// holds the value only when it is; otherwise its content is unspecified.
bool ParseHexBytes(std::string_view Digits, std::span<std::uint8_t> Bytes);

// The reverse of FormatHexBytes for a text of any even length: the bytes when
// Digits is pairs of digits of either case and nothing else (an empty text
// gives no bytes), none otherwise. A caller that allows a prefix, blanks or
// a bound on the size takes them off or checks them first.
std::optional<std::string> ParseHexBytes(std::string_view Digits);

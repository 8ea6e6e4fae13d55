// SPDX-License-Identifier: MIT
#include "UefiText.h"

#include <cstdint>

namespace {

void AppendUtf8(std::string& Text, std::uint32_t Code)
{
    if (Code < 0x80) {
        Text.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Text.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Text.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Text.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view Bytes)
{
    std::string Text;
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        std::uint32_t Unit = static_cast<std::uint8_t>(Bytes[I]) | (static_cast<std::uint8_t>(Bytes[I + 1]) << 8);
        if (Unit == 0)
            break;
        if (Unit >= 0xD800 && Unit <= 0xDBFF && I + 3 < Bytes.size()) {
            const std::uint32_t Low =
                static_cast<std::uint8_t>(Bytes[I + 2]) | (static_cast<std::uint8_t>(Bytes[I + 3]) << 8);
            if (Low >= 0xDC00 && Low <= 0xDFFF) {
                AppendUtf8(Text, 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
                I += 2;
                continue;
            }
        }
        if (Unit >= 0xD800 && Unit <= 0xDFFF)
            Unit = 0xFFFD;
        AppendUtf8(Text, Unit);
    }
    return Text;
}

std::string Utf16BeToUtf8(std::string_view Bytes)
{
    std::string Swapped(Bytes.size() & ~std::size_t{1}, '\0');
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        Swapped[I] = Bytes[I + 1];
        Swapped[I + 1] = Bytes[I];
    }
    return Utf16LeToUtf8(Swapped);
}

std::string GuidText(std::string_view Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    // The first three fields are stored little-endian, the rest as bytes.
    static constexpr int Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string Text;
    for (int I = 0; I < 16 && static_cast<std::size_t>(Order[I]) < Bytes.size(); ++I) {
        if (I == 4 || I == 6 || I == 8 || I == 10)
            Text.push_back('-');
        const auto Byte = static_cast<std::uint8_t>(Bytes[Order[I]]);
        Text.push_back(Digits[Byte >> 4]);
        Text.push_back(Digits[Byte & 15]);
    }
    return Text;
}

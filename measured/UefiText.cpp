// SPDX-License-Identifier: MIT
#include "UefiText.h"

#include "Hex.h"
#include "Utf8.h"

#include <cstdint>

std::string Utf16LeToUtf8(std::string_view Bytes)
{
    // Replacing, every code unit decodes.
    return DecodeUtf16Le(Utf16LeBeforeNul(Bytes), TBadUtf16::Replace).value_or(std::string());
}

std::string Utf16BeToUtf8(std::string_view Bytes)
{
    // The size is rounded down to even, so an odd last byte is dropped; each pair is swapped, so
    // 00 41 becomes 41 00 and decodes as "A".
    std::string Swapped(Bytes.size() & ~std::size_t{1}, '\0');
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        Swapped[I] = Bytes[I + 1];
        Swapped[I + 1] = Bytes[I];
    }
    return Utf16LeToUtf8(Swapped);
}

std::string GuidText(std::string_view Bytes)
{
    // The first three fields are stored little-endian, the rest as bytes.
    static constexpr int Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string Text;
    // Stops at the first position whose stored byte is past the input, so fewer than 16 bytes give
    // a shortened text rather than a fault.
    for (int I = 0; I < 16 && static_cast<std::size_t>(Order[I]) < Bytes.size(); ++I) {
        // Dashes before output bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
        if (I == 4 || I == 6 || I == 8 || I == 10)
            Text.push_back('-');
        Text += FormatHexBytes(Bytes.substr(Order[I], 1));
    }
    return Text;
}

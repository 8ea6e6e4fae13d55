// SPDX-License-Identifier: MIT
#include "Base64.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

void Base64Encode(std::string Data, std::string& Encoded)
{
    const std::size_t N = Data.size();
    // Written without N + 2 so that no length can overflow the sum.
    Encoded.resize(N / 3 * 4 + (N % 3 != 0 ? 4 : 0));

    std::size_t In = 0;
    std::size_t Out = 0;
    while (In < N) {
        // A position past the end of Data counts as a zero byte.
        const std::uint32_t X = static_cast<std::uint8_t>(Data[In]);
        const std::uint32_t Y = In + 1 < N ? static_cast<std::uint8_t>(Data[In + 1]) : 0u;
        const std::uint32_t Z = In + 2 < N ? static_cast<std::uint8_t>(Data[In + 2]) : 0u;
        const std::uint32_t Group = (X << 16) | (Y << 8) | Z;
        Encoded[Out] = Alphabet[(Group >> 18) & 63];
        Encoded[Out + 1] = Alphabet[(Group >> 12) & 63];
        Encoded[Out + 2] = Alphabet[(Group >> 6) & 63];
        Encoded[Out + 3] = Alphabet[Group & 63];
        In += 3;
        Out += 4;
    }

    if (N % 3 == 1) {
        Encoded[Out - 2] = '=';
        Encoded[Out - 1] = '=';
    } else if (N % 3 == 2) {
        Encoded[Out - 1] = '=';
    }
}

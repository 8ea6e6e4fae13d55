// SPDX-License-Identifier: MIT
#include "HmacSha256.h"

#include "Tools.h"

#include <array>
#include <cstdint>

// The key is brought to one 64-byte block, zero past its end: a key over 64 bytes is replaced by
// its 32-byte digest, and one of 64 or fewer bytes is copied as it is. The inner hash covers that
// block XOR 0x36 and then Message; the outer hash covers the block XOR 0x5C and then the inner
// digest.
TSHA256Digest HmacSha256(std::string_view Key, std::string_view Message)
{
    constexpr std::size_t BlockSize = 64;
    std::array<std::uint8_t, BlockSize> Padded{};
    TSHA256Context Context;
    if (Key.size() > BlockSize) {
        TSHA256Digest KeyDigest;
        SHA256Init(Context);
        SHA256Update(Context, Key.data(), Key.size());
        SHA256Final(Context, KeyDigest);
        for (std::size_t Index = 0; Index < KeyDigest.size(); ++Index)
            Padded[Index] = KeyDigest[Index];
        // The digest stands in for the key, so it is wiped like the key's padded copies.
        SecureZero(KeyDigest.data(), KeyDigest.size());
    } else {
        for (std::size_t Index = 0; Index < Key.size(); ++Index)
            Padded[Index] = static_cast<std::uint8_t>(Key[Index]);
    }

    for (std::uint8_t& Byte : Padded)
        Byte ^= 0x36;
    TSHA256Digest Inner;
    SHA256Init(Context);
    SHA256Update(Context, Padded.data(), Padded.size());
    SHA256Update(Context, Message.data(), Message.size());
    SHA256Final(Context, Inner);

    // 0x36 ^ 0x5C turns the inner pad into the outer one.
    for (std::uint8_t& Byte : Padded)
        Byte ^= 0x36 ^ 0x5C;
    TSHA256Digest Outer;
    SHA256Init(Context);
    SHA256Update(Context, Padded.data(), Padded.size());
    SHA256Update(Context, Inner.data(), Inner.size());
    SHA256Final(Context, Outer);
    SecureZero(Padded.data(), Padded.size());
    SecureZero(Inner.data(), Inner.size());
    return Outer;
}

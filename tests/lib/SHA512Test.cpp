// SPDX-License-Identifier: MIT
#include "SHA512.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if FWREPORT_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// Two lower-case hex digits per byte, high nibble first, for digests of either size.
template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& Digest)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (std::uint8_t Byte : Digest) {
        Text += Digits[Byte >> 4];
        Text += Digits[Byte & 15];
    }
    return Text;
}

// One-shot SHA-512: a single Update between Init and Final.
TSHA512Digest Digest512(const void* Data, std::size_t Length)
{
    TSHA512Context Context;
    TSHA512Digest Result;
    SHA512Init(Context);
    SHA512Update(Context, Data, Length);
    SHA512Final(Context, Result);
    return Result;
}

// SHA-384 uses the same context type and the same SHA512Update; only the Init and the Final
// differ, and the Final writes the shorter digest type.
TSHA384Digest Digest384(const void* Data, std::size_t Length)
{
    TSHA512Context Context;
    TSHA384Digest Result;
    SHA384Init(Context);
    SHA512Update(Context, Data, Length);
    SHA384Final(Context, Result);
    return Result;
}

// The same generator as the SHA-256 tests: a 32-bit linear congruential step per byte, keeping
// bits 23 to 30 of the state.
std::vector<std::uint8_t> MixedBytes(std::size_t Length, std::uint32_t Seed = 12345)
{
    std::vector<std::uint8_t> Bytes(Length);
    for (std::uint8_t& Byte : Bytes) {
        Seed = Seed * 1103515245u + 12345u;
        Byte = static_cast<std::uint8_t>(Seed >> 23);
    }
    return Bytes;
}

// FIPS 180-4's examples (one block, two blocks) and a million 'a'; 111 and
// 112 'a' straddle the padding boundary (from sha512sum and sha384sum).
TEST(SHA512, KnownAnswers)
{
    // 112 bytes: with SHA-512's 128-byte block, the 0x80 byte and the 16-byte length field (112 +
    // 1 + 16 = 129), the padding runs into a second block.
    const std::string TwoBlocks = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    const struct {
        std::string Message;
        const char* Sha512;
        const char* Sha384;
    } Cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {TwoBlocks,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    };
    // Each message is checked under both algorithms, since SHA-384 shares the compression and only
    // starts from a different state and truncates.
    for (const auto& Case : Cases) {
        EXPECT_EQ(Hex(Digest512(Case.Message.data(), Case.Message.size())), Case.Sha512)
            << Case.Message.size() << " bytes";
        EXPECT_EQ(Hex(Digest384(Case.Message.data(), Case.Message.size())), Case.Sha384)
            << Case.Message.size() << " bytes";
    }
}

TEST(SHA512, PiecesGiveTheWholeDigest)
{
    // 300 bytes are two whole 128-byte blocks and part of a third. Every split from 0 to 300 is
    // tried, with an empty null update between the two pieces, which must change nothing.
    const std::vector<std::uint8_t> Bytes = MixedBytes(300);
    const TSHA512Digest Whole = Digest512(Bytes.data(), Bytes.size());
    for (std::size_t Split = 0; Split <= Bytes.size(); ++Split) {
        TSHA512Context Context;
        TSHA512Digest Result;
        SHA512Init(Context);
        SHA512Update(Context, Bytes.data(), Split);
        SHA512Update(Context, nullptr, 0);
        SHA512Update(Context, Bytes.data() + Split, Bytes.size() - Split);
        SHA512Final(Context, Result);
        EXPECT_EQ(Result, Whole) << "split at " << Split;
    }
}

TEST(SHA512, FinalWipesTheContext)
{
    // Both Init flavours are run because SHA384Final is a separate path that must wipe the context
    // as thoroughly as SHA512Final.
    for (bool Short : {false, true}) {
        TSHA512Context Context;
        Short ? SHA384Init(Context) : SHA512Init(Context);
        SHA512Update(Context, "secret", 6);
        if (Short) {
            TSHA384Digest Result;
            SHA384Final(Context, Result);
        } else {
            TSHA512Digest Result;
            SHA512Final(Context, Result);
        }
        // The whole object, byte by byte, must be zero after either Final.
        const auto* Bytes = reinterpret_cast<const std::uint8_t*>(&Context);
        for (std::size_t I = 0; I < sizeof Context; ++I)
            ASSERT_EQ(Bytes[I], 0) << "byte " << I << (Short ? " after SHA384Final" : " after SHA512Final");
    }
}

#if FWREPORT_HAVE_OPENSSL
// Lengths 0 to 400 pass through every remainder modulo 128 at least three times, each compared
// with OpenSSL's SHA-512 and SHA-384.
TEST(SHA512, AgreesWithOpenSslForEveryLengthUpTo400)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(400, 777);
    for (std::size_t Length = 0; Length <= Bytes.size(); ++Length) {
        TSHA512Digest Expected512;
        TSHA384Digest Expected384;
        unsigned int Size = 0;
        ASSERT_EQ(EVP_Digest(Bytes.data(), Length, Expected512.data(), &Size, EVP_sha512(), nullptr), 1);
        // The second call overwrites Size, which is not checked for either digest.
        ASSERT_EQ(EVP_Digest(Bytes.data(), Length, Expected384.data(), &Size, EVP_sha384(), nullptr), 1);
        EXPECT_EQ(Digest512(Bytes.data(), Length), Expected512) << Length << " bytes";
        EXPECT_EQ(Digest384(Bytes.data(), Length), Expected384) << Length << " bytes";
    }
}
#endif

}  // namespace

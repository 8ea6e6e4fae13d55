// SPDX-License-Identifier: MIT
#include "SHA256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if FWREPORT_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// Writes each byte as two lower-case hex digits, high nibble first, so 0xA5 becomes "a5" and a
// 32-byte digest becomes 64 characters, the form the expected digests are written in.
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

// One-shot digest: a single Update over the whole input between Init and Final, the reference the
// piecewise tests compare against.
TSHA256Digest Digest(const void* Data, std::size_t Length)
{
    TSHA256Context Context;
    TSHA256Digest Result;
    SHA256Init(Context);
    SHA256Update(Context, Data, Length);
    SHA256Final(Context, Result);
    return Result;
}

// A linear congruential generator with 32-bit unsigned wrap-around; each byte is bits 23 to 30 of
// the new state, since the cast keeps the low eight of the nine bits the shift leaves. The same
// seed always gives the same bytes, so a failure repeats from run to run.
std::vector<std::uint8_t> MixedBytes(std::size_t Length, std::uint32_t Seed = 12345)
{
    std::vector<std::uint8_t> Bytes(Length);
    for (std::uint8_t& Byte : Bytes) {
        Seed = Seed * 1103515245u + 12345u;
        Byte = static_cast<std::uint8_t>(Seed >> 23);
    }
    return Bytes;
}

// FIPS 180-4's examples (one block, two blocks) and a million 'a'; the
// lengths around the padding boundary (55, 56, 64 'a') from sha256sum.
TEST(SHA256, KnownAnswers)
{
    // With SHA-256's 64-byte block, the 0x80 byte and the 8-byte length, 55 bytes still pad within
    // one block (55 + 1 + 8 = 64), 56 push the length into a second block, and 64 fill a block
    // before any padding.
    const struct {
        std::string Message;
        const char* Digest;
    } Cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message gives the length rather than the message, which for the last case is a
    // million bytes.
    for (const auto& Case : Cases)
        EXPECT_EQ(Hex(Digest(Case.Message.data(), Case.Message.size())), Case.Digest)
            << Case.Message.size() << " bytes";
}

// Fed in two pieces at every split point, or a byte at a time with empty
// updates between, the digest is the one-shot digest.
TEST(SHA256, PiecesGiveTheWholeDigest)
{
    // 200 bytes cover three whole 64-byte blocks and a partial fourth, so the splits fall before,
    // inside and at the end of blocks. Split 0 and split 200 each make one of the two updates
    // empty.
    const std::vector<std::uint8_t> Bytes = MixedBytes(200);
    const TSHA256Digest Whole = Digest(Bytes.data(), Bytes.size());
    for (std::size_t Split = 0; Split <= Bytes.size(); ++Split) {
        TSHA256Context Context;
        TSHA256Digest Result;
        SHA256Init(Context);
        SHA256Update(Context, Bytes.data(), Split);
        SHA256Update(Context, Bytes.data() + Split, Bytes.size() - Split);
        SHA256Final(Context, Result);
        EXPECT_EQ(Result, Whole) << "split at " << Split;
    }
    // Every byte goes through the buffered path. The null pointer with zero length must add
    // nothing and must not be read.
    TSHA256Context Context;
    TSHA256Digest Result;
    SHA256Init(Context);
    for (std::uint8_t Byte : Bytes) {
        SHA256Update(Context, &Byte, 1);
        SHA256Update(Context, nullptr, 0);
    }
    SHA256Final(Context, Result);
    EXPECT_EQ(Result, Whole);
}

// Reads the context as raw bytes, so Final must zero every byte of the object, not just the state
// words. ASSERT stops at the first byte left over.
TEST(SHA256, FinalWipesTheContext)
{
    TSHA256Context Context;
    TSHA256Digest Result;
    SHA256Init(Context);
    SHA256Update(Context, "secret", 6);
    SHA256Final(Context, Result);
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(&Context);
    for (std::size_t I = 0; I < sizeof Context; ++I)
        ASSERT_EQ(Bytes[I], 0) << "byte " << I;
}

#if FWREPORT_HAVE_OPENSSL
// Lengths 0 to 300 pass through every remainder modulo 64 at least four times, each against
// OpenSSL's one-shot EVP_Digest.
TEST(SHA256, AgreesWithOpenSslForEveryLengthUpTo300)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(300, 777);
    for (std::size_t Length = 0; Length <= Bytes.size(); ++Length) {
        TSHA256Digest Expected;
        unsigned int Size = 0;
        // EVP_Digest returns 1 on success. The length it writes into Size is not checked.
        ASSERT_EQ(EVP_Digest(Bytes.data(), Length, Expected.data(), &Size, EVP_sha256(), nullptr), 1);
        EXPECT_EQ(Digest(Bytes.data(), Length), Expected) << Length << " bytes";
    }
}
#endif

}  // namespace

// SHA-1 and Base64 against OpenSSL on any bytes. The message is fed to
// SHA1Update in pieces whose sizes come from a generator seeded by the
// input's first bytes, zero-length pieces included, so that every way of
// splitting a message across blocks meets the fuzzer; the digest must be
// OpenSSL's, and SHA1Final must leave the context zeroed. Base64Encode must
// give what EVP_EncodeBlock gives.
#include "FuzzCheck.h"

#include "Base64.h"
#include "SHA1.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// xorshift32: small, and any seed but zero gives a long sequence.
std::uint32_t Next(std::uint32_t& State)
{
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
}

bool AllZero(const void* Bytes, std::size_t Size)
{
    const auto* Byte = static_cast<const unsigned char*>(Bytes);
    return std::all_of(Byte, Byte + Size, [](unsigned char Value) { return Value == 0; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::uint32_t Seed = 0x9E3779B9;
    const std::size_t SeedSize = std::min<std::size_t>(Size, 4);
    for (std::size_t Index = 0; Index < SeedSize; ++Index)
        Seed ^= static_cast<std::uint32_t>(Data[Index]) << (8 * Index);
    if (Seed == 0)
        Seed = 1;
    const std::uint8_t* const Message = Data + SeedSize;
    const std::size_t Length = Size - SeedSize;

    TSHA1Context Context;
    SHA1Init(Context);
    std::size_t Done = 0;
    while (Done < Length) {
        // Mostly short pieces, sometimes up to 200 bytes, a few empty.
        const std::uint32_t Draw = Next(Seed);
        const std::size_t Piece = std::min<std::size_t>(Length - Done, (Draw & 0x100) ? Draw % 201 : Draw % 9);
        SHA1Update(Context, Message + Done, Piece);
        Done += Piece;
    }
    TSHA1Digest Digest;
    SHA1Final(Context, Digest);
    FUZZ_CHECK(AllZero(&Context, sizeof Context));

    unsigned char Expected[SHA_DIGEST_LENGTH];
    SHA1(Message, Length, Expected);
    FUZZ_CHECK(std::memcmp(Digest.data(), Expected, sizeof Expected) == 0);

    std::string Encoded;
    Base64Encode(std::string(reinterpret_cast<const char*>(Data), Size), Encoded);
    std::string ExpectedText(4 * ((Size + 2) / 3) + 1, '\0');
    const int Written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ExpectedText.data()), Data,
                                        static_cast<int>(Size));
    ExpectedText.resize(static_cast<std::size_t>(Written));
    FUZZ_CHECK(Encoded == ExpectedText);
    return 0;
}

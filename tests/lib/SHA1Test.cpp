// SPDX-License-Identifier: MIT
#include "SHA1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if FWREPORT_HAVE_OPENSSL
// SHA_CTX and SHA1_Init/Update/Final, kept in OpenSSL 3 but deprecated, are
// the only way to give its digest a bit count above 2^32 without feeding it
// half a gigabyte.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#endif

namespace {

std::string Hex(const TSHA1Digest& Digest)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (std::uint8_t Byte : Digest) {
        Text += Digits[Byte >> 4];
        Text += Digits[Byte & 15];
    }
    return Text;
}

TSHA1Digest Digest(const void* Data, std::size_t Length)
{
    TSHA1Context Context;
    TSHA1Digest Result;
    SHA1Init(Context);
    SHA1Update(Context, Data, Length);
    SHA1Final(Context, Result);
    return Result;
}

TSHA1Digest Digest(const std::string& Message)
{
    return Digest(Message.data(), Message.size());
}

// Reproducible bytes that are neither text nor a repeating pattern.
std::vector<std::uint8_t> MixedBytes(std::size_t Length, std::uint32_t Seed = 12345)
{
    std::vector<std::uint8_t> Bytes(Length);
    for (std::uint8_t& Byte : Bytes) {
        Seed = Seed * 1103515245u + 12345u;
        Byte = static_cast<std::uint8_t>(Seed >> 23);
    }
    return Bytes;
}

bool AllZero(const void* Memory, std::size_t Size)
{
    const auto* Bytes = static_cast<const std::uint8_t*>(Memory);
    for (std::size_t I = 0; I < Size; ++I)
        if (Bytes[I] != 0)
            return false;
    return true;
}

// FIPS 180-1, appendix A and B, and the million 'a' of appendix C. The
// lengths around the block boundary are 'a' repeated, digested by sha1sum.
struct TKnownAnswer {
    std::string Message;
    const char* Digest;
};

TEST(SHA1, KnownAnswers)
{
    const TKnownAnswer Cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // 55: padding and length fit in the last block; 56: they do not, so
        // SHA1Final compresses a second block of zeros and the length; 64:
        // SHA1Update compresses one block, SHA1Final one more.
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    };
    for (const TKnownAnswer& Case : Cases)
        EXPECT_EQ(Hex(Digest(Case.Message)), Case.Digest)
            << "message of " << Case.Message.size() << " bytes";
}

TEST(SHA1, MillionBytesInUnevenPiecesMatchTheKnownAnswer)
{
    const std::string Million(1000000, 'a');
    TSHA1Context Context;
    TSHA1Digest Result;
    SHA1Init(Context);
    std::size_t Done = 0;
    for (std::size_t Piece = 1; Done < Million.size(); Piece = Piece * 3 % 1001 + 1) {
        const std::size_t Take = std::min(Piece, Million.size() - Done);
        SHA1Update(Context, Million.data() + Done, Take);
        Done += Take;
    }
    SHA1Final(Context, Result);
    EXPECT_EQ(Hex(Result), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SHA1, ZeroLengthUpdateChangesNothing)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(70);
    for (std::size_t Before : {std::size_t{0}, std::size_t{5}, std::size_t{64}, std::size_t{70}}) {
        TSHA1Context Context;
        SHA1Init(Context);
        SHA1Update(Context, Bytes.data(), Before);
        TSHA1Context Copy;
        std::memcpy(&Copy, &Context, sizeof Context);
        SHA1Update(Context, nullptr, 0);
        SHA1Update(Context, Bytes.data(), 0);
        EXPECT_EQ(std::memcmp(&Copy, &Context, sizeof Context), 0) << "after " << Before << " bytes";
    }
}

TEST(SHA1, ContextIsAllZerosAfterFinal)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(1000);
    for (std::size_t Length : {0, 1, 55, 56, 63, 64, 65, 1000}) {
        TSHA1Context Context;
        TSHA1Digest Result;
        SHA1Init(Context);
        SHA1Update(Context, Bytes.data(), Length);
        SHA1Final(Context, Result);
        EXPECT_TRUE(AllZero(&Context, sizeof Context)) << "message of " << Length << " bytes";
    }
}

TEST(SHA1, TransformLeavesBlockZeroAndChangesState)
{
    TSHA1Context Context;
    SHA1Init(Context);
    std::memset(Context.Block, 0xA5, sizeof Context.Block);
    const std::uint32_t InitialA = Context.State[0];
    SHA1Transform(Context);
    EXPECT_TRUE(AllZero(Context.Block, sizeof Context.Block));
    EXPECT_NE(Context.State[0], InitialA);
}

// Between calls Block holds the unprocessed tail of the message, then zeros:
// SHA1Final takes its padding zeros from there.
TEST(SHA1, BlockHoldsTheTailThenZerosBetweenCalls)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(200);
    for (std::size_t Length = 0; Length <= Bytes.size(); ++Length) {
        TSHA1Context Context;
        SHA1Init(Context);
        SHA1Update(Context, Bytes.data(), Length);
        const std::size_t Held = Length % 64;
        ASSERT_EQ(Context.BlockIndex, static_cast<std::int32_t>(Held)) << Length << " bytes";
        EXPECT_EQ(std::memcmp(Context.Block, Bytes.data() + (Length - Held), Held), 0)
            << Length << " bytes";
        EXPECT_TRUE(AllZero(Context.Block + Held, 64 - Held)) << Length << " bytes";
    }
}

struct TBitCountCase {
    std::uint32_t High, Low;
    std::uint64_t Length;  // bytes
    std::uint32_t ExpectedHigh, ExpectedLow;
};

void CheckBitCounts(const std::vector<TBitCountCase>& Cases)
{
    for (const TBitCountCase& Case : Cases) {
        TSHA1Context Context;
        SHA1Init(Context);
        Context.BitCountHigh = Case.High;
        Context.BitCountLow = Case.Low;
        AddBitCount(Context, static_cast<std::size_t>(Case.Length));
        EXPECT_EQ(Context.BitCountHigh, Case.ExpectedHigh)
            << std::hex << Case.High << ":" << Case.Low << " + " << Case.Length << " bytes";
        EXPECT_EQ(Context.BitCountLow, Case.ExpectedLow)
            << std::hex << Case.High << ":" << Case.Low << " + " << Case.Length << " bytes";
    }
}

TEST(SHA1, BitCountCarriesAcrossTheLowWordsWrap)
{
    CheckBitCounts({
        {0, 0, 0, 0, 0},
        {0, 0, 3, 0, 24},
        {0, 0xFFFFFFF0u, 1, 0, 0xFFFFFFF8u},  // just below the wrap
        {0, 0xFFFFFFF8u, 1, 1, 0},            // exactly to the wrap
        {0, 0xFFFFFFFFu, 1, 1, 7},            // past it
        {7, 0x80000000u, 0x10000000u, 8, 0},
        {0, 0, 0x20000000u, 1, 0},            // 2^32 bits
        {0, 0, 0xFFFFFFFFu, 7, 0xFFFFFFF8u},  // the largest 32-bit length
        {0xFFFFFFFFu, 0xFFFFFFF8u, 1, 0, 0},  // the count is modulo 2^64
    });
}

TEST(SHA1, BitCountIsExactForLengthsOf4GiBAndMore)
{
    if (sizeof(std::size_t) < 8)
        GTEST_SKIP() << "size_t cannot hold 2^32 on this build";
    CheckBitCounts({
        {0, 0, 0x100000000ull, 8, 0},
        {0, 8, 0x100000001ull, 8, 16},
        {0, 0xFFFFFFF8u, 0x100000001ull, 9, 0},
        {0, 0, 0x10000000000ull, 0x800, 0},
        {0, 0, 0x1FFFFFFFFFFFFFFFull, 0xFFFFFFFFu, 0xFFFFFFF8u},
    });
}

TEST(SHA1, UpdateCountsEveryByteOfEveryCall)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(300);
    TSHA1Context Context;
    SHA1Init(Context);
    SHA1Update(Context, Bytes.data(), 100);
    SHA1Update(Context, Bytes.data(), 0);
    SHA1Update(Context, Bytes.data(), 200);
    EXPECT_EQ(Context.BitCountHigh, 0u);
    EXPECT_EQ(Context.BitCountLow, 2400u);
}

#if FWREPORT_HAVE_OPENSSL

TSHA1Digest OpenSSLDigest(const void* Data, std::size_t Length)
{
    TSHA1Digest Result;
    SHA1(static_cast<const unsigned char*>(Data), Length, Result.data());
    return Result;
}

TEST(SHA1AgainstOpenSSL, EveryLengthUpToFourBlocks)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(256);
    for (std::size_t Length = 0; Length <= Bytes.size(); ++Length)
        EXPECT_EQ(Hex(Digest(Bytes.data(), Length)), Hex(OpenSSLDigest(Bytes.data(), Length)))
            << Length << " bytes";
}

// Three pieces at every pair of split points: covers two-piece splits at
// every offset, pieces that end exactly on a block boundary, pieces longer
// than a block, and zero-length updates anywhere in the message.
TEST(SHA1AgainstOpenSSL, EveryPairOfSplitPoints)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(150, 777);
    const std::string Expected = Hex(OpenSSLDigest(Bytes.data(), Bytes.size()));
    for (std::size_t First = 0; First <= Bytes.size(); ++First) {
        for (std::size_t Second = First; Second <= Bytes.size(); ++Second) {
            TSHA1Context Context;
            TSHA1Digest Result;
            SHA1Init(Context);
            SHA1Update(Context, Bytes.data(), First);
            SHA1Update(Context, Bytes.data() + First, Second - First);
            SHA1Update(Context, Bytes.data() + Second, Bytes.size() - Second);
            SHA1Final(Context, Result);
            ASSERT_EQ(Hex(Result), Expected) << "split at " << First << " and " << Second;
        }
    }
}

TEST(SHA1AgainstOpenSSL, ByteAtATimeWithEmptyUpdatesBetween)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(1000, 4242);
    TSHA1Context Context;
    TSHA1Digest Result;
    SHA1Init(Context);
    for (std::uint8_t Byte : Bytes) {
        SHA1Update(Context, &Byte, 1);
        SHA1Update(Context, &Byte, 0);
    }
    SHA1Final(Context, Result);
    EXPECT_EQ(Hex(Result), Hex(OpenSSLDigest(Bytes.data(), Bytes.size())));
}

TEST(SHA1AgainstOpenSSL, FirmwareSizedRegion)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(65536, 99);
    EXPECT_EQ(Hex(Digest(Bytes.data(), Bytes.size())), Hex(OpenSSLDigest(Bytes.data(), Bytes.size())));
}

// No short message reaches 2^32 bits, so the known answers all have a zero
// high word; here both sides start from the same forged count, which shows
// BitCountHigh lands in the padding in the right place.
TEST(SHA1AgainstOpenSSL, HighWordOfTheBitCountGoesIntoThePadding)
{
    const std::vector<std::uint8_t> Bytes = MixedBytes(10);
    for (std::uint32_t High : {1u, 0x80000000u, 0x01020304u}) {
        TSHA1Context Context;
        TSHA1Digest Result;
        SHA1Init(Context);
        Context.BitCountHigh = High;
        SHA1Update(Context, Bytes.data(), Bytes.size());
        SHA1Final(Context, Result);

        SHA_CTX Reference;
        TSHA1Digest Expected;
        SHA1_Init(&Reference);
        Reference.Nh = High;
        SHA1_Update(&Reference, Bytes.data(), Bytes.size());
        SHA1_Final(Expected.data(), &Reference);
        EXPECT_EQ(Hex(Result), Hex(Expected)) << std::hex << "high word " << High;
    }
}

#endif  // FWREPORT_HAVE_OPENSSL

}  // namespace

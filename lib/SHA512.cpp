// SPDX-License-Identifier: MIT
#include "SHA512.h"

#include "HashBlocks.h"
#include "Tools.h"

#include <cstring>

namespace {

// The 80 round constants K0..K79 of FIPS 180-4, shared by SHA-512 and SHA-384, with one used per
// round of SHA512Transform.
constexpr std::uint64_t RoundConstants[80] = {
    0x428A2F98D728AE22u, 0x7137449123EF65CDu, 0xB5C0FBCFEC4D3B2Fu, 0xE9B5DBA58189DBBCu, 0x3956C25BF348B538u,
    0x59F111F1B605D019u, 0x923F82A4AF194F9Bu, 0xAB1C5ED5DA6D8118u, 0xD807AA98A3030242u, 0x12835B0145706FBEu,
    0x243185BE4EE4B28Cu, 0x550C7DC3D5FFB4E2u, 0x72BE5D74F27B896Fu, 0x80DEB1FE3B1696B1u, 0x9BDC06A725C71235u,
    0xC19BF174CF692694u, 0xE49B69C19EF14AD2u, 0xEFBE4786384F25E3u, 0x0FC19DC68B8CD5B5u, 0x240CA1CC77AC9C65u,
    0x2DE92C6F592B0275u, 0x4A7484AA6EA6E483u, 0x5CB0A9DCBD41FBD4u, 0x76F988DA831153B5u, 0x983E5152EE66DFABu,
    0xA831C66D2DB43210u, 0xB00327C898FB213Fu, 0xBF597FC7BEEF0EE4u, 0xC6E00BF33DA88FC2u, 0xD5A79147930AA725u,
    0x06CA6351E003826Fu, 0x142929670A0E6E70u, 0x27B70A8546D22FFCu, 0x2E1B21385C26C926u, 0x4D2C6DFC5AC42AEDu,
    0x53380D139D95B3DFu, 0x650A73548BAF63DEu, 0x766A0ABB3C77B2A8u, 0x81C2C92E47EDAEE6u, 0x92722C851482353Bu,
    0xA2BFE8A14CF10364u, 0xA81A664BBC423001u, 0xC24B8B70D0F89791u, 0xC76C51A30654BE30u, 0xD192E819D6EF5218u,
    0xD69906245565A910u, 0xF40E35855771202Au, 0x106AA07032BBD1B8u, 0x19A4C116B8D2D0C8u, 0x1E376C085141AB53u,
    0x2748774CDF8EEB99u, 0x34B0BCB5E19B48A8u, 0x391C0CB3C5C95A63u, 0x4ED8AA4AE3418ACBu, 0x5B9CCA4F7763E373u,
    0x682E6FF3D6B2B8A3u, 0x748F82EE5DEFB2FCu, 0x78A5636F43172F60u, 0x84C87814A1F0AB72u, 0x8CC702081A6439ECu,
    0x90BEFFFA23631E28u, 0xA4506CEBDE82BDE9u, 0xBEF9A3F7B2C67915u, 0xC67178F2E372532Bu, 0xCA273ECEEA26619Cu,
    0xD186B8C721C0C207u, 0xEADA7DD6CDE0EB1Eu, 0xF57D4F7FEE6ED178u, 0x06F067AA72176FBAu, 0x0A637DC5A2C898A6u,
    0x113F9804BEF90DAEu, 0x1B710B35131C471Bu, 0x28DB77F523047D84u, 0x32CAAB7B40C72493u, 0x3C9EBE0A15C9BEBCu,
    0x431D67C49C100D4Cu, 0x4CC5D4BECB3E42B6u, 0x597F299CFC657E2Au, 0x5FCB6FAB3AD6FAECu, 0x6C44198C4A475817u,
};

// Shared by both init functions, which differ only in their eight initial words. The two count
// words and BlockIndex start at zero, and Block is cleared for the padding's zero tail.
void Start(TSHA512Context& Context, const std::uint64_t (&Initial)[8])
{
    std::memcpy(Context.State, Initial, sizeof Context.State);
    Context.BitCountHigh = 0;
    Context.BitCountLow = 0;
    std::memset(Context.Block, 0, sizeof Context.Block);
    Context.BlockIndex = 0;
}

// Pads and compresses the last block; the state then holds the digest.
void Finish(TSHA512Context& Context)
{
    // Blocks are 128 bytes with a 16-byte count, so 112 or more pending bytes need a block of
    // their own: with 111 bytes, 0x80 goes at 111 and the count still fits, but with 112 it does
    // not.
    StartPadding(Context.Block, Context.BlockIndex, 16, [&Context] { SHA512Transform(Context); });
    // The 128-bit bit count, high word first, stored big-endian at bytes 112-127.
    StoreBigEndian64(Context.Block + 112, Context.BitCountHigh);
    StoreBigEndian64(Context.Block + 120, Context.BitCountLow);
    SHA512Transform(Context);
}

}  // namespace

void SHA512Init(TSHA512Context& Context)
{
    static constexpr std::uint64_t Initial[8] = {
        0x6A09E667F3BCC908u, 0xBB67AE8584CAA73Bu, 0x3C6EF372FE94F82Bu, 0xA54FF53A5F1D36F1u,
        0x510E527FADE682D1u, 0x9B05688C2B3E6C1Fu, 0x1F83D9ABFB41BD6Bu, 0x5BE0CD19137E2179u,
    };
    Start(Context, Initial);
}

void SHA384Init(TSHA512Context& Context)
{
    static constexpr std::uint64_t Initial[8] = {
        0xCBBB9D5DC1059ED8u, 0x629A292A367CD507u, 0x9159015A3070DD17u, 0x152FECD8F70E5939u,
        0x67332667FFC00B31u, 0x8EB44A8768581511u, 0xDB0C2E0D64F98FA7u, 0x47B5481DBEFA4FA4u,
    };
    Start(Context, Initial);
}

// The same shape as SHA-256's compression, but on 64-bit words, with 80 rounds and 128-byte
// blocks; Block is loaded as sixteen big-endian words.
void SHA512Transform(TSHA512Context& Context)
{
    std::uint64_t W[80];
    for (int T = 0; T < 16; ++T)
        W[T] = LoadBigEndian64(Context.Block + 8 * T);
    // Each schedule word needs the words 2, 7, 15 and 16 places back, so the expansion runs
    // strictly upward.
    for (int T = 16; T < 80; ++T) {
        const std::uint64_t S0 = RotateRight64(W[T - 15], 1) ^ RotateRight64(W[T - 15], 8) ^ (W[T - 15] >> 7);
        const std::uint64_t S1 = RotateRight64(W[T - 2], 19) ^ RotateRight64(W[T - 2], 61) ^ (W[T - 2] >> 6);
        W[T] = W[T - 16] + S0 + W[T - 7] + S1;
    }

    std::uint64_t V[8];
    std::memcpy(V, Context.State, sizeof V);
    // V[0]..V[7] hold a..h; each round moves every variable one place down, and only a and e get
    // fresh sums.
    for (int T = 0; T < 80; ++T) {
        const std::uint64_t S1 = RotateRight64(V[4], 14) ^ RotateRight64(V[4], 18) ^ RotateRight64(V[4], 41);
        const std::uint64_t Choose = V[6] ^ (V[4] & (V[5] ^ V[6]));
        const std::uint64_t Temp1 = V[7] + S1 + Choose + RoundConstants[T] + W[T];
        const std::uint64_t S0 = RotateRight64(V[0], 28) ^ RotateRight64(V[0], 34) ^ RotateRight64(V[0], 39);
        const std::uint64_t Majority = (V[0] & V[1]) | (V[2] & (V[0] | V[1]));
        V[7] = V[6];
        V[6] = V[5];
        V[5] = V[4];
        V[4] = V[3] + Temp1;
        V[3] = V[2];
        V[2] = V[1];
        V[1] = V[0];
        V[0] = Temp1 + S0 + Majority;
    }
    for (int I = 0; I < 8; ++I)
        Context.State[I] += V[I];

    // W and V are derived from the message; clearing Block also restores the all-zero tail that
    // StartPadding relies on.
    SecureZero(W, sizeof W);
    SecureZero(V, sizeof V);
    SecureZero(Context.Block, sizeof Context.Block);
}

void SHA512Update(TSHA512Context& Context, const void* Data, std::size_t Length)
{
    // The 128-bit count: Length widened to 64 bits, its top three bits
    // carried into the high word, the low word's overflow too.
    const std::uint64_t Wide = static_cast<std::uint64_t>(Length);
    // Shifting by 3 drops the top three bits of Wide, which is why the next line adds Wide >> 61
    // to the high word; a Length of 2^61 adds 0 here and 1 there.
    const std::uint64_t Low = Context.BitCountLow + (Wide << 3);
    // Unsigned addition wraps, so a Low below the old low word means a carry: a low word of
    // 0xFFFFFFFFFFFFFFF8 plus 2 bytes (16 bits) gives 8, and the high word gains 1.
    Context.BitCountHigh += (Wide >> 61) + (Low < Context.BitCountLow ? 1u : 0u);
    Context.BitCountLow = Low;

    BufferBlocks(Context.Block, Context.BlockIndex, Data, Length, [&Context] { SHA512Transform(Context); });
}

void SHA512Final(TSHA512Context& Context, TSHA512Digest& Digest)
{
    Finish(Context);
    // The digest is the eight state words, big-endian, 64 bytes in all.
    for (int I = 0; I < 8; ++I)
        StoreBigEndian64(Digest.data() + 8 * I, Context.State[I]);
    SecureZero(&Context, sizeof Context);
}

// SHA-384 runs the same computation from its own initial words and keeps only the first six state
// words, 48 bytes.
void SHA384Final(TSHA512Context& Context, TSHA384Digest& Digest)
{
    Finish(Context);
    for (int I = 0; I < 6; ++I)
        StoreBigEndian64(Digest.data() + 8 * I, Context.State[I]);
    // The context is wiped as in SHA512Final, including the two state words that SHA-384 leaves
    // out of its digest.
    SecureZero(&Context, sizeof Context);
}

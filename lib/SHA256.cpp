// SPDX-License-Identifier: MIT
#include "SHA256.h"

#include "HashBlocks.h"
#include "Tools.h"

#include <cstring>

namespace {

// The 64 round constants K0..K63 of FIPS 180-4, indexed by round number, with one added in each
// round of SHA256Transform.
constexpr std::uint32_t RoundConstants[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
};

}  // namespace

// The initial hash values of FIPS 180-4; clearing Block here sets up the zero tail that
// BufferBlocks and the padding rely on from the very first call.
void SHA256Init(TSHA256Context& Context)
{
    Context.State[0] = 0x6A09E667u;
    Context.State[1] = 0xBB67AE85u;
    Context.State[2] = 0x3C6EF372u;
    Context.State[3] = 0xA54FF53Au;
    Context.State[4] = 0x510E527Fu;
    Context.State[5] = 0x9B05688Cu;
    Context.State[6] = 0x1F83D9ABu;
    Context.State[7] = 0x5BE0CD19u;
    Context.BitCount = 0;
    std::memset(Context.Block, 0, sizeof Context.Block);
    Context.BlockIndex = 0;
}

// Compresses the 64 bytes in Block into State. BufferBlocks calls it each time Block fills, and
// SHA256Final calls it once or twice.
void SHA256Transform(TSHA256Context& Context)
{
    std::uint32_t W[64];
    for (int T = 0; T < 16; ++T)
        W[T] = LoadBigEndian32(Context.Block + 4 * T);
    // Expands the 16 message words into 64. Each new word depends on the words 2, 7, 15 and 16
    // places back, so the loop must run in order.
    for (int T = 16; T < 64; ++T) {
        const std::uint32_t S0 = RotateRight(W[T - 15], 7) ^ RotateRight(W[T - 15], 18) ^ (W[T - 15] >> 3);
        const std::uint32_t S1 = RotateRight(W[T - 2], 17) ^ RotateRight(W[T - 2], 19) ^ (W[T - 2] >> 10);
        W[T] = W[T - 16] + S0 + W[T - 7] + S1;
    }

    std::uint32_t V[8];
    std::memcpy(V, Context.State, sizeof V);
    // V[0]..V[7] are the working variables a..h; each round shifts them one place, and only V[4]
    // (e) and V[0] (a) take new sums.
    for (int T = 0; T < 64; ++T) {
        const std::uint32_t S1 = RotateRight(V[4], 6) ^ RotateRight(V[4], 11) ^ RotateRight(V[4], 25);
        const std::uint32_t Choose = V[6] ^ (V[4] & (V[5] ^ V[6]));
        const std::uint32_t Temp1 = V[7] + S1 + Choose + RoundConstants[T] + W[T];
        const std::uint32_t S0 = RotateRight(V[0], 2) ^ RotateRight(V[0], 13) ^ RotateRight(V[0], 22);
        const std::uint32_t Majority = (V[0] & V[1]) | (V[2] & (V[0] | V[1]));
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

    // The schedule and the working variables are derived from the message;
    // clearing Block also restores the all-zero tail the padding relies on.
    SecureZero(W, sizeof W);
    SecureZero(V, sizeof V);
    SecureZero(Context.Block, sizeof Context.Block);
}

void SHA256Update(TSHA256Context& Context, const void* Data, std::size_t Length)
{
    // Widened before the multiplication, so a size_t of 2^61 or more still
    // counts modulo 2^64 as the algorithm defines.
    Context.BitCount += static_cast<std::uint64_t>(Length) << 3;

    // Each full 64 bytes calls SHA256Transform, which also clears Block. Starting from an empty
    // context, 100 bytes compress one block and leave BlockIndex at 36.
    BufferBlocks(Context.Block, Context.BlockIndex, Data, Length, [&Context] { SHA256Transform(Context); });
}

void SHA256Final(TSHA256Context& Context, TSHA256Digest& Digest)
{
    // With 55 bytes pending, 0x80 lands at 55 and the length fits at 56-63 of the same block. With
    // 56 or more, that block is compressed first and the length goes into a fresh block, already
    // zero.
    StartPadding(Context.Block, Context.BlockIndex, 8, [&Context] { SHA256Transform(Context); });
    StoreBigEndian64(Context.Block + 56, Context.BitCount);
    SHA256Transform(Context);

    for (int I = 0; I < 8; ++I)
        StoreBigEndian32(Digest.data() + 4 * I, Context.State[I]);
    SecureZero(&Context, sizeof Context);
}

// SPDX-License-Identifier: MIT
#include "SHA1.h"

#include "HashBlocks.h"
#include "Tools.h"

#include <cstring>

namespace {

// The word with its four bytes in reverse order. SHA-1 reads its words
// big-endian: the block's bytes are gathered in the order they are stored,
// the first as the least significant (LoadLittleEndian32, by shifts), and
// this turns that word into the big-endian one; storing runs the other way.
// Both halves are by shifts, so the result is right on any host, and
// compilers make one byte-swapping load or store of the pair.
constexpr std::uint32_t SwapByteOrder(std::uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) | (Value << 24);
}

constexpr std::uint32_t Choose(std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    return D ^ (B & (C ^ D));  // (B and C) or (not B and D), one operation less
}

constexpr std::uint32_t Parity(std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    return B ^ C ^ D;
}

constexpr std::uint32_t Majority(std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    return (B & C) | (D & (B | C));
}

// The schedule word of round T. Words 16..79 are expanded here, just before
// their round, instead of in a loop of their own: compilers vectorise that
// loop into overlapping loads of words stored an instant before, which stall
// on store forwarding and cost more than the rounds themselves.
inline std::uint32_t ScheduleWord(std::uint32_t* W, int T)
{
    if (T >= 16)
        W[T] = RotateLeft(W[T - 3] ^ W[T - 8] ^ W[T - 14] ^ W[T - 16], 1);
    return W[T];
}

// Rounds First..First+19, which share one f and K. Each round writes its
// result into the variable that held e and rotates b in place; the next
// round then sees the five variables shifted by one name, which is the
// textbook "e = d, d = c, c = b <<< 30, b = a, a = temp" without the copies.
template <int First, std::uint32_t (*F)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t K>
inline void TwentyRounds(std::uint32_t& A, std::uint32_t& B, std::uint32_t& C, std::uint32_t& D,
                         std::uint32_t& E, std::uint32_t* W)
{
    for (int T = First; T < First + 20; T += 5) {
        E += RotateLeft(A, 5) + F(B, C, D) + K + ScheduleWord(W, T);
        B = RotateLeft(B, 30);
        D += RotateLeft(E, 5) + F(A, B, C) + K + ScheduleWord(W, T + 1);
        A = RotateLeft(A, 30);
        C += RotateLeft(D, 5) + F(E, A, B) + K + ScheduleWord(W, T + 2);
        E = RotateLeft(E, 30);
        B += RotateLeft(C, 5) + F(D, E, A) + K + ScheduleWord(W, T + 3);
        D = RotateLeft(D, 30);
        A += RotateLeft(B, 5) + F(C, D, E) + K + ScheduleWord(W, T + 4);
        C = RotateLeft(C, 30);
    }
}

}  // namespace

void SHA1Init(TSHA1Context& Context)
{
    Context.State[0] = 0x67452301u;
    Context.State[1] = 0xEFCDAB89u;
    Context.State[2] = 0x98BADCFEu;
    Context.State[3] = 0x10325476u;
    Context.State[4] = 0xC3D2E1F0u;
    Context.BitCountHigh = 0;
    Context.BitCountLow = 0;
    std::memset(Context.Block, 0, sizeof Context.Block);
    Context.BlockIndex = 0;
}

void AddBitCount(TSHA1Context& Context, std::size_t Length)
{
    // The count is the message length in bits, modulo 2^64. Adding Length to
    // a 32-bit word eight times, one carry each, would lose carries once
    // Length reaches 2^32 (a 64-bit size_t allows it); so Length is widened
    // to 64 bits before it is multiplied and added to the whole count.
    std::uint64_t Count = (std::uint64_t{Context.BitCountHigh} << 32) | Context.BitCountLow;
    Count += static_cast<std::uint64_t>(Length) << 3;
    Context.BitCountHigh = static_cast<std::uint32_t>(Count >> 32);
    Context.BitCountLow = static_cast<std::uint32_t>(Count);
}

void SHA1Transform(TSHA1Context& Context)
{
    // Words are gathered by shifts, never by copying bytes into a word, so no
    // host byte order is assumed (see SwapByteOrder).
    std::uint32_t W[80];
    for (int T = 0; T < 16; ++T)
        W[T] = SwapByteOrder(LoadLittleEndian32(Context.Block + 4 * T));

    std::uint32_t A = Context.State[0];
    std::uint32_t B = Context.State[1];
    std::uint32_t C = Context.State[2];
    std::uint32_t D = Context.State[3];
    std::uint32_t E = Context.State[4];

    TwentyRounds<0, Choose, 0x5A827999u>(A, B, C, D, E, W);
    TwentyRounds<20, Parity, 0x6ED9EBA1u>(A, B, C, D, E, W);
    TwentyRounds<40, Majority, 0x8F1BBCDCu>(A, B, C, D, E, W);
    TwentyRounds<60, Parity, 0xCA62C1D6u>(A, B, C, D, E, W);

    Context.State[0] += A;
    Context.State[1] += B;
    Context.State[2] += C;
    Context.State[3] += D;
    Context.State[4] += E;

    // The schedule is derived from the message and Block holds it; neither
    // may outlive the compression. Clearing Block also restores the
    // all-zero tail that SHA1Final's padding relies on.
    SecureZero(W, sizeof W);
    SecureZero(Context.Block, sizeof Context.Block);
}

void SHA1Update(TSHA1Context& Context, const void* Data, std::size_t Length)
{
    AddBitCount(Context, Length);

    BufferBlocks(Context.Block, Context.BlockIndex, Data, Length, [&Context] { SHA1Transform(Context); });
}

void SHA1Final(TSHA1Context& Context, TSHA1Digest& Digest)
{
    // Block is zero from BlockIndex on, so only the 0x80 and the length need
    // storing; the padding zeros are already there.
    StartPadding(Context.Block, Context.BlockIndex, 8, [&Context] { SHA1Transform(Context); });
    StoreLittleEndian32(Context.Block + 56, SwapByteOrder(Context.BitCountHigh));
    StoreLittleEndian32(Context.Block + 60, SwapByteOrder(Context.BitCountLow));
    SHA1Transform(Context);

    for (int I = 0; I < 5; ++I)
        StoreLittleEndian32(Digest.data() + 4 * I, SwapByteOrder(Context.State[I]));

    // The chaining values and the length describe the message; the caller's
    // context is about to be abandoned, which is when a plain memset is
    // dropped.
    SecureZero(&Context, sizeof Context);
}

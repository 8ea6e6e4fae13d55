// SPDX-License-Identifier: MIT
#include "Tools.h"

#include <cstring>

#if !defined(__GNUC__) && !defined(__clang__)
namespace {
// Called through a volatile pointer the compiler cannot see through, so it
// cannot prove the call is memset and drop it as a dead store.
void* (*volatile ZeroFill)(void*, int, std::size_t) = std::memset;
}  // namespace
#endif

void SecureZero(void* Memory, std::size_t Size)
{
    if (Size == 0)
        return;
#if defined(__GNUC__) || defined(__clang__)
    // A plain memset, which the compiler turns into a few wide stores; the
    // empty asm then claims to read the memory behind Memory, so those stores
    // are not dead and may not be removed, however soon the memory dies.
    std::memset(Memory, 0, Size);
    __asm__ __volatile__("" : : "r"(Memory) : "memory");
#else
    ZeroFill(Memory, 0, Size);
#endif
}

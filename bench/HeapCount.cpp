// SPDX-License-Identifier: MIT
#include "HeapCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

// Held counts bytes in live blocks, Peak the most Held has reached, and Start the Held value at
// the last HeapPeakReset, which HeapPeak subtracts.
std::atomic<std::size_t> Held{0};
std::atomic<std::size_t> Peak{0};
std::atomic<std::size_t> Start{0};

// The block's own size, as the C library counts it: what the program holds
// whatever size was asked for.
void* Count(void* Block)
{
    if (!Block)
        throw std::bad_alloc();
    // fetch_add returns the old total, so the size is added again to get the new one; the loop
    // raises Peak only while Now is larger, and a failed compare_exchange_weak reloads Before.
    const std::size_t Now = Held.fetch_add(malloc_usable_size(Block)) + malloc_usable_size(Block);
    std::size_t Before = Peak.load();
    while (Now > Before && !Peak.compare_exchange_weak(Before, Now)) {
    }
    return Block;
}

void Uncount(void* Block) noexcept
{
    if (Block) {
        Held.fetch_sub(malloc_usable_size(Block));
        std::free(Block);
    }
}

}  // namespace

std::size_t HeapHeld()
{
    return Held.load();
}

void HeapPeakReset()
{
    Start = Held.load();
    Peak = Start.load();
}

std::size_t HeapPeak()
{
    return Peak.load() - Start.load();
}

void* operator new(std::size_t Size)
{
    // A zero-byte request asks malloc for one byte, since malloc(0) may return null, which Count
    // would turn into bad_alloc.
    return Count(std::malloc(Size ? Size : 1));
}

void* operator new[](std::size_t Size)
{
    return Count(std::malloc(Size ? Size : 1));
}

void operator delete(void* Block) noexcept
{
    Uncount(Block);
}

void operator delete[](void* Block) noexcept
{
    Uncount(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    Uncount(Block);
}

void operator delete[](void* Block, std::size_t) noexcept
{
    Uncount(Block);
}

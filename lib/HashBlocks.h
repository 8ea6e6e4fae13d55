// SPDX-License-Identifier: MIT
// The block buffering that SHA-1, SHA-256 and SHA-512 share: a message's
// bytes gathered into the context's Block, compressed each time it fills,
// and the last block's padding begun. The compression is the caller's; it
// is passed in and inlined, so each hash keeps its own direct call.
//
// The contract every caller keeps: Compress clears Block (each hash wipes
// it after compressing), so between calls every byte of Block at or after
// the index is zero, and the padding stores only the 0x80 and the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Length bytes at Data appended to Block, which holds Index bytes; Compress()
// is called each time Block fills, with Index back at 0 first. A length of
// 0 changes nothing.
template <std::size_t Size, typename TCompress>
inline void BufferBlocks(std::uint8_t (&Block)[Size], std::int32_t& Index, const void* Data, std::size_t Length,
                         TCompress&& Compress)
{
    // Whole runs are copied at once; the effect is that of storing the bytes
    // one by one and compressing whenever Block fills up.
    const auto* Bytes = static_cast<const std::uint8_t*>(Data);
    while (Length > 0) {
        const std::size_t Room = Size - static_cast<std::size_t>(Index);
        const std::size_t Take = Length < Room ? Length : Room;
        std::memcpy(Block + Index, Bytes, Take);
        Index += static_cast<std::int32_t>(Take);
        Bytes += Take;
        Length -= Take;
        if (Index == static_cast<std::int32_t>(Size)) {
            Index = 0;
            Compress();
        }
    }
}

// The padding's start: the 0x80 after the message's last byte, and a
// compression of that block alone when it leaves no room for the message
// length, CountSize bytes at the block's end. The caller then stores the
// length there and compresses the last block.
template <std::size_t Size, typename TCompress>
inline void StartPadding(std::uint8_t (&Block)[Size], std::int32_t Index, std::size_t CountSize, TCompress&& Compress)
{
    Block[Index] = 0x80;
    if (static_cast<std::size_t>(Index) >= Size - CountSize)
        Compress();
}

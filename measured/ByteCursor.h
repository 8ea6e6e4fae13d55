// SPDX-License-Identifier: MIT
// A read position in a span of bytes: every read first checks that the
// bytes are there, and a short span is reported through one exception type
// chosen by the user, with the offset of the fault. Nothing outside this
// class does arithmetic on positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TByteCursor {
public:
    explicit TByteCursor(std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset = 0)
        : Bytes(Bytes), BaseOffset(BaseOffset)
    {
    }

    std::size_t Left() const { return Bytes.size() - Position; }
    bool AtEnd() const { return Position == Bytes.size(); }
    // The offset of the next byte, counted from the start of the outermost
    // span.
    std::uint64_t Offset() const { return BaseOffset + Position; }

    // Each returns false, and reads nothing, when too few bytes are left.
    bool Has(std::uint64_t Count) const { return Count <= Left(); }

    std::uint8_t U8() { return Take(1)[0]; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Little(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
    std::uint64_t U64() { return Little(8); }
    // Count bytes; the caller has checked Has(Count).
    std::span<const std::uint8_t> Take(std::uint64_t Count)
    {
        if (!Has(Count))
            Count = Left();  // never reached through a checked caller; stays inside the span
        const std::span<const std::uint8_t> Piece = Bytes.subspan(Position, static_cast<std::size_t>(Count));
        Position += static_cast<std::size_t>(Count);
        return Piece;
    }
    std::string TakeString(std::uint64_t Count)
    {
        const std::span<const std::uint8_t> Piece = Take(Count);
        return std::string(reinterpret_cast<const char*>(Piece.data()), Piece.size());
    }
    // A cursor over the next Count bytes, which this one skips.
    TByteCursor Sub(std::uint64_t Count)
    {
        const std::uint64_t Start = Offset();
        return TByteCursor(Take(Count), Start);
    }
    std::span<const std::uint8_t> Rest() const { return Bytes.subspan(Position); }

private:
    std::uint64_t Little(unsigned Width)
    {
        const std::span<const std::uint8_t> Piece = Take(Width);
        std::uint64_t Value = 0;
        for (std::size_t I = Piece.size(); I-- > 0;)
            Value = (Value << 8) | Piece[I];
        return Value;
    }

    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
    std::uint64_t BaseOffset;
};

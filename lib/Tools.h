// SPDX-License-Identifier: MIT
// General-purpose helpers with no knowledge of what they are used for.
#pragma once

#include <cstddef>
#include <cstdint>

// Rotates Value left by Count bits; the count is taken mod 32, so 0 and 32
// both return Value unchanged.
constexpr std::uint32_t RotateLeft(std::uint32_t Value, unsigned Count)
{
    Count &= 31u;
    return Count == 0 ? Value : (Value << Count) | (Value >> (32u - Count));
}

// Rotates Value right by Count bits, the count taken mod 32 or mod 64.
constexpr std::uint32_t RotateRight(std::uint32_t Value, unsigned Count)
{
    Count &= 31u;
    return Count == 0 ? Value : (Value >> Count) | (Value << (32u - Count));
}

constexpr std::uint64_t RotateRight64(std::uint64_t Value, unsigned Count)
{
    Count &= 63u;
    return Count == 0 ? Value : (Value >> Count) | (Value << (64u - Count));
}

// Overwrites Size bytes at Memory with zeros in a way the optimiser may not
// remove, even when the memory is about to go out of scope.
void SecureZero(void* Memory, std::size_t Size);

// Big-endian word access by explicit shifts, correct on any host byte order.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* Bytes)
{
    return (std::uint32_t{Bytes[0]} << 24) | (std::uint32_t{Bytes[1]} << 16) |
           (std::uint32_t{Bytes[2]} << 8) | std::uint32_t{Bytes[3]};
}

// Little-endian word access, the same way: the first byte is the least
// significant.
inline std::uint32_t LoadLittleEndian32(const std::uint8_t* Bytes)
{
    return std::uint32_t{Bytes[0]} | (std::uint32_t{Bytes[1]} << 8) | (std::uint32_t{Bytes[2]} << 16) |
           (std::uint32_t{Bytes[3]} << 24);
}

inline void StoreLittleEndian32(std::uint8_t* Bytes, std::uint32_t Value)
{
    Bytes[0] = static_cast<std::uint8_t>(Value);
    Bytes[1] = static_cast<std::uint8_t>(Value >> 8);
    Bytes[2] = static_cast<std::uint8_t>(Value >> 16);
    Bytes[3] = static_cast<std::uint8_t>(Value >> 24);
}

inline void StoreBigEndian32(std::uint8_t* Bytes, std::uint32_t Value)
{
    Bytes[0] = static_cast<std::uint8_t>(Value >> 24);
    Bytes[1] = static_cast<std::uint8_t>(Value >> 16);
    Bytes[2] = static_cast<std::uint8_t>(Value >> 8);
    Bytes[3] = static_cast<std::uint8_t>(Value);
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* Bytes)
{
    return (std::uint64_t{LoadBigEndian32(Bytes)} << 32) | LoadBigEndian32(Bytes + 4);
}

inline void StoreBigEndian64(std::uint8_t* Bytes, std::uint64_t Value)
{
    StoreBigEndian32(Bytes, static_cast<std::uint32_t>(Value >> 32));
    StoreBigEndian32(Bytes + 4, static_cast<std::uint32_t>(Value));
}

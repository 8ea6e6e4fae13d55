// SPDX-License-Identifier: MIT
// Which bytes a listed text may hold: the one table that the scanner finds
// the texts with and that the saved-report reader checks a report's texts
// against, so that the two cannot drift apart.
// A text opens on a visible byte (0x21-0x7E, and 0xA9 and 0xB8, the
// copyright sign in code pages 1252 and 850), goes on over those, the space,
// CR and LF, and is kept without the blanks it ends with. Every other byte
// (tab, DEL, the other high bytes) ends a run and opens none.
// Pure: no OS, no I/O.
#pragma once

#include <array>
#include <cstdint>

constexpr std::uint8_t ListingOpeningByte = 1;  // may open a text (the scan's start byte)
constexpr std::uint8_t ListingTextByte = 2;     // may stand in a text (a run byte)

constexpr std::array<std::uint8_t, 256> MakeListingByteClasses()
{
    std::array<std::uint8_t, 256> Classes{};
    for (int B = 0x21; B <= 0x7E; ++B)
        Classes[B] = ListingOpeningByte | ListingTextByte;
    Classes[0xA9] = ListingOpeningByte | ListingTextByte;
    Classes[0xB8] = ListingOpeningByte | ListingTextByte;
    Classes[0x20] = ListingTextByte;
    Classes[0x0A] = ListingTextByte;
    Classes[0x0D] = ListingTextByte;
    return Classes;
}

// One lookup per byte keeps the scan to a load and a test.
inline constexpr std::array<std::uint8_t, 256> ListingByteClasses = MakeListingByteClasses();

constexpr bool OpensListedText(std::uint8_t Byte)
{
    return (ListingByteClasses[Byte] & ListingOpeningByte) != 0;
}

constexpr bool StandsInListedText(std::uint8_t Byte)
{
    return (ListingByteClasses[Byte] & ListingTextByte) != 0;
}

// Space, CR and LF (and anything else up to 0x20) carry nothing at the end
// of a line: a listed text never ends with one.
constexpr bool IsTrailingBlank(std::uint8_t Byte)
{
    return Byte <= 0x20;
}

// Firmware regions built in memory for the tests of every layer, with the
// texts they hold, written independently of the code under test.
#pragma once

#include "SHA1.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A 64 KiB firmware segment, 0xF0000..0xFFFFF, filled with one byte and
// written to at physical addresses.
class TRegionBuilder {
public:
    explicit TRegionBuilder(char Fill = '\xFF');
    TRegionBuilder& Put(std::uint32_t Address, std::string_view Bytes);
    const std::string& Region() const { return Bytes; }

private:
    std::string Bytes;
};

// A region holding a text of every kind the listing meets, at known
// addresses: the first byte of the top 8 KiB, 0xA9 and 0xB8, CR LF, lone CR
// and lone LF inside a text, trailing blanks, a text too short, one not
// ended by a zero, one cut by a byte that may not stand in a text, a text
// running up to 0xFFFFF without terminator, and one below the top 8 KiB.
std::string SampleRegion();

struct TExpectedText {
    std::uint32_t Address;
    std::string Utf8;  // CR and LF kept
};

// The texts SampleRegion lists, in address order.
std::vector<TExpectedText> SampleTexts();

// SampleRegion's listing as fwreport-cli prints it, each line ended by Newline.
std::string SampleListing(std::string_view Newline);

// A region in which no text qualifies.
std::string RegionWithoutTexts();

// The digest as lower-case hex, written independently of the program's.
std::string HexOf(const TSHA1Digest& Digest);

/*
 * Builds 64 KiB segment images for tests by laying byte strings over a fill at physical addresses.
 * It pairs the sample region with the texts and the listing a correct reader must derive from it.
 * SampleTexts and SampleListing are written by hand to match SampleRegion, so a change to one
 * needs the same change in the others. HexOf formats digests without the program's own hex code.
 */
#include "RegionFixtures.h"

#include <cstdio>
#include <stdexcept>

TRegionBuilder::TRegionBuilder(char Fill) : Bytes(0x10000, Fill) {}

TRegionBuilder& TRegionBuilder::Put(std::uint32_t Address, std::string_view Data)
{
    // Rejects addresses below 0xF0000 and data that would run past 0xFFFFF. The test works in
    // offsets, so 0x10000 bytes at 0xF0000 fit exactly.
    if (Address < 0xF0000 || Address - 0xF0000 + Data.size() > Bytes.size())
        throw std::out_of_range("fixture bytes outside 0xF0000..0xFFFFF");
    Bytes.replace(Address - 0xF0000, Data.size(), Data);
    return *this;
}

std::string SampleRegion()
{
    using namespace std::string_literals;
    return TRegionBuilder()
        .Put(0xF0100, "BELOW THE LISTED WINDOW\0"s)
        .Put(0xFE000, "Award BIOS v6\0"s)
        .Put(0xFE100, "(C)\xA9 1984-2024 Example\0"s)
        .Put(0xFE200, "Line one\r\nLine two\rLine three\nend\0"s)
        .Put(0xFE300, "\xB8 Cedilla text  \r\n\0"s)
        .Put(0xFE400, "short\0"s)
        .Put(0xFE500, "not terminated\xFF"s)
        .Put(0xFE600, "bad \xAE byte is fine\0"s)
        .Put(0xFFFF0, "TAIL WITHOUT END"s)
        .Region();
}

std::vector<TExpectedText> SampleTexts()
{
    // 0xFE606 lies six bytes into the string at 0xFE600, after the byte that cuts it. The strings
    // at 0xF0100, 0xFE400, 0xFE500 and 0xFFFF0 are absent, and the trailing blanks at 0xFE300 are
    // dropped.
    return {
        {0xFE000, "Award BIOS v6"},
        {0xFE100, "(C)\u00A9 1984-2024 Example"},
        {0xFE200, "Line one\r\nLine two\rLine three\nend"},
        {0xFE300, "\u00B8 Cedilla text"},
        {0xFE606, "byte is fine"},
    };
}

std::string SampleListing(std::string_view Newline)
{
    static constexpr const char* Lines[] = {
        "Award BIOS v6",
        "(C)\u00A9 1984-2024 Example",
        "Line one",
        "Line two",
        "Line three",
        "end",
        "\u00B8 Cedilla text",
        "byte is fine",
    };
    std::string Text;
    // A CR, LF or CR LF inside a text splits it into separate lines, and every line, the last
    // included, ends with Newline.
    for (const char* Line : Lines)
        Text.append(Line).append(Newline);
    return Text;
}

std::string RegionWithoutTexts()
{
    using namespace std::string_literals;
    // Near misses only: seven bytes, a tab inside, 0x7F as the end.
    return TRegionBuilder('\0')
        .Put(0xFE010, "1234567\0"s)
        .Put(0xFE020, "with\ttab\0"s)
        .Put(0xFE030, "ends in DEL\x7F"s)
        .Region();
}

std::string HexOf(const TSHA1Digest& Digest)
{
    std::string Hex;
    for (std::uint8_t Byte : Digest) {
        char Pair[3];
        // Three characters hold two hex digits and snprintf's terminator.
        std::snprintf(Pair, sizeof Pair, "%02x", Byte);
        Hex += Pair;
    }
    return Hex;
}

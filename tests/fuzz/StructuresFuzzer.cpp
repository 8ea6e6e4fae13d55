// SPDX-License-Identifier: MIT
// The structure scanner on a segment the fuzzer fills. The scanner is given
// exactly the 64 KiB region in a heap buffer of that size, so that
// AddressSanitizer reports any read past its end. What it finds must lie in
// the region on 16-byte boundaries, in address order, and both outputs must
// be clean: the plain lines printable ASCII, the JSON members valid UTF-8 as
// they are, with nothing replaced.
//
// Input: two bytes (little-endian) give where the rest goes, in 16-byte
// steps from 0xF0000; the rest is copied there, cut at the region's end,
// and the region is zero elsewhere. A structure at the very top, truncated
// by the end, is then as easy to make as one in the middle.
#include "FuzzCheck.h"

#include "FirmwareStructures.h"
#include "Report.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "PlainText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t RegionSize = 0x10000;
constexpr std::uint32_t RegionAddress = 0xF0000;

void CheckPlain(const std::string& Lines)
{
    FUZZ_CHECK(Lines.empty() || Lines.back() == '\n');
    for (const char Character : Lines)
        FUZZ_CHECK(Character == '\n' || (Character >= 0x20 && Character <= 0x7E));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 2)
        return 0;
    const std::size_t Offset = (static_cast<std::size_t>(Data[0] | Data[1] << 8) * 16) % RegionSize;
    const std::unique_ptr<char[]> Region(new char[RegionSize]());
    std::copy_n(Data + 2, std::min(Size - 2, RegionSize - Offset), Region.get() + Offset);

    const TFirmwareStructures Found = FindFirmwareStructures(std::string_view(Region.get(), RegionSize));
    std::uint32_t Previous = 0;
    for (const TFirmwareStructure& Structure : Found.Structures) {
        FUZZ_CHECK(Structure.Address >= RegionAddress && Structure.Address - RegionAddress < RegionSize);
        FUZZ_CHECK(Structure.Address % 16 == 0);
        FUZZ_CHECK(Structure.Address >= Previous);
        Previous = Structure.Address;
        const std::string_view Anchor = StructureAnchor(Structure.Kind);
        FUZZ_CHECK(std::string_view(Region.get() + (Structure.Address - RegionAddress),
                                    std::min<std::size_t>(Anchor.size(), RegionSize - (Structure.Address - RegionAddress))) ==
                   Anchor);
        // A truncated structure is not summed; a whole one always is.
        FUZZ_CHECK(Structure.ChecksumOk.has_value() == (Structure.Truncation == TTruncation::None));
        if (Structure.Length && Structure.Truncation == TTruncation::None)
            FUZZ_CHECK(Structure.Address - RegionAddress + *Structure.Length <= RegionSize);
    }
    CheckPlain(FormatStructureLines(Found));

    // The structures' JSON members, in a report that holds nothing else:
    // the writer replaces a byte that is not UTF-8 with U+FFFD, so none may
    // appear.
    TFirmwareReport Report;
    Report.Source = "fuzz";
    Report.Digest = {};
    Report.Structures = Found;
    const std::string Json = ReportJson({Report, std::nullopt});
    FUZZ_CHECK(Json.find("\xEF\xBF\xBD") == std::string::npos);
    FUZZ_CHECK(!nlohmann::json::parse(Json, nullptr, false).is_discarded());
    return 0;
}

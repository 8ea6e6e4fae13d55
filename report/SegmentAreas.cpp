// SPDX-License-Identifier: MIT
#include "SegmentAreas.h"

#include "FirmwareSegment.h"

#include <algorithm>
#include <tuple>

namespace {

// One past the segment's last byte, kept 64-bit so that sums of an address and a length can be
// compared with it without wrapping.
constexpr std::uint64_t RegionEnd = std::uint64_t{FirmwareRegionAddress} + FirmwareRegionSize;

// The boundary slot a structure's anchor stands on.
constexpr std::uint32_t SlotSize = 16;

// The length is used only when it is known and at least 16, otherwise the 16-byte slot, then cut
// at the segment's end. Example: a structure at 0xFFFF8 of length 32 gets min(32, RegionEnd -
// 0xFFFF8 = 8) = 8 bytes. This assumes the structure's address lies inside the segment.
TByteRange OwnBytes(const TFirmwareStructure& Structure)
{
    std::uint64_t Length = Structure.Length && *Structure.Length >= SlotSize ? *Structure.Length : SlotSize;
    Length = std::min(Length, RegionEnd - Structure.Address);
    return {Structure.Address, static_cast<std::uint32_t>(Length)};
}

// The tables an entry point names, when they lie wholly inside the segment
// and the entry point is one an OS would use.
std::optional<TByteRange> NamedTables(const TFirmwareStructure& Structure)
{
    // Anything but a checksum known to be good gives none.
    if (Structure.ChecksumOk != true)
        return std::nullopt;
    const char* LengthKey = nullptr;
    switch (Structure.Kind) {
    case TStructureKind::Smbios2:
    case TStructureKind::Dmi:
        LengthKey = "table_length";
        break;
    case TStructureKind::Smbios3:
        LengthKey = "table_maximum_size";
        break;
    default:
        return std::nullopt;
    }
    const auto TableAddress = Structure.Number("table_address");
    const auto TableLength = Structure.Number(LengthKey);
    if (!TableAddress || !TableLength)
        return std::nullopt;
    const std::uint64_t Address = *TableAddress, Length = *TableLength;
    // Zero-length tables and tables reaching past the segment give none. Example: 0x200 bytes at
    // 0xFFF00 end at 0x100100, past RegionEnd, so they are dropped.
    if (Length == 0 || Address < FirmwareRegionAddress || Address + Length > RegionEnd)
        return std::nullopt;
    return TByteRange{static_cast<std::uint32_t>(Address), static_cast<std::uint32_t>(Length)};
}

}  // namespace

// Each structure is followed by its tables, if any; two fixed areas are added last, then
// everything is sorted.
std::vector<TSegmentArea> SegmentAreas(const TFirmwareStructures& Found)
{
    std::vector<TSegmentArea> Areas;
    for (const TFirmwareStructure& Structure : Found.Structures) {
        Areas.push_back({TAreaKind::Structure, OwnBytes(Structure), Structure});
        if (const auto Tables = NamedTables(Structure)) {
            // Duplicates are found by range alone over every area so far; the first entry point
            // that names the tables is the one kept.
            const bool Listed = std::any_of(Areas.begin(), Areas.end(), [&](const TSegmentArea& Area) {
                return Area.Kind == TAreaKind::SmbiosTable && Area.Range == *Tables;
            });
            if (!Listed)
                Areas.push_back({TAreaKind::SmbiosTable, *Tables, Structure});
        }
    }
    Areas.push_back({TAreaKind::TextWindow, {FirmwareStringsAddress, FirmwareStringsSize}, std::nullopt});
    // From the reset vector to the segment's end.
    Areas.push_back({TAreaKind::FixedItems,
                     {ResetVectorAddress, static_cast<std::uint32_t>(RegionEnd - ResetVectorAddress)},
                     std::nullopt});
    // Stable, so areas with the same address and length keep their insertion order, such as a
    // structure before its tables. Negating the length, widened to int64_t so it cannot overflow,
    // sorts the longer area first: the text window at 0xFE000 comes before a 16-byte structure
    // there.
    std::stable_sort(Areas.begin(), Areas.end(), [](const TSegmentArea& Left, const TSegmentArea& Right) {
        return std::make_tuple(Left.Range.Address, -std::int64_t{Left.Range.Length}) <
               std::make_tuple(Right.Range.Address, -std::int64_t{Right.Range.Length});
    });
    return Areas;
}

namespace {

// The areas that share a byte with Range.
std::vector<TSegmentArea> AreasOverlapping(const std::vector<TSegmentArea>& Areas, const TByteRange& Range)
{
    std::vector<TSegmentArea> Overlapping;
    for (const TSegmentArea& Area : Areas)
        if (Overlap(Area.Range, Range))
            Overlapping.push_back(Area);
    return Overlapping;
}

}  // namespace

// The areas are built once for all ranges; each range keeps the overlapping ones in the areas'
// sorted order.
std::vector<TChangedRange> NameChangedRanges(const std::vector<TByteRange>& Ranges, const TFirmwareStructures& Found)
{
    const std::vector<TSegmentArea> Areas = SegmentAreas(Found);
    std::vector<TChangedRange> Named;
    for (const TByteRange& Range : Ranges)
        Named.push_back({Range, AreasOverlapping(Areas, Range)});
    return Named;
}

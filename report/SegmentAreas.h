// SPDX-License-Identifier: MIT
// What lies where in the firmware segment, as far as its own bytes show it:
// each structure's bytes, the SMBIOS tables an entry point names when they
// lie inside the segment, the top 8 KiB of the listing, and the reset
// vector, BIOS date and model byte at its top. A changed range is named by
// the areas it overlaps.
// Pure: the structures in, areas out.
#pragma once

#include "FirmwareStructures.h"
#include "SegmentBlocks.h"

#include <optional>
#include <string>
#include <vector>

enum class TAreaKind {
    Structure,    // a structure's own bytes
    SmbiosTable,  // the tables an SMBIOS or DMI entry point with a good checksum names
    TextWindow,   // the top 8 KiB, where the listed texts are found
    FixedItems,   // 0xFFFF0..0xFFFFF: reset vector, BIOS date, model byte
};

struct TSegmentArea {
    TAreaKind Kind = TAreaKind::Structure;
    TByteRange Range{};
    // The structure itself, or the entry point that names the tables.
    std::optional<TFirmwareStructure> Structure;
    bool operator==(const TSegmentArea&) const = default;
};

// In address order (ties: the longer first). A structure whose length is
// unknown or cut short covers its 16-byte boundary slot, or what of its
// length lies inside the segment. Tables named by two entry points (an
// SMBIOS 2.x one and the DMI one inside it) are listed once.
std::vector<TSegmentArea> SegmentAreas(const TFirmwareStructures& Found);

struct TChangedRange {
    TByteRange Range;
    std::vector<TSegmentArea> Overlaps;  // in address order; empty: nothing known there
    bool operator==(const TChangedRange&) const = default;
};

// Each range with the areas of Found that it overlaps.
std::vector<TChangedRange> NameChangedRanges(const std::vector<TByteRange>& Ranges, const TFirmwareStructures& Found);

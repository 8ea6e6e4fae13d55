// The firmware structures as fwreport-cli writes them: one plain line per
// item, or the members they add to the JSON report.
#pragma once

#include "FirmwareStructures.h"
#include "SegmentAreas.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// One line per structure and per fixed item, in address order, each ended
// by Newline. A line whose checksum fails, or that is truncated, carries a
// '!' between the address and the name.
std::string FormatStructureLines(const TFirmwareStructures& Found, std::string_view Newline);

// The line of one structure, without a newline.
std::string FormatStructureLine(const TFirmwareStructure& Structure);

// "SMBIOS 2.8 entry point", "BIOS32 service directory": the kind, with its
// version where the fields give one.
std::string StructureName(const TFirmwareStructure& Structure);

// What a changed range overlaps, in words: "SMBIOS 2.8 entry point at
// 0xF59C0", "SMBIOS tables at 0xF59E0, 421 bytes (SMBIOS 2.8 entry point at
// 0xF59C0)", "the top 8 KiB, where the texts are listed", "reset vector, BIOS
// date and model byte".
std::string AreaName(const TSegmentArea& Area);

// Appends "structures", "bios_date", "model_byte" and "reset_vector", in
// that order, after the members Object already has.
void AppendStructureMembers(nlohmann::ordered_json& Object, const TFirmwareStructures& Found);

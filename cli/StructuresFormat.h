// The firmware structures as fwreport-cli's plain lines: one line per item.
// Their JSON members are the report's JSON's (ReportJson.h).
#pragma once

#include "FirmwareStructures.h"

#include <string>
#include <string_view>

// One line per structure and per fixed item, in address order, each ended
// by Newline. A line whose checksum fails, or that is truncated, carries a
// '!' between the address and the name.
std::string FormatStructureLines(const TFirmwareStructures& Found, std::string_view Newline);

// The line of one structure, without a newline.
std::string FormatStructureLine(const TFirmwareStructure& Structure);

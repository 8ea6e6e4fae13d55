// The firmware reader the in-process tests link instead of the platform's:
// it serves FakeFirmware.Region, or throws FakeFirmware.Failure when set.
#pragma once

#include <optional>
#include <string>

struct TFakeFirmware {
    std::string Region;                  // 64 KiB, 0xF0000..0xFFFFF
    std::optional<std::string> Failure;  // the message ReadFirmware throws
    int Reads = 0;
};

extern TFakeFirmware FakeFirmware;

constexpr const char* FakeFirmwareSource = "fake firmware reader";

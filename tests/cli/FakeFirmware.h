// The firmware reader the in-process tests link instead of the platform's:
// it serves FakeFirmware.Region and records each call, or throws
// FakeFirmware.Failure when set (for reads of FailingCount bytes only, if
// that is set too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TFakeFirmware {
    std::string Region;                         // 64 KiB, 0xF0000..0xFFFFF
    std::optional<std::string> Failure;         // the message ReadFirmware throws
    std::optional<std::uint32_t> FailingCount;  // fail only reads of this many bytes
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Calls;  // (Address, Count)
};

extern TFakeFirmware FakeFirmware;

constexpr const char* FakeFirmwareSource = "fake firmware reader";

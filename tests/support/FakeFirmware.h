// SPDX-License-Identifier: MIT
// The firmware reader the in-process tests link in place of the platform's:
// ReadFirmware serves FakeFirmware.Region and records each call, or throws
// FakeFirmware.Failure when that is set (for reads that start at FailAt
// only, if that is set too). FirmwareSourceName gives FakeFirmwareSource.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TFakeFirmware {
    std::string Region = std::string(0x10000, '\0');  // 0xF0000..0xFFFFF
    std::optional<std::string> Failure;                // the message ReadFirmware throws
    std::optional<std::uint32_t> FailAt;               // fail only reads that start here
    std::optional<std::size_t> ShortBy;                // return this many bytes fewer
    std::function<void(std::uint32_t)> OnRead;         // told of each read's address first
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Calls;  // (Address, Count), in order

    // The start addresses of the calls so far, in order.
    std::vector<std::uint32_t> ReadAddresses() const;
    // Puts Bytes into the region at physical address Address.
    void Place(std::uint32_t Address, const std::string& Bytes);
    // Puts a PC's reset vector (a far jump to F000:E05B) at 0xFFFF0, as a
    // machine with firmware has it: the region is then firmware to
    // ReadMachineFirmware, which refuses an all-zero read, and it lists no text.
    void PlaceResetVector();
    // Back to a region of zeros that reads without fault, with no calls.
    void Reset();
};

extern TFakeFirmware FakeFirmware;

constexpr const char* FakeFirmwareSource = "fake firmware reader";

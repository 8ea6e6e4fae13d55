// ReadFirmware for tests: a 64 KiB region held in memory, which can be told
// to fail for reads that start at a given address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TTestFirmware {
    std::string Region = std::string(0x10000, '\0');  // 0xF0000..0xFFFFF
    std::optional<std::uint32_t> FailAt;               // reads starting here throw
    std::string FailMessage = "The firmware cannot be read here.";
    std::vector<std::uint32_t> Reads;                  // start addresses, in order
    std::function<void(std::uint32_t)> OnRead;         // told of each read first
    std::optional<std::size_t> ShortBy;                // return this many bytes fewer

    // Puts Bytes into the region at physical address Address.
    void Place(std::uint32_t Address, const std::string& Bytes);
    // Puts a PC's reset vector (a far jump to F000:E05B) at 0xFFFF0, as a
    // machine with firmware has it: the region is then firmware to
    // ReadMachineFirmware, which refuses an all-zero read, and it lists no text.
    void PlaceResetVector();
    void Reset();
};

extern TTestFirmware TestFirmware;

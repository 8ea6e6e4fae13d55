// SPDX-License-Identifier: MIT
// UEFI_GPT_DATA, the partition table the firmware measures into PCR 5
// (EV_EFI_GPT_EVENT): the table's header and each partition it uses. Pure;
// throws EParseError (ByteCursor.h) on the first fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TGptPartition {
    std::string TypeGuid;    // as text
    std::string UniqueGuid;  // as text
    std::uint64_t FirstLba = 0, LastLba = 0;
    std::uint64_t Attributes = 0;
    std::string Name;  // UTF-8
    bool operator==(const TGptPartition&) const = default;
};

struct TGptTable {
    std::string DiskGuid;  // as text
    std::vector<TGptPartition> Partitions;
    bool operator==(const TGptTable&) const = default;
};

TGptTable ReadGptData(std::string_view Data);

// SPDX-License-Identifier: MIT
// A bank as the JSON views write it: its name, or its number where it has
// none. For the views' own files: nlohmann_json is theirs alone.
#pragma once

#include "TpmBanks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

inline nlohmann::ordered_json BankJson(std::uint16_t Algorithm)
{
    const std::string Name = AlgorithmName(Algorithm);
    return Name.empty() ? nlohmann::ordered_json(Algorithm) : nlohmann::ordered_json(Name);
}

// SPDX-License-Identifier: MIT
#include "TpmBanks.h"

#include "Hex.h"

namespace {

struct TBankName {
    std::uint16_t Algorithm;
    const char* Name;
};

// Both lookups scan this one table, so a bank added here is named in both directions.
constexpr TBankName BankNames[] = {
    {TpmAlgorithm::Sha1, "sha1"},     {TpmAlgorithm::Sha256, "sha256"},   {TpmAlgorithm::Sha384, "sha384"},
    {TpmAlgorithm::Sha512, "sha512"}, {TpmAlgorithm::Sm3_256, "sm3_256"},
};

}  // namespace

std::string AlgorithmName(std::uint16_t Algorithm)
{
    for (const TBankName& Bank : BankNames)
        if (Bank.Algorithm == Algorithm)
            return Bank.Name;
    return {};
}

std::optional<std::uint16_t> AlgorithmByName(std::string_view Name)
{
    // The comparison is exact and case-sensitive: "SHA256" gives none.
    for (const TBankName& Bank : BankNames)
        if (Bank.Name == Name)
            return Bank.Algorithm;
    return std::nullopt;
}

std::string AlgorithmNameOrId(std::uint16_t Algorithm)
{
    const std::string Name = AlgorithmName(Algorithm);
    // A bank missing from the table prints as its id, for example 0x0012 as "0x0012" only if it
    // were absent; unknown ids such as 0x0099 give "0x0099".
    return Name.empty() ? FormatPrefixedHex(Algorithm, 4) : Name;
}

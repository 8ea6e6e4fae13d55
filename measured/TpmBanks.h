// SPDX-License-Identifier: MIT
// The TPM's banks: the algorithm ids that an event log and a TPM name them
// by, and the one name each has in every output and input ("sha256"), as
// the event log's tools and the kernel's pcr-<name> folders spell them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// TPM_ALG_ID values of the banks a log can name.
namespace TpmAlgorithm {
constexpr std::uint16_t Sha1 = 0x0004;
constexpr std::uint16_t Sha256 = 0x000B;
constexpr std::uint16_t Sha384 = 0x000C;
constexpr std::uint16_t Sha512 = 0x000D;
constexpr std::uint16_t Sm3_256 = 0x0012;
}  // namespace TpmAlgorithm

// "sha1", "sha256", ... for a bank; empty for one this code does not name.
std::string AlgorithmName(std::uint16_t Algorithm);

// Its name, or its id as four hex digits ("0x0012") for a bank without one.
std::string AlgorithmNameOrId(std::uint16_t Algorithm);

// The bank that Name names, exactly as AlgorithmName writes it; none for
// any other text.
std::optional<std::uint16_t> AlgorithmByName(std::string_view Name);

// SPDX-License-Identifier: MIT
// The banks' names both ways: every named bank reads back, and no near
// miss names one.
#include "TpmBanks.h"

#include <gtest/gtest.h>

namespace {

TEST(TpmBanks, NamesEachBankOnceAndReadsItBack)
{
    const struct {
        std::uint16_t Algorithm;
        const char* Name;
    } Banks[] = {
        {TpmAlgorithm::Sha1, "sha1"},     {TpmAlgorithm::Sha256, "sha256"},   {TpmAlgorithm::Sha384, "sha384"},
        {TpmAlgorithm::Sha512, "sha512"}, {TpmAlgorithm::Sm3_256, "sm3_256"},
    };
    for (const auto& Bank : Banks) {
        EXPECT_EQ(AlgorithmName(Bank.Algorithm), Bank.Name);
        EXPECT_EQ(AlgorithmByName(Bank.Name), Bank.Algorithm) << Bank.Name;
    }
    EXPECT_EQ(AlgorithmName(0x0000), "");
    EXPECT_EQ(AlgorithmName(0x0010), "") << "TPM_ALG_NULL names no bank";
    for (const char* Miss : {"", "SHA256", "sha256 ", "sha-256", "sm3", "sha"})
        EXPECT_EQ(AlgorithmByName(Miss), std::nullopt) << Miss;
}

}  // namespace

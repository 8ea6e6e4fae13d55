// SPDX-License-Identifier: MIT
// HMAC-SHA-256: RFC 4231's known answers, a short, an empty and a long
// (digested) key.
#include "HmacSha256.h"

#include "Hex.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(const TSHA256Digest& Digest)
{
    return FormatHexBytes(std::string_view(reinterpret_cast<const char*>(Digest.data()), Digest.size()));
}

}  // namespace

TEST(HmacSha256, Rfc4231KnownAnswers)
{
    const struct {
        std::string Key, Message, Expected;
    } Cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // A key of exactly one block is used as it is (openssl dgst -hmac).
        {std::string(64, 'k'), "abc", "ae0c0e4a2340cf50185eb46aaa8723f4769153661612e212fb0d1fa3170c6202"},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(Hex(HmacSha256(Case.Key, Case.Message)), Case.Expected) << Case.Message;
    }
    // The empty key and message (RFC 2104's definition, computed by OpenSSL:
    // openssl dgst -sha256 -hmac '' </dev/null).
    EXPECT_EQ(Hex(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

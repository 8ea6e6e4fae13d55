// SPDX-License-Identifier: MIT
#include "Base64.h"

#include <gtest/gtest.h>

#include <string>

#if FWREPORT_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

using namespace std::string_literals;

namespace {

// Encoded starts out holding text, so a case passes only if Base64Encode replaces its output
// rather than appending to it.
std::string Encode(const std::string& Data)
{
    std::string Encoded = "left over from before";
    Base64Encode(Data, Encoded);
    return Encoded;
}

// Data is a std::string so that inputs built with the s suffix keep their zero bytes.
struct TVector {
    std::string Data;
    const char* Encoded;
};

TEST(Base64, KnownAnswers)
{
    const TVector Cases[] = {
        // RFC 4648, section 10.
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        // Zero bytes are data like any other.
        {"\0"s, "AA=="},
        {"\0\0\0"s, "AAAA"},
        {"a\0b"s, "YQBi"},
        {"\xFF\xFF\xFF\xFF"s, "/////w=="},
        // The 20-byte SHA-1 digest of "abc".
        {"\xA9\x99\x3E\x36\x47\x06\x81\x6A\xBA\x3E\x25\x71\x78\x50\xC2\x6C\x9C\xD0\xD8\x9D"s,
         "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        // 48 bytes whose sextets count 0 to 63: every character of the
        // alphabet, in order.
        {"\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
         "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
         "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
    };
    for (const TVector& Case : Cases)
        EXPECT_EQ(Encode(Case.Data), Case.Encoded) << "input of " << Case.Data.size() << " bytes";
}

// Every prefix is a multiple of three bytes long (0, 3, 3 or 6), so it encodes to exactly
// Prefix.size() / 3 * 4 characters and the rest is the tail alone. For "xyz" plus "a" that is the
// text from index 4.
TEST(Base64, TailDependsOnlyOnItsOwnBytes)
{
    for (const std::string& Prefix : {""s, "xyz"s, "\xFF\xFF\xFF"s, "\0\0\0\0\0\0"s}) {
        EXPECT_EQ(Encode(Prefix + "a").substr(Prefix.size() / 3 * 4), "YQ==") << Prefix.size();
        EXPECT_EQ(Encode(Prefix + "ab").substr(Prefix.size() / 3 * 4), "YWI=") << Prefix.size();
    }
}

TEST(Base64, LongInputStaysOnOneLineWithPaddingOnlyAtTheEnd)
{
    // The three lengths leave remainders 0, 1 and 2 after division by three, so each padding case
    // is covered.
    for (std::size_t Length : {3000, 3001, 3002}) {
        std::string Data(Length, '\0');
        for (std::size_t I = 0; I < Length; ++I)
            Data[I] = static_cast<char>(I * 7 + 3);
        const std::string Encoded = Encode(Data);
        // Four characters come out per started group of three bytes: 3001 bytes give 1001 groups,
        // so 4004 characters.
        ASSERT_EQ(Encoded.size(), (Length + 2) / 3 * 4);
        EXPECT_EQ(Encoded.find_first_of("\r\n"), std::string::npos);
        // 3000 bytes need no padding, 3001 need two '=' and 3002 need one.
        const std::size_t Pads = (3 - Length % 3) % 3;
        // find returns the first '=', so landing at size minus Pads means no '=' appears before
        // the padding.
        EXPECT_EQ(Encoded.find('='), Pads == 0 ? std::string::npos : Encoded.size() - Pads)
            << Length << " bytes";
    }
}

#if FWREPORT_HAVE_OPENSSL

// EVP_EncodeBlock writes the same standard Base64, with no line breaks.
TEST(Base64AgainstOpenSSL, EveryLengthUpTo200)
{
    std::string Data;
    for (std::size_t Length = 0; Length <= 200; ++Length) {
        // The buffer has one byte beyond the encoded length for the NUL that EVP_EncodeBlock
        // writes. Written excludes it, so the resize below drops it.
        std::string Expected(4 * ((Length + 2) / 3) + 1, '\0');
        const int Written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Expected.data()),
                                            reinterpret_cast<const unsigned char*>(Data.data()),
                                            static_cast<int>(Data.size()));
        Expected.resize(static_cast<std::size_t>(Written));
        ASSERT_EQ(Encode(Data), Expected) << Length << " bytes";
        // The byte is added after the check, so each pass encodes exactly Length bytes, from 0
        // through 200.
        Data += static_cast<char>(Length * 37 + 11);
    }
}

#endif  // FWREPORT_HAVE_OPENSSL

}  // namespace

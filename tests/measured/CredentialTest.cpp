// SPDX-License-Identifier: MIT
// The credential's key derivation against OpenSSL's HMAC, its integrity and
// layout, and the blob's reader on every truncation. That the TPM accepts
// the result is the swtpm test's (tpm2_activatecredential).
#include "Credential.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

// A view over the string's bytes; the string must outlive the span.
std::span<const std::uint8_t> SpanOf(const std::string& Text)
{
    return {reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()};
}

// HMAC-SHA256 from OpenSSL, the reference the KDF and the blob's integrity value are checked
// against; it writes 32 bytes.
std::string OpenSslHmac(const std::string& Key, const std::string& Message)
{
    unsigned char Out[32];
    unsigned Length = 0;
    HMAC(EVP_sha256(), Key.data(), static_cast<int>(Key.size()), reinterpret_cast<const unsigned char*>(Message.data()),
         Message.size(), Out, &Length);
    return std::string(reinterpret_cast<char*>(Out), Length);
}

// Four bytes, most significant first, as the KDF's counter and bit count are laid out.
std::string Big32(std::uint32_t Value)
{
    return {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16), static_cast<char>(Value >> 8),
            static_cast<char>(Value)};
}

}  // namespace

TEST(Credential, KdfaIsCountedHmacBlocks)
{
    const std::string Seed(32, '\x5a');
    // A name laid out as a 2-byte algorithm identifier followed by a 32-byte digest.
    const std::string Name = std::string("\x00\x0b", 2) + std::string(32, '\x11');
    for (const unsigned Bits : {128u, 256u, 384u}) {
        SCOPED_TRACE(Bits);
        std::string Expected;
        // Counted blocks from 1: HMAC(seed, counter, label with its closing NUL, Name, bit count),
        // joined until enough bytes; 384 bits needs two 32-byte blocks.
        for (std::uint32_t Counter = 1; Expected.size() < Bits / 8; ++Counter)
            Expected += OpenSslHmac(Seed, Big32(Counter) + std::string("STORAGE", 8) + Name + Big32(Bits));
        // Cut to the bits asked: 128 bits keeps 16 of the first block's 32 bytes.
        Expected.resize(Bits / 8);
        // Name goes in after the label and the empty fourth argument adds nothing, as in the
        // blocks built above.
        EXPECT_EQ(KdfaSha256(Seed, "STORAGE", Name, "", Bits), Expected);
    }
}

TEST(Credential, BlobHoldsTheHmacOverTheEncryptedIdentityAndName)
{
    const std::string Seed(32, '\x01');
    const std::string Name = std::string("\x00\x0b", 2) + std::string(32, '\x22');
    const std::string Secret = "0123456789abcdef";
    std::string KeyUsed;
    // The cipher is libcrypto's in the program; here the identity, so the
    // plaintext layout shows.
    const TCredentialBlob Blob = MakeCredentialBlob(Seed, "encrypted-seed", Name, Secret,
        [&](const std::string& Key, const std::string& Plain) {
            // The identity cipher returns the plaintext, so IdObject shows the layout unencrypted.
            KeyUsed = Key;
            return Plain;
        });
    // The symmetric key is the 128-bit derivation under "STORAGE" with the name as context.
    EXPECT_EQ(KeyUsed, KdfaSha256(Seed, "STORAGE", Name, "", 128));
    // The encrypted identity is the secret behind its 2-byte big-endian size, 0x0010 = 16.
    const std::string EncIdentity = std::string("\x00\x10", 2) + Secret;
    // The HMAC key is the 256-bit derivation under "INTEGRITY" with no context, and it covers the
    // encrypted identity followed by the name.
    const std::string Hmac = OpenSslHmac(KdfaSha256(Seed, "INTEGRITY", "", "", 256), EncIdentity + Name);
    // IdObject: a 2-byte size of 0x0020 = 32, the HMAC, then the encrypted identity.
    EXPECT_EQ(Blob.IdObject, std::string("\x00\x20", 2) + Hmac + EncIdentity);
    EXPECT_EQ(Blob.EncryptedSecret, "encrypted-seed");

    const std::string File = MarshalCredentialBlob(Blob);
    EXPECT_EQ(File.substr(0, 8), std::string("\xba\xdc\xc0\xde\x00\x00\x00\x01", 8));
    const TCredentialBlob Read = ParseCredentialBlob(SpanOf(File));
    EXPECT_EQ(Read.IdObject, Blob.IdObject);
    EXPECT_EQ(Read.EncryptedSecret, Blob.EncryptedSecret);
    // Every proper prefix, the empty one included, must be refused rather than read short.
    for (std::size_t Length = 0; Length < File.size(); ++Length)
        EXPECT_THROW(ParseCredentialBlob(SpanOf(File.substr(0, Length))), ECredentialError) << Length;
    // A single trailing byte must be refused as well.
    EXPECT_THROW(ParseCredentialBlob(SpanOf(File + "x")), ECredentialError);

    const auto Same = [](const std::string&, const std::string& Plain) { return Plain; };
    // An empty secret is refused, and so is a 33-byte one, while the 16 bytes above are accepted.
    EXPECT_THROW(MakeCredentialBlob(Seed, "", Name, "", Same), ECredentialError);
    EXPECT_THROW(MakeCredentialBlob(Seed, "", Name, std::string(33, 'x'), Same), ECredentialError);
}

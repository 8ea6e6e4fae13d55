// SPDX-License-Identifier: MIT
#include "Credential.h"

#include "ByteCursor.h"
#include "HmacSha256.h"
#include "Tpm2Marshal.h"

#include <cstdint>

namespace {

// The blob is the magic and version, 4 bytes each, followed by the ID object and the encrypted
// secret, each behind a 2-byte size. ParseCredentialBlob reads the same layout back.
constexpr std::uint32_t BlobMagic = 0xBADCC0DE;
constexpr std::uint32_t BlobVersion = 1;

// A TPM2B of Bytes.
std::string Sized(const std::string& Bytes)
{
    TTpmWriter Writer;
    Writer.Sized(Bytes);
    return Writer.Finish();
}

// Checks the length first, so a short blob throws ECredentialError naming the field rather than
// the cursor's EParseError.
std::uint64_t Big(TByteCursor& Cursor, unsigned Width, const char* Field)
{
    if (!Cursor.Has(Width))
        throw ECredentialError("the credential blob ends inside " + std::string(Field) + " at byte " +
                               std::to_string(Cursor.Offset()));
    return Cursor.BigEndian(Width, Field);
}

// Offset() - 2 points back at the size field just read, so the message names where the field
// starts.
std::string TakeSized(TByteCursor& Cursor, const char* Field)
{
    const std::uint64_t Size = Big(Cursor, 2, Field);
    if (!Cursor.Has(Size))
        throw ECredentialError("the credential blob's " + std::string(Field) + " at byte " +
                               std::to_string(Cursor.Offset() - 2) + " has " + std::to_string(Size) +
                               " bytes, " + std::to_string(Cursor.Left()) + " are left");
    return Cursor.TakeString(Size);
}

}  // namespace

// Each round feeds the counter and the bit count, both as 4 big-endian bytes, with the label, a
// zero byte and both contexts into HMAC-SHA256 keyed with Key; a round gives 32 bytes. Rounds
// repeat until Bits / 8 bytes are there, and the rest is cut off. 128 bits take one round cut to
// 16 bytes; 256 bits take one round kept whole. Bits past a multiple of 8 are dropped.
std::string KdfaSha256(const std::string& Key, const std::string& Label, const std::string& ContextU,
                       const std::string& ContextV, unsigned Bits)
{
    std::string Out;
    const std::size_t Bytes = Bits / 8;
    for (std::uint32_t Counter = 1; Out.size() < Bytes; ++Counter) {
        const std::string Message =
            BigEndianBytes(Counter, 4) + Label + std::string(1, '\0') + ContextU + ContextV + BigEndianBytes(Bits, 4);
        const TSHA256Digest Digest = HmacSha256(Key, Message);
        Out.append(reinterpret_cast<const char*>(Digest.data()), Digest.size());
    }
    Out.resize(Bytes);
    return Out;
}

std::string MarshalCredentialBlob(const TCredentialBlob& Blob)
{
    TTpmWriter Writer;
    Writer.U32(BlobMagic);
    Writer.U32(BlobVersion);
    Writer.Sized(Blob.IdObject);
    Writer.Sized(Blob.EncryptedSecret);
    return Writer.Finish();
}

// Mirrors MarshalCredentialBlob and refuses a wrong magic, another version, a truncated field or
// any trailing bytes.
TCredentialBlob ParseCredentialBlob(std::span<const std::uint8_t> Bytes)
{
    TByteCursor Cursor(Bytes);
    if (Big(Cursor, 4, "its magic") != BlobMagic)
        throw ECredentialError("the file is not a credential blob: it does not begin with badcc0de");
    if (const std::uint64_t Version = Big(Cursor, 4, "its version"); Version != BlobVersion)
        throw ECredentialError("the credential blob has version " + std::to_string(Version) + ", not 1");
    TCredentialBlob Blob;
    Blob.IdObject = TakeSized(Cursor, "ID object");
    Blob.EncryptedSecret = TakeSized(Cursor, "encrypted secret");
    if (!Cursor.AtEnd())
        throw ECredentialError("the credential blob has " + std::to_string(Cursor.Left()) +
                               " bytes after its encrypted secret");
    return Blob;
}

TCredentialBlob MakeCredentialBlob(const std::string& Seed, const std::string& EncryptedSeed,
                                   const std::string& Name, const std::string& Secret,
                                   const TAesCfbEncrypt& Encrypt)
{
    // An empty secret, or one over 32 bytes, is refused before any key is derived.
    if (Secret.empty() || Secret.size() > 32)
        throw ECredentialError("the secret has " + std::to_string(Secret.size()) +
                               " bytes; a credential holds 1 to 32");
    // The TPM decrypts with the EK's symmetric algorithm and checks the
    // HMAC with its name algorithm, both fixed by the default templates.
    const std::string SymmetricKey = KdfaSha256(Seed, "STORAGE", Name, "", 128);
    const std::string HmacKey = KdfaSha256(Seed, "INTEGRITY", "", "", 256);
    // The secret is encrypted with its 2-byte size in front.
    const std::string EncIdentity = Encrypt(SymmetricKey, Sized(Secret));
    // The integrity HMAC covers the encrypted secret followed by Name.
    const TSHA256Digest Integrity = HmacSha256(HmacKey, EncIdentity + Name);
    TCredentialBlob Blob;
    // IdObject is the 32-byte HMAC with its size in front, followed by the encrypted secret
    // without one.
    Blob.IdObject = Sized(std::string(reinterpret_cast<const char*>(Integrity.data()), Integrity.size())) + EncIdentity;
    // EncryptedSeed is passed through as given; Seed itself never goes into the blob.
    Blob.EncryptedSecret = EncryptedSeed;
    return Blob;
}

// SPDX-License-Identifier: MIT
#include "Tpm2PublicKey.h"

#include "Base64.h"
#include "DerSubject.h"
#include "Tpm2Marshal.h"

#include <stdexcept>

namespace {

// Wraps Content in a DER tag and definite length, short form below 0x80 and long form above: 0x7F
// bytes give the length byte 7F, 0x80 gives 81 80, and 300 gives 82 01 2C.
std::string Der(std::uint8_t Tag, const std::string& Content)
{
    std::string Out(1, static_cast<char>(Tag));
    const std::size_t Size = Content.size();
    if (Size < 0x80) {
        Out.push_back(static_cast<char>(Size));
    } else if (Size <= 0xFF) {
        Out.push_back('\x81');
        Out.push_back(static_cast<char>(Size));
    } else {
        // Keys and their wrapping stay far below 64 KiB.
        Out += '\x82' + BigEndianBytes(Size, 2);
    }
    return Out + Content;
}

// A non-negative INTEGER from big-endian bytes: leading zeros dropped, one
// put back where the top bit would make it negative.
std::string Integer(std::string Bytes)
{
    // Drops leading zero bytes so the INTEGER is minimal; bytes that are all zero, or none, become
    // the single byte 00.
    const std::size_t First = Bytes.find_first_not_of('\0');
    Bytes = First == std::string::npos ? std::string(1, '\0') : Bytes.substr(First);
    // Puts a zero back where the top bit is set, so the value still reads as positive: 00 00 80 01
    // becomes 80 01, then 00 80 01, with tag 02 and length 3.
    if (static_cast<std::uint8_t>(Bytes[0]) & 0x80)
        Bytes.insert(Bytes.begin(), '\0');
    return Der(0x02, Bytes);
}

// Whole DER encodings, put as they are inside the AlgorithmIdentifier SEQUENCEs that
// SubjectPublicKeyInfo builds.
const std::string RsaEncryption = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01";
const std::string EcPublicKey = "\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01";
const std::string Prime256 = "\x06\x08\x2A\x86\x48\xCE\x3D\x03\x01\x07";
const std::string Secp384 = "\x06\x05\x2B\x81\x04\x00\x22";

}  // namespace

std::string SubjectPublicKeyInfo(const TTpmPublic& Public)
{
    if (Public.Type == Tpm2::AlgRsa) {
        if (Public.Modulus.empty())
            throw std::invalid_argument("an RSA key without a modulus");
        // A zero exponent is taken as 65537; written as 4 bytes 00 01 00 01, Integer trims it to
        // 01 00 01.
        const std::uint32_t Exponent = Public.Exponent ? Public.Exponent : 65537;
        const std::string Key = Der(0x30, Integer(Public.Modulus) + Integer(BigEndianBytes(Exponent, 4)));
        // The algorithm identifier carries a DER NULL as its parameters, and the BIT STRING starts
        // with a 00 byte for zero unused bits before the RSAPublicKey SEQUENCE.
        return Der(0x30, Der(0x30, RsaEncryption + std::string("\x05\x00", 2)) + Der(0x03, std::string(1, '\0') + Key));
    }
    if (Public.Type == Tpm2::AlgEcc) {
        // Left unset only on the throwing branch, so it is always set when dereferenced below.
        const std::string* Curve;
        if (Public.Curve == Tpm2::EccNistP256)
            Curve = &Prime256;
        else if (Public.Curve == Tpm2::EccNistP384)
            Curve = &Secp384;
        else
            throw std::invalid_argument("an EC key on a curve other than NIST P-256 or P-384");
        const std::size_t Size = EccCoordinateSize(Public.Curve);
        const std::string Point = UncompressedEcPoint(Public.X, Public.Y, Size);
        // The EC form names the curve as the algorithm's parameter and holds the uncompressed
        // point as the BIT STRING, again after a 00 unused-bits byte.
        return Der(0x30, Der(0x30, EcPublicKey + *Curve) + Der(0x03, std::string(1, '\0') + Point));
    }
    throw std::invalid_argument("a key that is neither RSA nor ECC");
}

std::string UncompressedEcPoint(const std::string& X, const std::string& Y, std::size_t Size)
{
    if (X.size() > Size || Y.size() > Size)
        throw std::invalid_argument("an EC coordinate longer than its curve's");
    // Left-pads each coordinate, which may come shorter than its curve's size: with Size 32, a
    // 31-byte X gets one zero in front.
    return '\x04' + std::string(Size - X.size(), '\0') + X + std::string(Size - Y.size(), '\0') + Y;
}

std::string PemText(std::string_view Label, const std::string& Der)
{
    std::string Encoded;
    Base64Encode(Der, Encoded);
    std::string Text = "-----BEGIN " + std::string(Label) + "-----\n";
    // Cuts the Base64 text into lines of 64 characters, the last one shorter: 100 characters give
    // lines of 64 and 36.
    for (std::size_t At = 0; At < Encoded.size(); At += 64)
        Text += Encoded.substr(At, 64) + "\n";
    return Text + "-----END " + std::string(Label) + "-----\n";
}

std::string CertificateDer(const std::string& Bytes)
{
    // Keeps only the leading DER SEQUENCE where one fits; otherwise the bytes come back whole.
    return std::string(LeadingDerSequence(Bytes).value_or(Bytes));
}

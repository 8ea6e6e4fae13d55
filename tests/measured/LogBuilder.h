// SPDX-License-Identifier: MIT
// Small event logs built byte by byte for the tests: the header, events of
// either form, UEFI variable data, signature lists and DER, each field
// little-endian as the firmware writes it.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace LogBuilder {

inline std::string Le(std::uint64_t Value, int Width)
{
    std::string Bytes;
    for (int I = 0; I < Width; ++I)
        Bytes.push_back(I < 8 ? static_cast<char>(Value >> (8 * I)) : '\0');  // wider than 64 bits: zeros
    return Bytes;
}

using TDigests = std::vector<std::pair<std::uint16_t, std::string>>;

// A TCG_PCR_EVENT (the SHA-1 form).
inline std::string Sha1Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Digest, const std::string& Data)
{
    return Le(Pcr, 4) + Le(Type, 4) + Digest + Le(Data.size(), 4) + Data;
}

// The crypto-agile header: its first event, listing the banks.
inline std::string SpecId(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& Banks)
{
    std::string Data("Spec ID Event03\0", 16);
    Data += Le(0, 4) + Le(0, 1) + Le(2, 1) + Le(0, 1) + Le(2, 1) + Le(Banks.size(), 4);
    for (const auto& [Algorithm, Size] : Banks)
        Data += Le(Algorithm, 2) + Le(Size, 2);
    Data += Le(0, 1);
    return Sha1Event(0, 3, std::string(20, '\0'), Data);
}

// A TCG_PCR_EVENT2.
inline std::string AgileEvent(std::uint32_t Pcr, std::uint32_t Type, const TDigests& Digests, const std::string& Data)
{
    std::string Bytes = Le(Pcr, 4) + Le(Type, 4) + Le(Digests.size(), 4);
    for (const auto& [Algorithm, Digest] : Digests)
        Bytes += Le(Algorithm, 2) + Digest;
    return Bytes + Le(Data.size(), 4) + Data;
}

inline std::string Utf16(const std::string& Ascii)
{
    std::string Bytes;
    for (char Character : Ascii)
        Bytes += std::string(1, Character) + '\0';
    return Bytes;
}

// UEFI_VARIABLE_DATA.
inline std::string VariableData(const std::string& Name, const std::string& Data)
{
    return std::string(16, '\x11') + Le(Name.size(), 8) + Le(Data.size(), 8) + Utf16(Name) + Data;
}

// The stored bytes of the vendor GUIDs that policy variables belong to.
inline const std::string GlobalGuid("\x61\xdf\xe4\x8b\xca\x93\xd2\x11\xaa\x0d\x00\xe0\x98\x03\x2b\x8c", 16);
inline const std::string SecurityDatabaseGuid("\xcb\xb2\x19\xd7\x3a\x3d\x96\x45\xa3\xbc\xda\xd0\x0e\x67\x65\x6f", 16);
inline const std::string ShimGuid("\x50\xab\x5d\x60\x46\xe0\x00\x43\xab\xb6\x3d\xd8\x10\xdd\x8b\x23", 16);

// UEFI_VARIABLE_DATA of the given vendor.
inline std::string VariableData(const std::string& Guid, const std::string& Name, const std::string& Data)
{
    return Guid + Le(Name.size(), 8) + Le(Data.size(), 8) + Utf16(Name) + Data;
}

inline const std::string X509Type("\xa1\x59\xc0\xa5\xe4\x94\xa7\x4a\x87\xb5\xab\x15\x5c\x2b\xf0\x72", 16);
inline const std::string Sha256Type("\x26\x16\xc4\xc1\x4c\x50\x92\x40\xac\xa9\x41\xf9\x36\x93\x43\x28", 16);

// One EFI_SIGNATURE_LIST of equal-sized signatures, each with an owner.
inline std::string SignatureList(const std::string& Type, const std::vector<std::string>& Signatures)
{
    const std::size_t Size = Signatures.empty() ? 16 : 16 + Signatures.front().size();
    std::string Body;
    for (const std::string& Signature : Signatures)
        Body += std::string(16, '\x22') + Signature;
    return Type + Le(28 + Body.size(), 4) + Le(0, 4) + Le(Size, 4) + Body;
}

// DER, short and long lengths.
inline std::string Der(std::uint8_t Tag, const std::string& Content)
{
    std::string Bytes(1, static_cast<char>(Tag));
    if (Content.size() < 128) {
        Bytes.push_back(static_cast<char>(Content.size()));
    } else {
        Bytes += '\x82';
        Bytes += static_cast<char>(Content.size() >> 8);
        Bytes += static_cast<char>(Content.size());
    }
    return Bytes + Content;
}

// A certificate with just the fields the subject walk passes, and Subject.
inline std::string Certificate(const std::string& CommonName, const std::string& Organisation)
{
    const std::string Name = Der(0x30, Der(0x31, Der(0x30, Der(0x06, "\x55\x04\x03") + Der(0x0C, CommonName))) +
                                           Der(0x31, Der(0x30, Der(0x06, "\x55\x04\x0A") + Der(0x13, Organisation))));
    const std::string Tbs = Der(0xA0, Der(0x02, "\x02")) + Der(0x02, "\x01") + Der(0x30, Der(0x06, "\x2a\x86")) +
                            Der(0x30, "") + Der(0x30, "") + Name + Der(0x30, std::string(40, 'k'));
    return Der(0x30, Der(0x30, Tbs) + Der(0x30, "") + Der(0x03, std::string(8, 's')));
}

inline std::string ReadSample(const std::string& Name)
{
    std::ifstream File(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

}  // namespace LogBuilder

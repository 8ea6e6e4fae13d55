// SPDX-License-Identifier: MIT
#include "Authenticode.h"

#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"
#include "TpmBanks.h"

#include <algorithm>

namespace {

// Offsets in the PE/COFF headers.
constexpr std::uint64_t DosLfanewOffset = 0x3C;
// The COFF header follows the 4-byte PE signature, and the optional header follows the 20-byte
// COFF header; the offsets below count from the optional header's start.
constexpr std::uint64_t CoffHeaderSize = 20;
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
// CheckSum and SizeOfHeaders sit at the same offsets in PE32 and PE32+; only the data directories
// differ, by 16 bytes.
constexpr std::uint64_t CheckSumOffset = 64;           // in the optional header, both forms
constexpr std::uint64_t SizeOfHeadersOffset = 60;      // likewise
constexpr std::uint64_t Pe32DirectoriesOffset = 96;    // NumberOfRvaAndSizes sits 4 bytes before
constexpr std::uint64_t Pe32PlusDirectoriesOffset = 112;
constexpr std::uint32_t CertificateTableEntry = 4;     // the fifth data directory
constexpr std::uint64_t SectionHeaderSize = 40;

// A reader at fixed offsets of the image, each read checked.
class TImage {
public:
    explicit TImage(std::span<const std::uint8_t> Bytes) : Bytes(Bytes) {}
    std::uint64_t Size() const { return Bytes.size(); }

    // Reads a little-endian integer of Width bytes at file offset At. The bound is tested as Width
    // > size - At so that At + Width cannot wrap. The cursor gets At as its base, so its own
    // errors name file offsets. Only widths 2 and 4 are used here; any width other than 2 or 4
    // reads 8 bytes.
    std::uint64_t Read(std::uint64_t At, unsigned Width, const char* What) const
    {
        if (At > Bytes.size() || Width > Bytes.size() - At)
            throw ENotPeImage(At, std::string(What) + " (" + std::to_string(Width) + " bytes), past the file's end");
        TByteCursor Cursor(Bytes.subspan(static_cast<std::size_t>(At), Width), At);
        return Width == 2 ? Cursor.U16() : Width == 4 ? Cursor.U32() : Cursor.U64();
    }

private:
    std::span<const std::uint8_t> Bytes;
};

}  // namespace

ENotPeImage::ENotPeImage(std::uint64_t Offset, const std::string& Expected)
    : EParseError("not a PE image: " + Expected + " at byte " + std::to_string(Offset), Offset, Expected)
{
}

// Walks from the DOS header to the PE header, then through the COFF and optional headers. Each
// read and each derived bound is checked against the file's size before any range is built from
// it.
std::vector<std::pair<std::uint64_t, std::uint64_t>> AuthenticodeRanges(std::span<const std::uint8_t> Bytes)
{
    const TImage Image(Bytes);
    if (Image.Read(0, 2, "the DOS header's \"MZ\"") != 0x5A4D)
        throw ENotPeImage(0, "the DOS header's \"MZ\"");
    const std::uint64_t Pe = Image.Read(DosLfanewOffset, 4, "the PE header's offset");
    if (Image.Read(Pe, 4, "the PE signature") != 0x00004550)
        throw ENotPeImage(Pe, "the PE signature \"PE\\0\\0\"");
    const std::uint64_t Coff = Pe + 4;
    const std::uint64_t Sections = Image.Read(Coff + 2, 2, "the number of sections");
    const std::uint64_t OptionalSize = Image.Read(Coff + 16, 2, "the optional header's size");
    const std::uint64_t Optional = Coff + CoffHeaderSize;
    const std::uint64_t Magic = Image.Read(Optional, 2, "the optional header's magic");
    if (Magic != Pe32Magic && Magic != Pe32PlusMagic)
        throw ENotPeImage(Optional, "the optional header's magic 0x10B or 0x20B");
    // Worked example, PE32 with the PE header at 0x80: Coff is 0x84, Optional 0x98, CheckSum 0xD8
    // and Directories 0xF8, so the certificate entry lies at 0x118.
    const std::uint64_t Directories = Optional + (Magic == Pe32Magic ? Pe32DirectoriesOffset : Pe32PlusDirectoriesOffset);
    const std::uint64_t DirectoryCount = Image.Read(Directories - 4, 4, "the number of data directories");
    const std::uint64_t CheckSum = Optional + CheckSumOffset;
    const std::uint64_t HeadersEnd = Image.Read(Optional + SizeOfHeadersOffset, 4, "the headers' size");
    const std::uint64_t SectionTable = Optional + OptionalSize;
    // The lower bound keeps HeadersEnd - CheckSum - 4 below from wrapping; the upper bound keeps
    // the header ranges inside the file.
    if (HeadersEnd > Image.Size() || HeadersEnd < CheckSum + 4)
        throw ENotPeImage(Optional + SizeOfHeadersOffset,
                          "a headers' size within the file, not " + std::to_string(HeadersEnd));
    // Each directory is 8 bytes (offset, size), and all of them must fit before the section table,
    // which begins where the optional header ends.
    if (Directories + DirectoryCount * 8 > SectionTable)
        throw ENotPeImage(Directories - 4, "data directories inside the optional header");

    std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges;
    std::uint64_t CertificateStart = 0, CertificateSize = 0;
    // With five or more directories the certificate entry exists and is cut out along with the
    // checksum. In the example, with SizeOfHeaders 0x400, the ranges are {0, 0xD8}, {0xDC, 0x3C}
    // and {0x120, 0x2E0}.
    if (DirectoryCount > CertificateTableEntry) {
        const std::uint64_t Entry = Directories + CertificateTableEntry * 8;
        CertificateStart = Image.Read(Entry, 4, "the certificate table's offset");
        CertificateSize = Image.Read(Entry + 4, 4, "the certificate table's size");
        // A zero size means no certificate table, so its offset goes unchecked. A nonzero table
        // must lie in the file, because its size is subtracted from the tail below.
        if (CertificateSize != 0 && (CertificateStart > Image.Size() || CertificateSize > Image.Size() - CertificateStart))
            throw ENotPeImage(Entry, "a certificate table within the file");
        if (Entry + 8 > HeadersEnd)
            throw ENotPeImage(Entry, "the certificate table's entry inside the headers");
        Ranges = {{0, CheckSum}, {CheckSum + 4, Entry - CheckSum - 4}, {Entry + 8, HeadersEnd - Entry - 8}};
    } else {
        // Without a certificate entry, only the checksum's 4 bytes are left out of the headers.
        Ranges = {{0, CheckSum}, {CheckSum + 4, HeadersEnd - CheckSum - 4}};
    }

    // The sections' raw data, by file offset.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Raw;
    // Each section header is 40 bytes, with the raw size at +16 and the raw file offset at +20; a
    // header past the file's end throws from Image.Read.
    for (std::uint64_t I = 0; I < Sections; ++I) {
        const std::uint64_t Header = SectionTable + I * SectionHeaderSize;
        const std::uint64_t Size = Image.Read(Header + 16, 4, "a section's raw size");
        const std::uint64_t Start = Image.Read(Header + 20, 4, "a section's raw offset");
        // A section with no raw data adds nothing to the digest, and its offset is not checked.
        if (Size == 0)
            continue;
        if (Start > Image.Size() || Size > Image.Size() - Start)
            throw ENotPeImage(Header + 16, "a section's raw data within the file");
        Raw.emplace_back(Start, Size);
    }
    // Sorting the pairs orders sections by file offset, then by size, whatever their order in the
    // section table.
    std::stable_sort(Raw.begin(), Raw.end());
    // Hashed starts at the end of the headers and grows by each section's raw size, giving the
    // offset where the data after the sections is taken to begin.
    std::uint64_t Hashed = HeadersEnd;
    for (const auto& Section : Raw) {
        Ranges.push_back(Section);
        Hashed += Section.second;
    }
    // What follows the sections, less the certificate table at the end.
    if (Image.Size() > Hashed + CertificateSize)
        Ranges.emplace_back(Hashed, Image.Size() - Hashed - CertificateSize);
    return Ranges;
}

// Asks for the ranges once and feeds each range to both contexts in the same loop, so the image is
// walked once for both SHA-1 and SHA-256.
TAuthenticodeDigests AuthenticodeDigests(std::span<const std::uint8_t> Image)
{
    TSHA1Context Sha1;
    TSHA256Context Sha256;
    SHA1Init(Sha1);
    SHA256Init(Sha256);
    for (const auto& [Start, Size] : AuthenticodeRanges(Image)) {
        const std::uint8_t* Piece = Image.data() + Start;
        SHA1Update(Sha1, Piece, static_cast<std::size_t>(Size));
        SHA256Update(Sha256, Piece, static_cast<std::size_t>(Size));
    }
    TSHA1Digest Digest1;
    TSHA256Digest Digest256;
    SHA1Final(Sha1, Digest1);
    SHA256Final(Sha256, Digest256);
    return {std::string(Digest1.begin(), Digest1.end()), std::string(Digest256.begin(), Digest256.end())};
}

namespace {

// Computes one digest over the ranges, with the hash given as its three functions. TContext and
// TDigest are deduced from those functions, so all three must agree on the context type.
template <typename TContext, typename TDigest>
std::string HashRanges(std::span<const std::uint8_t> Image,
                       const std::vector<std::pair<std::uint64_t, std::uint64_t>>& Ranges, void (*Init)(TContext&),
                       void (*Update)(TContext&, const void*, std::size_t), void (*Final)(TContext&, TDigest&))
{
    TContext Context;
    Init(Context);
    for (const auto& [Start, Size] : Ranges)
        Update(Context, Image.data() + Start, static_cast<std::size_t>(Size));
    TDigest Digest;
    Final(Context, Digest);
    return std::string(Digest.begin(), Digest.end());
}

}  // namespace

// The ranges are computed before any algorithm is looked at, so a file that is not a PE image
// throws even when Algorithms is empty or names nothing computed here. Each algorithm costs its
// own pass over the ranges, and a repeated algorithm yields a repeated entry.
std::vector<std::pair<std::uint16_t, std::string>> AuthenticodeDigestsIn(std::span<const std::uint8_t> Image,
                                                                         std::span<const std::uint16_t> Algorithms)
{
    const auto Ranges = AuthenticodeRanges(Image);
    std::vector<std::pair<std::uint16_t, std::string>> Digests;
    for (std::uint16_t Algorithm : Algorithms) {
        switch (Algorithm) {
        case TpmAlgorithm::Sha1:
            Digests.emplace_back(Algorithm, HashRanges(Image, Ranges, SHA1Init, SHA1Update, SHA1Final));
            break;
        case TpmAlgorithm::Sha256:
            Digests.emplace_back(Algorithm, HashRanges(Image, Ranges, SHA256Init, SHA256Update, SHA256Final));
            break;
        case TpmAlgorithm::Sha384:
            // SHA-384 is SHA-512 with other initial values and a shorter output, so it takes
            // SHA512Update with its own Init and Final.
            Digests.emplace_back(Algorithm, HashRanges(Image, Ranges, SHA384Init, SHA512Update, SHA384Final));
            break;
        case TpmAlgorithm::Sha512:
            Digests.emplace_back(Algorithm, HashRanges(Image, Ranges, SHA512Init, SHA512Update, SHA512Final));
            break;
        default:
            break;
        }
    }
    return Digests;
}

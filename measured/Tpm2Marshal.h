// SPDX-License-Identifier: MIT
// The TPM 2.0 wire form: big-endian integers, size-prefixed buffers and PCR
// selections, as commands are written and responses read, and as the
// structures a TPM signs (a quote's parts) are read again elsewhere. The
// writer builds a command or a bare structure and fills in sizes last; the
// reader walks one response or structure through one TByteCursor and throws,
// with the offset of the fault, on the first size, tag or count that does
// not fit: ETpmResponseError for a response, ETpmStructureError for a
// structure. A response code other than success is ETpmError, whose message
// names the code and says what it means.
#pragma once

#include "ByteCursor.h"

#include <cstdint>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A response that is not what the command's response must be: short, too
// long, a wrong tag, a size that claims more than is there. The cursor's
// error, worded for the command (Expected: "a TPM2B_PUBLIC of at most 10 bytes").
class ETpmResponseError : public EParseError {
public:
    ETpmResponseError(std::string_view Command, std::uint64_t Offset, const std::string& Expected);
};

// Bytes handed over from outside (a quote's TPMS_ATTEST, TPMT_SIGNATURE or
// TPM2B_PUBLIC) that are not the structure they should be: "the TPMS_ATTEST
// at byte 6: ends inside the qualified signer (34 bytes needed, 2 left)".
class ETpmStructureError : public std::runtime_error {
public:
    ETpmStructureError(std::string_view Structure, std::uint64_t Offset, const std::string& Problem);
    std::uint64_t Offset;
};

// The TPM answered a command with a response code other than success.
class ETpmError : public std::runtime_error {
public:
    ETpmError(std::string_view Command, std::uint32_t Code);
    std::uint32_t Code;
    // The code without its handle, session or parameter number: the value
    // of the TPM_RC_... name (0x18B and 0x28B both give 0x08B, TPM_RC_HANDLE).
    std::uint32_t BaseCode() const;
};

// "TPM_RC_HANDLE (0x0000018B, handle 1): the handle is not a loaded object
// or defined NV index". Format 0 and format 1 codes, warnings, and the codes
// a TPM 1.2 or a vendor gives, each told apart.
std::string DescribeTpmResponseCode(std::uint32_t Code);

// The TPM_RC_... name of a code's base, or empty for one this code does not name.
std::string TpmResponseCodeName(std::uint32_t Code);

// Value as Width big-endian bytes (its low Width bytes), as the TPM marshals
// every integer.
std::string BigEndianBytes(std::uint64_t Value, unsigned Width);

// A command being written; Finish gives its bytes with the header's size
// filled in. Made without a tag and code, it writes a bare structure (a
// template, a PCR selection, a credential blob) and Finish gives it as it is.
class TTpmWriter {
public:
    TTpmWriter() = default;
    TTpmWriter(std::uint16_t Tag, std::uint32_t CommandCode);
    void U8(std::uint8_t Value);
    void U16(std::uint16_t Value);
    void U32(std::uint32_t Value);
    void U64(std::uint64_t Value);
    void Bytes(std::string_view Value);
    // A TPM2B: a 16-bit size, then the bytes. Throws std::length_error for
    // more than 65535 bytes.
    void Sized(std::string_view Value);
    // A place for a 16- or 32-bit size that Close fills with the number of
    // bytes written after it.
    std::size_t OpenSize16();
    void CloseSize16(std::size_t Mark);
    std::size_t OpenSize32();
    void CloseSize32(std::size_t Mark);
    std::string Finish();

private:
    std::string Buffer;
    bool Command = false;
};

// Where the bytes a reader walks come from, which decides how its faults
// are worded and thrown: a TPM's response to a command (ETpmResponseError,
// "expected ..."), or a structure handed over from outside
// (ETpmStructureError, which says what is wrong).
enum class TTpmSource { Response, Structure };

// Big-endian reads over a TByteCursor, each checked first: a read past the
// end throws the source's error naming What. Name is the command a response
// answers ("TPM2_Quote") or the structure ("the TPMS_ATTEST").
class TTpmReader {
public:
    TTpmReader(std::string_view Name, std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset = 0,
               TTpmSource Source = TTpmSource::Response);

    std::uint8_t U8(std::string_view What);
    std::uint16_t U16(std::string_view What);
    std::uint32_t U32(std::string_view What);
    std::uint64_t U64(std::string_view What);
    std::string Bytes(std::uint64_t Count, std::string_view What);
    // A TPM2B whose size is at most Max: its bytes.
    std::string Sized(std::string_view What, std::uint16_t Max = 0xFFFF);
    // A TPM2B holding a structure: a reader over exactly its bytes, which
    // this one skips; the caller checks that the inner reader ends where it should.
    TTpmReader SizedReader(std::string_view What);
    // A reader over the next Count bytes, which this one skips.
    TTpmReader Sub(std::uint64_t Count, std::string_view What);
    // A count of list entries, each of at least EntrySize bytes, checked
    // against both Max and the bytes left.
    std::uint32_t Count(std::string_view What, std::uint32_t Max, std::uint32_t EntrySize);

    std::uint64_t Offset() const { return Cursor.Offset(); }
    std::size_t Left() const { return Cursor.Left(); }
    bool AtEnd() const { return Cursor.AtEnd(); }
    std::span<const std::uint8_t> Rest() const { return Cursor.Rest(); }
    // Throws unless every byte has been read.
    void ExpectEnd(std::string_view What) const;
    // A fault here, or at At: for a response, what was expected there; for
    // a structure, what is wrong.
    [[noreturn]] void Fail(const std::string& Expected) const;
    [[noreturn]] void FailAt(std::uint64_t At, const std::string& Expected) const;
    const std::string& CommandName() const { return Name; }
    TTpmSource Source() const { return From; }

private:
    std::uint64_t Big(unsigned Width, std::string_view What);
    [[noreturn]] void Short(std::string_view What, std::uint64_t Count, bool Number) const;
    std::string Name;
    TByteCursor Cursor;
    TTpmSource From;
};

// One bank of a TPML_PCR_SELECTION.
struct TPcrBankSelection {
    std::uint16_t Hash = 0;
    std::set<unsigned> Pcrs;
    bool operator==(const TPcrBankSelection&) const = default;
};
using TPcrSelection = std::vector<TPcrBankSelection>;

// The most banks a TPML_PCR_SELECTION holds (one per hash a TPM can have),
// and the longest bitmap a TPM gives (256 PCRs).
constexpr std::uint32_t MaxPcrBanks = 16;
constexpr std::uint8_t MaxPcrSelect = 32;

// A TPML_PCR_SELECTION: the count, then per bank its algorithm and a bitmap
// of at least 3 bytes (the PC Client's 24 PCRs), longer where a PCR past 23
// is selected. Throws std::invalid_argument for a PCR past 255, which no TPM
// has.
void WritePcrSelection(TTpmWriter& Writer, const TPcrSelection& Selection);
// A TPML_PCR_SELECTION of at most MaxPcrBanks banks whose bitmaps are at
// most MaxSelect bytes long.
TPcrSelection ReadPcrSelection(TTpmReader& Reader, std::uint8_t MaxSelect);


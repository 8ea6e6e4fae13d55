// SPDX-License-Identifier: MIT
// The TPM 2.0 wire form: big-endian integers and size-prefixed buffers, as
// commands are written and responses read. The writer builds a command and
// fills in its size last; the reader walks one response through one
// TByteCursor and throws ETpmResponseError, with the offset of the fault and
// what was expected there, on the first size, tag or count that does not
// fit. A response code other than success is ETpmError, whose message
// names the code and says what it means.
#pragma once

#include "ByteCursor.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// A response that is not what the command's response must be: short, too
// long, a wrong tag, a size that claims more than is there. The cursor's
// error, worded for the command (Expected: "a TPM2B_PUBLIC of at most 10 bytes").
class ETpmResponseError : public EParseError {
public:
    ETpmResponseError(std::string_view Command, std::uint64_t Offset, const std::string& Expected);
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

// A command being written; Finish gives its bytes with the header's size
// filled in.
class TTpmWriter {
public:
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
};

// Big-endian reads over a TByteCursor, each checked first: a read past the
// end throws ETpmResponseError naming What.
class TTpmReader {
public:
    TTpmReader(std::string_view Command, std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset = 0);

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
    [[noreturn]] void Fail(const std::string& Expected) const;
    const std::string& CommandName() const { return Command; }

private:
    std::uint64_t Big(unsigned Width, std::string_view What);
    std::string Command;
    TByteCursor Cursor;
};

std::span<const std::uint8_t> AsBytes(std::string_view Bytes);

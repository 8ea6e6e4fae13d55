// SPDX-License-Identifier: MIT
// A read position in a span of bytes, for parsers of outside data. Every
// read checks first that its bytes are there; a read that would run past
// the span reads nothing and throws EParseError, carrying the offset of the
// read and what was expected there ("a digest count of 4 bytes, but only 1
// are left"). Nothing outside this class does arithmetic on positions, and
// no read is clamped to what is left.
//
// Each read takes What, a short noun phrase for the message ("a PCR
// index"); it is only turned into text when the read fails, so a literal
// costs nothing on the good path. Left out, the message says "a field".
//
//     TByteCursor Cursor(Bytes);
//     const std::uint64_t Start = Cursor.Offset();
//     const std::uint32_t Pcr = Cursor.U32("a PCR index");
//     TByteCursor Data = Cursor.Sub(Cursor.U32("an event size"), "the event's data");
//     if (Pcr > 23)
//         Cursor.FailAt(Start, "a PCR of at most 23, but the event names " + std::to_string(Pcr));
//
// Offsets count from the start of the outermost span: a cursor made by Sub
// goes on counting from where its bytes lie in the parent, and a cursor over
// bytes copied out of a larger input can be given its BaseOffset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Bytes that do not have the layout a parser expects. Offset is where the
// fault was found; Expected says what should have been there, and why not.
class EParseError : public std::runtime_error {
public:
    EParseError(std::uint64_t Offset, const std::string& Expected)
        : EParseError("offset " + std::to_string(Offset) + ": expected " + Expected, Offset, Expected)
    {
    }
    std::uint64_t Offset;
    std::string Expected;

protected:
    // For a derived error that words its message itself.
    EParseError(const std::string& Message, std::uint64_t Offset, const std::string& Expected)
        : std::runtime_error(Message), Offset(Offset), Expected(Expected)
    {
    }
};

// The same bytes seen as a byte span or as text (a string holds bytes
// everywhere in this program); both must outlive the view.
inline std::span<const std::uint8_t> AsBytes(std::string_view Text)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}
inline std::string_view AsText(std::span<const std::uint8_t> Bytes)
{
    return std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// The sizes of the fixed-width fields a cursor reads.
namespace FieldSize {
constexpr std::size_t U8 = 1;
constexpr std::size_t U16 = 2;
constexpr std::size_t U32 = 4;
constexpr std::size_t U64 = 8;
constexpr std::size_t Guid = 16;
}  // namespace FieldSize

class TByteCursor {
public:
    // What a read names when its caller names nothing.
    static constexpr std::string_view UnnamedField = "a field";

    explicit TByteCursor(std::span<const std::uint8_t> Bytes, std::uint64_t BaseOffset = 0)
        : Bytes(Bytes), BaseOffset(BaseOffset)
    {
    }
    // Over the bytes of a string (event data, a variable's name), which
    // must outlive the cursor.
    static TByteCursor Over(std::string_view Text, std::uint64_t BaseOffset = 0)
    {
        return TByteCursor(AsBytes(Text), BaseOffset);
    }

    std::size_t Left() const { return Bytes.size() - Position; }
    bool AtEnd() const { return Position == Bytes.size(); }
    bool Has(std::uint64_t Count) const { return Count <= Left(); }
    // The offset of the next byte.
    std::uint64_t Offset() const { return BaseOffset + Position; }

    // Little-endian integers, as the firmware writes them.
    std::uint8_t U8(std::string_view What = UnnamedField) { return Take(FieldSize::U8, What)[0]; }
    std::uint16_t U16(std::string_view What = UnnamedField) { return static_cast<std::uint16_t>(Little(FieldSize::U16, What)); }
    std::uint32_t U32(std::string_view What = UnnamedField) { return static_cast<std::uint32_t>(Little(FieldSize::U32, What)); }
    std::uint64_t U64(std::string_view What = UnnamedField) { return Little(FieldSize::U64, What); }
    // A big-endian unsigned number of Width bytes (1 to 8), as DER writes
    // its lengths.
    std::uint64_t BigEndian(std::size_t Width, std::string_view What)
    {
        if (Width == 0 || Width > FieldSize::U64)
            Fail(std::string(What) + " of 1 to 8 bytes, but it has " + std::to_string(Width));
        std::uint64_t Value = 0;
        for (std::uint8_t Byte : Take(Width, What))
            Value = (Value << 8) | Byte;
        return Value;
    }

    // The next Count bytes, all of them, or EParseError.
    std::span<const std::uint8_t> Take(std::uint64_t Count, std::string_view What = UnnamedField)
    {
        Need(Count, What);
        const std::span<const std::uint8_t> Piece = Bytes.subspan(Position, static_cast<std::size_t>(Count));
        Position += static_cast<std::size_t>(Count);
        return Piece;
    }
    std::string_view TakeView(std::uint64_t Count, std::string_view What = UnnamedField)
    {
        return AsText(Take(Count, What));
    }
    std::string TakeString(std::uint64_t Count, std::string_view What = UnnamedField) { return std::string(TakeView(Count, What)); }
    void Skip(std::uint64_t Count, std::string_view What = UnnamedField) { Take(Count, What); }
    // A cursor over the next Count bytes, which this one skips.
    TByteCursor Sub(std::uint64_t Count, std::string_view What = UnnamedField)
    {
        const std::uint64_t Start = Offset();
        return TByteCursor(Take(Count, What), Start);
    }
    // Everything left, which this cursor then has read.
    std::span<const std::uint8_t> TakeRest() { return Take(Left(), {}); }
    // Everything left, read or not.
    std::span<const std::uint8_t> Rest() const { return Bytes.subspan(Position); }
    std::string_view RestView() const { return AsText(Rest()); }

    // Refuses Count items of at least EachSize bytes (at least 1) unless
    // that many fit in what is left: a count is checked before anything is
    // reserved for it. At is where the count was read.
    void NeedCount(std::uint64_t Count, std::uint64_t EachSize, std::uint64_t At, std::string_view What) const
    {
        const std::uint64_t Each = EachSize == 0 ? 1 : EachSize;
        if (Count > Left() / Each)
            FailAt(At, "at most " + std::to_string(Left() / Each) + " " + std::string(What) +
                           " in the bytes left, but it claims " + std::to_string(Count));
    }
    // Refuses bytes after the end of a structure that must fill its span.
    void NeedEnd(std::string_view What) const
    {
        if (!AtEnd())
            Fail("nothing after " + std::string(What) + ", but " + std::to_string(Left()) + " bytes follow");
    }

    [[noreturn]] void Fail(const std::string& Expected) const { throw EParseError(Offset(), Expected); }
    [[noreturn]] void FailAt(std::uint64_t At, const std::string& Expected) const { throw EParseError(At, Expected); }

private:
    void Need(std::uint64_t Count, std::string_view What) const
    {
        if (!Has(Count))
            Fail(std::string(What) + " of " + std::to_string(Count) + " bytes, but only " + std::to_string(Left()) +
                 " are left");
    }
    std::uint64_t Little(std::size_t Width, std::string_view What)
    {
        const std::span<const std::uint8_t> Piece = Take(Width, What);
        std::uint64_t Value = 0;
        for (std::size_t I = Piece.size(); I-- > 0;)
            Value = (Value << 8) | Piece[I];
        return Value;
    }

    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
    std::uint64_t BaseOffset;
};

// SPDX-License-Identifier: MIT
#include "DerSubject.h"

#include "ByteCursor.h"
#include "UefiText.h"

#include <cstdint>

namespace {

// DER: one tag and length, the content's span; definite lengths up to 4
// length bytes only. Throws EParseError where the bytes do not hold it.
struct TDerItem {
    std::uint8_t Tag = 0;
    TByteCursor Content{{}};
};

// Reads one tag and length and returns a sub-cursor over exactly the content, leaving Cursor just
// past it, so nested items are walked by reading from Content. In the long form, 0x82 0x01 0x0A
// gives Count 2 and Length 0x010A = 266. A 0x80 length byte (indefinite) or more than 4 length
// bytes is refused. An ExpectedTag of -1 accepts any tag.
TDerItem ReadDer(TByteCursor& Cursor, int ExpectedTag = -1)
{
    TDerItem Item;
    Item.Tag = Cursor.U8("a DER tag");
    if (ExpectedTag >= 0 && Item.Tag != ExpectedTag)
        throw EParseError(Cursor.Offset() - 1, "the DER tag " + std::to_string(ExpectedTag));
    std::uint64_t Length = Cursor.U8("a DER length");
    if (Length & 0x80) {
        const unsigned Count = Length & 0x7F;
        if (Count == 0 || Count > 4)
            throw EParseError(Cursor.Offset() - 1, "a definite DER length of 1 to 4 bytes");
        Length = Cursor.BigEndian(Count, "a DER length");
    }
    Item.Content = Cursor.Sub(Length, "a DER item's content");
    return Item;
}

// Only the string types below give text. Any other tag gives an empty string, which leaves the
// caller's name unset, so a later attribute of that kind can still fill it.
std::string DerStringText(const TDerItem& Value)
{
    const std::string_view Bytes = AsText(Value.Content.Rest());
    switch (Value.Tag) {
    case 0x0C:  // UTF8String
    case 0x13:  // PrintableString
    case 0x16:  // IA5String
    case 0x14:  // T61String, Latin-1 in practice but ASCII in certificates
        return std::string(Bytes);
    case 0x1E:  // BMPString
        return Utf16BeToUtf8(Bytes);
    default:
        return {};
    }
}

}  // namespace

std::string CertificateSubject(std::string_view Der)
{
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version
    // OPTIONAL, serialNumber, signature, issuer, validity, subject, ... } }
    constexpr int Sequence = 0x30, Set = 0x31, Oid = 0x06, Version = 0xA0;
    std::string CommonName, Organisation;
    try {
        TByteCursor Cursor(AsBytes(Der));
        TDerItem Certificate = ReadDer(Cursor, Sequence);
        TDerItem Tbs = ReadDer(Certificate.Content, Sequence);
        TByteCursor& Fields = Tbs.Content;
        // The first field is either the [0] version or, in a certificate without one, already the
        // serial number; only in the first case must the serial still be read.
        if (ReadDer(Fields).Tag == Version)  // then the serial number
            ReadDer(Fields);
        for (int Skip = 0; Skip < 3; ++Skip)  // signature, issuer, validity
            ReadDer(Fields, Sequence);
        TDerItem Subject = ReadDer(Fields, Sequence);
        // The subject is a sequence of sets, each holding one or more attribute pairs. Every pair
        // is read, and the first common name and the first organisation found are kept.
        while (!Subject.Content.AtEnd()) {
            TDerItem Names = ReadDer(Subject.Content, Set);
            while (!Names.Content.AtEnd()) {
                TDerItem Attribute = ReadDer(Names.Content, Sequence);
                const TDerItem Id = ReadDer(Attribute.Content, Oid);
                const TDerItem Value = ReadDer(Attribute.Content);
                const std::string_view Bytes = AsText(Id.Content.Rest());
                if (Bytes == std::string_view("\x55\x04\x03", 3) && CommonName.empty())
                    CommonName = DerStringText(Value);
                else if (Bytes == std::string_view("\x55\x04\x0A", 3) && Organisation.empty())
                    Organisation = DerStringText(Value);
            }
        }
    } catch (const EParseError&) {
        // A malformed item anywhere gives an empty result, never a partial name.
        return {};
    }
    std::string Text;
    if (!CommonName.empty())
        Text = "CN=" + CommonName;
    if (!Organisation.empty())
        Text += (Text.empty() ? "O=" : ", O=") + Organisation;
    return Text;
}

std::optional<std::string_view> LeadingDerSequence(std::string_view Der)
{
    try {
        TByteCursor Cursor(AsBytes(Der));
        ReadDer(Cursor, 0x30);
        // After one item the offset is its whole length: for 30 82 01 0A with 266 content bytes,
        // 270. Bytes after it are left out.
        return Der.substr(0, static_cast<std::size_t>(Cursor.Offset()));
    } catch (const EParseError&) {
        return std::nullopt;
    }
}

// SPDX-License-Identifier: MIT
#include "DerSubject.h"

#include "ByteCursor.h"
#include "UefiText.h"

#include <cstdint>

namespace {

// DER: one tag and length, the content's span; definite lengths up to 4
// length bytes only.
struct TDerItem {
    std::uint8_t Tag = 0;
    TByteCursor Content{{}};
};

bool ReadDer(TByteCursor& Cursor, TDerItem& Item)
{
    if (!Cursor.Has(2))
        return false;
    Item.Tag = Cursor.U8();
    std::uint64_t Length = Cursor.U8();
    if (Length & 0x80) {
        const unsigned Count = Length & 0x7F;
        if (Count == 0 || Count > 4 || !Cursor.Has(Count))
            return false;
        Length = 0;
        for (unsigned I = 0; I < Count; ++I)
            Length = (Length << 8) | Cursor.U8();
    }
    if (!Cursor.Has(Length))
        return false;
    Item.Content = Cursor.Sub(Length);
    return true;
}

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
    TByteCursor Cursor(AsBytes(Der));
    TDerItem Certificate, Tbs, Item;
    if (!ReadDer(Cursor, Certificate) || Certificate.Tag != 0x30 || !ReadDer(Certificate.Content, Tbs) ||
        Tbs.Tag != 0x30)
        return {};
    TByteCursor& Fields = Tbs.Content;
    if (!ReadDer(Fields, Item))
        return {};
    if (Item.Tag == 0xA0 && !ReadDer(Fields, Item))  // the version; then the serial number
        return {};
    for (int Skip = 0; Skip < 3; ++Skip)  // signature, issuer, validity
        if (!ReadDer(Fields, Item) || Item.Tag != 0x30)
            return {};
    TDerItem Subject;
    if (!ReadDer(Fields, Subject) || Subject.Tag != 0x30)
        return {};
    std::string CommonName, Organisation;
    TDerItem Set, Attribute, Oid, Value;
    while (ReadDer(Subject.Content, Set)) {
        if (Set.Tag != 0x31)
            return {};
        while (ReadDer(Set.Content, Attribute)) {
            if (Attribute.Tag != 0x30 || !ReadDer(Attribute.Content, Oid) || Oid.Tag != 0x06 ||
                !ReadDer(Attribute.Content, Value))
                return {};
            const std::string_view Id = AsText(Oid.Content.Rest());
            if (Id == std::string_view("\x55\x04\x03", 3) && CommonName.empty())
                CommonName = DerStringText(Value);
            else if (Id == std::string_view("\x55\x04\x0A", 3) && Organisation.empty())
                Organisation = DerStringText(Value);
        }
    }
    std::string Text;
    if (!CommonName.empty())
        Text = "CN=" + CommonName;
    if (!Organisation.empty())
        Text += (Text.empty() ? "O=" : ", O=") + Organisation;
    return Text;
}

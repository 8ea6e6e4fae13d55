/*
 * Converts between code page 1252 bytes and Qt's UTF-16 one unit at a time, through the lookups of
 * Text.h, so decoding never changes the length.
 */
#include "Windows1252.h"

#include "Text.h"

QString DecodeWindows1252(std::string_view Bytes)
{
    // Each byte yields exactly one QChar, so the string is sized up front and filled without
    // initialising it first.
    QString Text(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
    QChar* Out = Text.data();
    for (const char Byte : Bytes)
        *Out++ = QChar(CodePage1252Character(static_cast<std::uint8_t>(Byte)));
    return Text;
}

std::string EncodeWindows1252(QStringView Text)
{
    std::string Bytes;
    // An upper bound, since a surrogate pair shrinks to one '?'.
    Bytes.reserve(static_cast<std::size_t>(Text.size()));
    for (qsizetype I = 0; I < Text.size(); ++I) {
        // A negative result marks a unit the code page cannot hold.
        const int Byte = CodePage1252Byte(Text[I].unicode());
        if (Byte >= 0) {
            Bytes += static_cast<char>(Byte);
            continue;
        }
        // A character outside the Basic Multilingual Plane is one '?', not two.
        if (Text[I].isHighSurrogate() && I + 1 < Text.size() && Text[I + 1].isLowSurrogate())
            ++I;
        Bytes += '?';
    }
    return Bytes;
}

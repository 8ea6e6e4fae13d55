/*
 * Converts between Windows-1252 bytes and Qt's UTF-16 text. Bytes below 0x80 and from 0xA0 up keep
 * their value as the code point, as in Latin-1; only 0x80..0x9F go through HighTable. The five
 * undefined slots hold the control character of the same value, so every byte survives decoding
 * and encoding again unchanged.
 */
#include "Windows1252.h"

#include <algorithm>
#include <iterator>

namespace {

// 0x80..0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined in the code page.
constexpr char16_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

}  // namespace

QString DecodeWindows1252(std::string_view Bytes)
{
    // Each byte becomes exactly one UTF-16 unit, so the string is sized once and the loop writes
    // every unit of it.
    QString Text(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
    QChar* Out = Text.data();
    // For example, 0x80 becomes U+20AC through the table, and 0xE9 stays U+00E9.
    for (const char Byte : Bytes) {
        const auto Value = static_cast<unsigned char>(Byte);
        *Out++ = (Value >= 0x80 && Value < 0xA0) ? QChar(HighTable[Value - 0x80]) : QChar(char16_t{Value});
    }
    return Text;
}

std::string EncodeWindows1252(QStringView Text)
{
    std::string Bytes;
    // A unit gives at most one byte, and a surrogate pair gives one '?', so Text.size() is an
    // upper bound.
    Bytes.reserve(static_cast<std::size_t>(Text.size()));
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const char16_t Unit = Text[I].unicode();
        if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) {
            Bytes += static_cast<char>(Unit);
            continue;
        }
        // For example, U+2019 stands at index 0x12, which gives the byte 0x92.
        const auto Found = std::find(std::begin(HighTable), std::end(HighTable), Unit);
        if (Found != std::end(HighTable)) {
            Bytes += static_cast<char>(0x80 + (Found - std::begin(HighTable)));
            continue;
        }
        // A character outside the Basic Multilingual Plane is one '?', not two.
        if (Text[I].isHighSurrogate() && I + 1 < Text.size() && Text[I + 1].isLowSurrogate())
            ++I;
        // Any other unit, including a lone surrogate, becomes one '?'.
        Bytes += '?';
    }
    return Bytes;
}

// SPDX-License-Identifier: MIT
#include "forms/qt/Window.h"

#include "Text.h"
#include "Windows1252.h"

QString MemoTextToQt(std::string_view Bytes)
{
    return DecodeWindows1252(NormaliseLineBreaks(Bytes, "\n"));
}

std::string MemoTextFromQt(QString Text)
{
    // The document separates paragraphs with U+2029; its plain-text export
    // would also turn no-break spaces (byte 0xA0) into spaces, so the raw
    // text is taken and only the separators are replaced.
    Text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return NormaliseLineBreaks(EncodeWindows1252(Text), "\r\n");
}

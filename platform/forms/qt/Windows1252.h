// Text as the window layer hands it over (bytes in Windows code page 1252)
// and as Qt holds it (UTF-16).
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Every byte maps to one character: 0x80-0x9F by the code page's table, the
// five bytes it leaves undefined to the C1 controls of the same value (so
// they survive a round trip), all others to the Latin-1 character of the
// same value.
QString DecodeWindows1252(std::string_view Bytes);

// The inverse; a character the code page cannot hold becomes '?', as the
// Windows conversion without best fit does.
std::string EncodeWindows1252(QStringView Text);

// SPDX-License-Identifier: MIT
#include "Win32Text.h"

#include "Win32Error.h"

namespace {

// Converting text never fails for valid input; invalid sequences become
// U+FFFD, so a failure here is only an absurd length.
std::wstring ToWide(UINT CodePage, std::string_view Text)
{
    // An empty input returns at once, because MultiByteToWideChar treats a zero length as an
    // invalid parameter.
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    // The first call, with no buffer, returns the number of UTF-16 units needed. The second call
    // fills a string of exactly that size, and a result of zero or below gives an empty string,
    // not an error.
    const int Length = MultiByteToWideChar(CodePage, 0, Text.data(), Size, nullptr, 0);
    std::wstring Wide(static_cast<std::size_t>(Length > 0 ? Length : 0), L'\0');
    if (Length > 0)
        MultiByteToWideChar(CodePage, 0, Text.data(), Size, Wide.data(), Length);
    return Wide;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view Text)
{
    return ToWide(CP_UTF8, Text);
}

std::string WideToUtf8(std::wstring_view Text)
{
    if (Text.empty())
        return {};
    const int Size = static_cast<int>(Text.size());
    // For CP_UTF8 the default-character arguments must be null, so they are passed as nullptr.
    const int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    std::string Utf8(static_cast<std::size_t>(Length > 0 ? Length : 0), '\0');
    if (Length > 0)
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Utf8.data(), Length, nullptr, nullptr);
    return Utf8;
}

std::string AnsiToUtf8(std::string_view Text)
{
    // There is no direct ANSI-to-UTF-8 call, so the text passes through UTF-16.
    return WideToUtf8(ToWide(CP_ACP, Text));
}

std::string Win32ErrorText(DWORD Code)
{
    // FormatMessageA gives its text in the ANSI code page, so it is converted before it joins
    // UTF-8 text.
    return AnsiToUtf8(SystemErrorText(Code));
}

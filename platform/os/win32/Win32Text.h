// SPDX-License-Identifier: MIT
// Text conversions at the Windows API boundary: the program works in UTF-8,
// Windows in UTF-16 (and the ANSI code page for older interfaces).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view Text);
std::string WideToUtf8(std::wstring_view Text);

// Text in the ANSI code page (CP_ACP) as UTF-8.
std::string AnsiToUtf8(std::string_view Text);

// SystemErrorText (Win32Error.h) as UTF-8: "Access is denied (error 5)".
std::string Win32ErrorText(DWORD Code);

// SPDX-License-Identifier: MIT
#include "Console.h"

#include "Win32Text.h"

#include <stdexcept>

namespace {

// A console takes text as UTF-16 through WriteConsoleW, whatever its code
// page; anything else (a pipe, a file) gets the UTF-8 bytes.
bool WriteAll(DWORD Which, std::string_view Text, DWORD& Error)
{
    const HANDLE Handle = GetStdHandle(Which);
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE) {
        Error = Handle == nullptr ? ERROR_INVALID_HANDLE : GetLastError();
        return false;
    }

    DWORD Mode;
    if (GetConsoleMode(Handle, &Mode)) {
        const std::wstring Wide = Utf8ToWide(Text);
        std::wstring_view Rest = Wide;
        while (!Rest.empty()) {
            // Older consoles limit one write to a small buffer; never split
            // a surrogate pair between two writes.
            std::size_t Chunk = Rest.size() < 4096 ? Rest.size() : 4096;
            if (Chunk < Rest.size() && Rest[Chunk - 1] >= 0xD800 && Rest[Chunk - 1] < 0xDC00)
                --Chunk;
            DWORD Written = 0;
            if (!WriteConsoleW(Handle, Rest.data(), static_cast<DWORD>(Chunk), &Written, nullptr) || Written == 0) {
                Error = GetLastError();
                return false;
            }
            Rest.remove_prefix(Written);
        }
        return true;
    }

    while (!Text.empty()) {
        DWORD Written = 0;
        if (!WriteFile(Handle, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) || Written == 0) {
            Error = GetLastError();
            return false;
        }
        Text.remove_prefix(Written);
    }
    return true;
}

}  // namespace

std::string WithPlatformLineEnds(std::string Text)
{
    std::string Windows;
    Windows.reserve(Text.size() + Text.size() / 32);
    for (char Character : Text) {
        if (Character == '\n')
            Windows.push_back('\r');
        Windows.push_back(Character);
    }
    return Windows;
}

void WriteStandardOutput(std::string_view Text)
{
    DWORD Error = 0;
    if (!WriteAll(STD_OUTPUT_HANDLE, Text, Error))
        throw std::runtime_error("cannot write to standard output: " + Win32ErrorText(Error));
}

void WriteStandardError(std::string_view Text) noexcept
{
    try {
        DWORD Ignored = 0;
        WriteAll(STD_ERROR_HANDLE, Text, Ignored);
    } catch (...) {
        // Out of memory while converting: nothing left to tell anyone.
    }
}

std::string SystemTextToUtf8(std::string_view Text)
{
    return AnsiToUtf8(Text);
}

bool StandardErrorIsJournal()
{
    return false;
}

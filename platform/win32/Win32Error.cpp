/*
 * Builds error texts from FormatMessageA in the ANSI code page, followed by the numeric code.
 * EWin32Error prefixes them with What, and ThrowLastError feeds GetLastError into it.
 */
#include "Win32Error.h"

EWin32Error::EWin32Error(const std::string& What, DWORD Code)
    : std::runtime_error(What + ": " + SystemErrorText(Code)), ErrorCode(Code)
{
}

std::string SystemErrorText(DWORD Code)
{
    const std::string Number = "(error " + std::to_string(Code) + ")";
    // A fixed buffer: FORMAT_MESSAGE_ALLOCATE_BUFFER would need LocalFree,
    // and no system message comes near this length.
    char Text[512];
    DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), Text, sizeof Text, nullptr);
    // System texts end in a line break, and trimming it keeps the number on the same line.
    while (Length > 0 && (Text[Length - 1] == '\r' || Text[Length - 1] == '\n' || Text[Length - 1] == ' '))
        --Length;
    // FormatMessageA returns 0 when the code has no system text, which gives "unknown error (error
    // N)".
    if (Length == 0)
        return "unknown error " + Number;
    return std::string(Text, Length) + " " + Number;
}

void ThrowLastError(const std::string& What)
{
    throw EWin32Error(What, GetLastError());
}

#include "Win32Error.h"

EWin32Error::EWin32Error(const std::string& What, DWORD Code)
    : std::runtime_error(What + ": " + SystemErrorText(Code)), ErrorCode(Code)
{
}

std::string SystemErrorText(DWORD Code)
{
    const std::string Number = "(error " + std::to_string(Code) + ")";
    // The ANSI form, which every Windows has (the wide one is a stub on
    // Windows 9x); language 0 lets the system fall back to English where the
    // user's language has no text. A fixed buffer: FORMAT_MESSAGE_ALLOCATE_BUFFER
    // would need LocalFree, and no system message comes near this length.
    char Text[512];
    DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0,
                                  Text, sizeof Text, nullptr);
    // The system's sentence ends with a full stop and a line break; the code
    // follows it inside the sentence of whoever quotes it.
    while (Length > 0 && (Text[Length - 1] == '\r' || Text[Length - 1] == '\n' || Text[Length - 1] == ' ' ||
                          Text[Length - 1] == '.'))
        --Length;
    if (Length == 0)
        return "unknown error " + Number;
    return std::string(Text, Length) + " " + Number;
}

void ThrowLastError(const std::string& What)
{
    throw EWin32Error(What, GetLastError());
}

// Errors of Windows API calls, as exceptions with the system's own words.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

// A failed Windows call: what() reads "<What>: <system message> (error N)".
class EWin32Error : public std::runtime_error {
public:
    EWin32Error(const std::string& What, DWORD Code);
    DWORD Code() const { return ErrorCode; }

private:
    DWORD ErrorCode;
};

// The system's text for an error code in the ANSI code page, without its
// trailing full stop and line break, and the code itself: "Access is denied
// (error 5)". The window and fwreport-cli both give errors in this form.
std::string SystemErrorText(DWORD Code);

// Throws EWin32Error for GetLastError().
[[noreturn]] void ThrowLastError(const std::string& What);

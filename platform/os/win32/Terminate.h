// What a Windows program of ours does with an exception that nothing caught:
// Terminate.cpp replaces the C++ runtime's handler (which also brings a name
// demangler of some 45 KiB into every program) with one that says so in the
// program's own way, then stops the program with exit status 1.
#pragma once

#include <string>

// Provided by each program that links the handler: tells the user that the
// program stops. Error is the exception's what(), or empty when it was no
// std::exception.
void ReportUncaughtError(const std::string& Error) noexcept;

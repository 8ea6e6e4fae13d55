// SPDX-License-Identifier: MIT
// The program's standard streams, as the platform provides them.
#pragma once

#include <string>
#include <string_view>

// Text whose lines end in LF, as the platform's text files and consoles
// take it: unchanged, or on Windows with every LF made CR LF. The one place
// where CR LF is made; what is written as bytes (the metrics, whose format
// wants LF everywhere) does not pass through it. Text is taken by value:
// where LF is the platform's, a text moved in comes back without a copy.
std::string WithPlatformLineEnds(std::string Text);

// Writes UTF-8 text to standard output (on a Windows console as UTF-16
// through the console's own call, elsewhere as the UTF-8 bytes). Throws
// std::runtime_error, with the OS's reason, when it cannot be written.
void WriteStandardOutput(std::string_view Text);

// The same for standard error, where a failure has nowhere to be reported:
// it is ignored.
void WriteStandardError(std::string_view Text) noexcept;

// The text of a message the OS or the firmware reader produced, as UTF-8
// (on Windows such texts are in the ANSI code page).
std::string SystemTextToUtf8(std::string_view Text);

// Whether standard error is the systemd journal's stream (systemd names it
// in $JOURNAL_STREAM for a service), which reads a "<N>" at a line's start
// as the line's priority. Never on Windows.
bool StandardErrorIsJournal();

// SPDX-License-Identifier: MIT
// Reading a report file that fwreport-cli --json wrote earlier, for
// --compare.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A report file that cannot be used: missing, unreadable, too large, not
// JSON or not a report. what() is a UTF-8 sentence naming the file and the
// problem.
class EReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A report is a few KiB; anything past this is not one, and is refused
// before it is read into memory.
constexpr std::uint64_t MaxReportFileSize = 16 * 1024 * 1024;

class TFolder;

// The whole content of the file at Path (UTF-8), which must be a regular
// file: a FIFO, a device or a socket is refused at once, without waiting
// for a writer. A file larger than MaxReportFileSize is refused before
// anything is read, one that grows past it while read, on the byte past
// the limit. Throws EReportFileError.
std::string ReadReportFile(const std::string& Path);

// The same for the file Name in Folder, a link at Name refused; Path names
// it in messages.
std::string ReadReportFile(const TFolder& Folder, const std::string& Name, const std::string& Path);

// "the report file 'Path' " followed by Problem, as the error's message.
[[noreturn]] void FailReportFile(const std::string& Path, const std::string& Problem);

// SPDX-License-Identifier: MIT
#include "ReportFile.h"

#include "ReadOnlyFile.h"

// Problem starts with a verb phrase, so the message reads as one sentence, e.g. "the report file
// 'a.json' is a directory, not a report".
void FailReportFile(const std::string& Path, const std::string& Problem)
{
    throw EReportFileError("the report file '" + Path + "' " + Problem);
}

namespace {

// The file's size where it was known before anything was read.
[[noreturn]] void FailTooLarge(const std::string& Path, const EFileTooLarge& Large)
{
    // Size is present only when known before reading; 20000000 gives "is larger than 16 MiB
    // (20000000 bytes), too large for a report".
    FailReportFile(Path, "is larger than 16 MiB" + (Large.Size ? " (" + std::to_string(*Large.Size) + " bytes)" : "") +
                             ", too large for a report");
}

}  // namespace

std::string ReadReportFile(const std::string& Path)
{
    // Each of ReadWholeFile's problems is rethrown as EReportFileError naming Path.
    try {
        return ReadWholeFile(Path, MaxReportFileSize, "a report");
    } catch (const EFileTooLarge& Large) {
        FailTooLarge(Path, Large);
    } catch (const EFileProblem& Problem) {
        FailReportFile(Path, Problem.what());
    }
}

std::string ReadReportFile(const TFolder& Folder, const std::string& Name, const std::string& Path)
{
    try {
        return ReadWholeFile(Folder, Name, MaxReportFileSize, "a report");
    } catch (const EFileTooLarge& Large) {
        FailTooLarge(Path, Large);
    } catch (const EFileProblem& Problem) {
        FailReportFile(Path, Problem.what());
    }
}

// SPDX-License-Identifier: MIT
#include "ReportFile.h"

#include "ReadOnlyFile.h"

namespace {

// Size is empty when the file's size is not known.
[[noreturn]] void FailTooLarge(const std::string& Path, const std::string& Size)
{
    FailReportFile(Path, "is larger than 16 MiB" + (Size.empty() ? "" : " (" + Size + " bytes)") +
                             ", too large for a report");
}

}  // namespace

void FailReportFile(const std::string& Path, const std::string& Problem)
{
    throw EReportFileError("the report file '" + Path + "' " + Problem);
}

namespace {

std::string ReadWhole(TReadOnlyFile& File, const std::string& Path)
{
    if (const auto Size = File.DiskSize(); Size && *Size > MaxReportFileSize)
        FailTooLarge(Path, std::to_string(*Size));

    // Read to the end rather than trust the size: a file may grow meanwhile.
    // One byte past the limit tells "too large".
    std::string Content;
    char Buffer[65536];
    for (;;) {
        const std::size_t Count = File.Read(Buffer, sizeof Buffer);
        if (Count == 0)
            return Content;
        if (Content.size() + Count > MaxReportFileSize)
            FailTooLarge(Path, "");
        Content.append(Buffer, Count);
    }
}

}  // namespace

std::string ReadReportFile(const std::string& Path)
{
    try {
        TReadOnlyFile File(Path, TFileUse::Regular, "a report");
        return ReadWhole(File, Path);
    } catch (const EFileProblem& Problem) {
        FailReportFile(Path, Problem.what());
    }
}

std::string ReadReportFile(const TFolder& Folder, const std::string& Name, const std::string& Path)
{
    try {
        TReadOnlyFile File(Folder, Name, TFileUse::Regular, "a report");
        return ReadWhole(File, Path);
    } catch (const EFileProblem& Problem) {
        FailReportFile(Path, Problem.what());
    }
}

// SPDX-License-Identifier: MIT
#include "SavedReportFile.h"

#include "ReportFile.h"
#include "ReportJsonReader.h"

// The parser's error reaches FailReportFile with Path, so the caller sees an EReportFileError
// naming the file.
TSavedReport ParseSavedReportFile(std::string_view Json, const std::string& Path)
{
    try {
        return ParseSavedReport(Json);
    } catch (const ESavedReportError& Error) {
        FailReportFile(Path, Error.what());
    }
}

TSavedReport ReadSavedReport(const std::string& Path)
{
    // Reading and parsing share Path, so a failure in either names the same file.
    return ParseSavedReportFile(ReadReportFile(Path), Path);
}

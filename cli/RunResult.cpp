// SPDX-License-Identifier: MIT
#include "RunResult.h"

#include "Escape.h"
#include "Text.h"

std::string ErrorLine(std::string_view Message)
{
    std::string Line(ProgramName);
    // Paths, arguments and the OS's words may hold any byte; none of them
    // reaches the terminal as a control.
    Line.append(": ").append(ShowControlBytes(FoldOntoOneLine(Message), TShownBytes::Utf8Text)).append("\n");
    return Line;
}

TRunResult FailedRun(int ExitStatus, std::string Errors)
{
    TRunResult Result;
    Result.ExitStatus = ExitStatus;
    Result.Errors = std::move(Errors);
    return Result;
}

TRunResult FailedRunSaying(int ExitStatus, std::string_view Message)
{
    return FailedRun(ExitStatus, ErrorLine(Message));
}

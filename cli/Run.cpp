// SPDX-License-Identifier: MIT
#include "Run.h"

#include "Console.h"
#include "Modes.h"
#include "Options.h"
#include "WrittenFile.h"

#include <exception>

namespace {

// What the run made goes into the file, or nothing does.
TRunResult WriteOutputFile(TRunResult Result, const std::string& Path)
{
    if (!Result.OutputComplete)
        return Result;
    try {
        // The output can be large (a log's every event): its line ends are
        // made in place, not in a copy.
        if (!Result.OutputIsMetrics)
            Result.Output = WithPlatformLineEnds(std::move(Result.Output));
        ReplaceFileContent(Path, Result.Output);
    } catch (const EFileProblem& Problem) {
        return FailedRun(ExitWriteFailure,
                         Result.Errors + ErrorLine("the output file '" + Path + "' " + Problem.what()));
    }
    Result.Output.clear();
    return Result;
}

}  // namespace

TRunResult RunCommandLine(const std::vector<std::string>& Arguments, TLogStyle Style)
{
    try {
        TOptions Options;
        try {
            Options = ParseArguments(Arguments);
        } catch (const EUsageError& Error) {
            return FailedRun(ExitUsageError, ErrorLine(Error.what()) + UsageText());
        }
        const TModeRow& Row = ModeRow(Options.Mode);
        TRunResult Result = Row.Run(Options, Row, Style);
        if (Options.OutputPath)
            Result = WriteOutputFile(std::move(Result), *Options.OutputPath);
        return Result;
    } catch (const std::exception& Error) {
        // Only something unforeseen (memory exhausted, say) ends up here.
        return FailedRunSaying(ExitReadFailure, Error.what());
    }
}

int RunWithStandardStreams(const std::vector<std::string>& Arguments)
{
    TRunResult Result = RunCommandLine(Arguments, StandardErrorIsJournal() ? TLogStyle::Journal : TLogStyle::Plain);
    if (!Result.Output.empty()) {
        try {
            if (!Result.OutputIsMetrics)
                Result.Output = WithPlatformLineEnds(std::move(Result.Output));
            WriteStandardOutput(Result.Output);
        } catch (const std::exception& Error) {
            WriteStandardError(WithPlatformLineEnds(ErrorLine(Error.what())));
            return ExitWriteFailure;
        }
    }
    if (!Result.Errors.empty())
        WriteStandardError(WithPlatformLineEnds(Result.Errors));
    return Result.ExitStatus;
}

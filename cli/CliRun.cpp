// SPDX-License-Identifier: MIT
#include "CliRun.h"

#include "CliCompare.h"
#include "CliFormat.h"
#include "CliMeasured.h"
#include "CliMetrics.h"
#include "CliOptions.h"
#include "CliWatch.h"
#include "Console.h"
#include "FirmwareImage.h"
#include "ReportFile.h"
#include "Text.h"
#include "WrittenFile.h"

#include <exception>
#include <optional>

#ifndef FWREPORT_VERSION
#error "FWREPORT_VERSION must be defined by the build"
#endif

namespace {

constexpr std::string_view ProgramName = "fwreport-cli";

}  // namespace

// Produces "fwreport-cli: " followed by the message and Newline. The message is first folded onto
// one line, so a multi-line message from the OS stays a single error line.
std::string ErrorLine(std::string_view Message, std::string_view Newline)
{
    std::string Line(ProgramName);
    // Paths, arguments and the OS's words may hold any byte; none of them
    // reaches the terminal as a control.
    Line.append(": ").append(ShowControlBytes(FoldOntoOneLine(Message), TShownBytes::Utf8Text)).append(Newline);
    return Line;
}

namespace {

// Output stays empty; only the exit status and the error text are set.
TCliResult Failure(int ExitStatus, std::string Errors)
{
    TCliResult Result;
    Result.ExitStatus = ExitStatus;
    Result.Errors = std::move(Errors);
    return Result;
}

// In the metrics mode a failure still prints metrics, which say that
// nothing was read, so that no earlier figure stands in for today's.
TCliResult ReportFailure(const TCliOptions& Options, int ExitStatus, std::string Errors)
{
    // In metrics mode the exit status stays nonzero, but the output still holds the read-failure
    // metrics.
    TCliResult Result = Failure(ExitStatus, std::move(Errors));
    if (Options.Mode == TOutputMode::Metrics) {
        Result.Output = FormatMetrics(nullptr, nullptr);
        // --output replaces the file with these too.
        Result.OutputComplete = true;
    }
    return Result;
}

TCliResult Report(const TCliOptions& Options, std::string_view Newline)
{
    // A report file that cannot be used is the caller's mistake, told before
    // the firmware is read at all.
    std::optional<TSavedReport> Saved;
    if (Options.ComparePath) {
        try {
            // An EReportFileError becomes exit status 2 before any firmware is read.
            Saved = ReadSavedReport(*Options.ComparePath);
        } catch (const EReportFileError& Error) {
            return ReportFailure(Options, ExitUsageError, ErrorLine(Error.what(), Newline));
        }
    }

    std::string Error;
    // On failure this returns none and fills Error with the reader's message.
    const std::optional<TFirmwareReport> Today = ReadTodaysReport(Options.ImagePath, Error);
    if (!Today)
        return ReportFailure(Options, ExitReadFailure, ErrorLine(Error, Newline));
    TCliResult Result;
    if (Saved) {
        const TReportComparison Comparison = CompareReports(*Saved, *Today);
        // A change gives status 3, yet the comparison is still printed.
        Result.ExitStatus = Comparison.Changed ? ExitChanged : ExitSuccess;
        // In metrics mode, both today's report and the comparison go to FormatMetrics, which adds
        // fwreport_firmware_changed.
        Result.Output = Options.Mode == TOutputMode::Metrics ? FormatMetrics(&*Today, &Comparison)
                                                              : FormatComparison(Comparison, Options.Mode, Newline);
    } else {
        Result.Output = FormatCliReport(*Today, Options.Mode, Newline);
    }
    // Marks the output as finished, which is what allows WriteOutputFile to put it into a file.
    Result.OutputComplete = true;
    return Result;
}

// What the run made goes into the file, or nothing does.
TCliResult WriteOutputFile(TCliResult Result, const std::string& Path, std::string_view Newline)
{
    // An unfinished result passes through untouched, and the output file is left as it was.
    if (!Result.OutputComplete)
        return Result;
    try {
        ReplaceFileContent(Path, Result.Output);
    } catch (const EFileProblem& Problem) {
        // The result of the run is dropped: earlier errors are kept, the write problem is
        // appended, and the status becomes ExitWriteFailure.
        return Failure(ExitWriteFailure, Result.Errors + ErrorLine("the output file '" + Path + "' " +
                                                                      Problem.what(), Newline));
    }
    // The output went into the file, so nothing is also printed to standard output.
    Result.Output.clear();
    return Result;
}

}  // namespace

TCliResult RunCli(const std::vector<std::string>& Arguments, std::string_view Newline, TLogStyle Style)
{
    try {
        TCliOptions Options;
        try {
            Options = ParseArguments(Arguments);
        } catch (const EUsageError& Error) {
            // A usage error prints the reason followed by the synopsis, with status 2.
            return Failure(ExitUsageError, ErrorLine(Error.what(), Newline) + UsageText(Newline));
        }

        TCliResult Result;
        switch (Options.Action) {
        case TCliAction::Help:
            Result.Output = HelpText(Newline);
            return Result;
        case TCliAction::Version:
            // The version string comes from the build; it is joined to " " at compile time.
            Result.Output = std::string(ProgramName) + " " FWREPORT_VERSION + std::string(Newline);
            return Result;
        case TCliAction::Watch:
            return RunWatch(Options, Newline, Style);
        case TCliAction::Measured:
            Result = RunMeasured(Options, Newline);
            // As with a report below, a finished result may be redirected into the --output file.
            if (Options.OutputPath)
                Result = WriteOutputFile(std::move(Result), *Options.OutputPath, Newline);
            return Result;
        case TCliAction::Report:
            break;
        }
        Result = Report(Options, Newline);
        if (Options.OutputPath)
            Result = WriteOutputFile(std::move(Result), *Options.OutputPath, Newline);
        return Result;
    } catch (const std::exception& Error) {
        // Only something unforeseen (memory exhausted, say) ends up here.
        return Failure(ExitReadFailure, ErrorLine(Error.what(), Newline));
    }
}

int RunCliProgram(const std::vector<std::string>& Arguments)
{
    // The same platform newline is used for both the output and the error lines.
    const std::string_view Newline = PlatformNewline();
    const TCliResult Result =
        RunCli(Arguments, Newline, StandardErrorIsJournal() ? TLogStyle::Journal : TLogStyle::Plain);
    if (!Result.Output.empty()) {
        try {
            WriteStandardOutput(Result.Output);
        } catch (const std::exception& Error) {
            WriteStandardError(ErrorLine(Error.what(), Newline));
            // This returns at once, so on this path the run's own Errors text is not written.
            return ExitWriteFailure;
        }
    }
    // Errors are written after the output, even on success.
    if (!Result.Errors.empty())
        WriteStandardError(Result.Errors);
    return Result.ExitStatus;
}

// SPDX-License-Identifier: MIT
#include "Run.h"

#include "MeasuredRun.h"
#include "Watch.h"
#include "Console.h"
#include "FirmwareImage.h"
#include "MeasuredText.h"
#include "PlainText.h"
#include "PrometheusMetrics.h"
#include "ReportFile.h"
#include "ReportJsonWriter.h"
#include "SavedReportFile.h"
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

std::string ErrorLine(std::string_view Message)
{
    std::string Line(ProgramName);
    // Paths, arguments and the OS's words may hold any byte; none of them
    // reaches the terminal as a control.
    Line.append(": ").append(ShowControlBytes(FoldOntoOneLine(Message), TShownBytes::Utf8Text)).append("\n");
    return Line;
}

namespace {

// The view that Mode names, LF line ends; Measured is the report's
// measured part, which the JSON and the metrics hold.
std::string ReportInMode(const TFirmwareReport& Report, TOutputMode Mode, const TMeasuredReport* Measured,
                         bool MeasuredUnreadable = false)
{
    switch (Mode) {
    case TOutputMode::Strings:
        return FormatListing(Report.Texts);
    case TOutputMode::Fingerprint:
        return FormatFingerprint(Report.Fingerprint);
    case TOutputMode::Structures:
        return FormatStructureLines(Report.Structures);
    case TOutputMode::Json:
        return FirmwareReportJson(Report, Measured);
    case TOutputMode::Metrics:
        return FormatMetrics(&Report, nullptr, {Measured, std::nullopt, MeasuredUnreadable});
    case TOutputMode::Full:
        break;
    }
    return FormatListingAndFingerprint(Report.Texts, Report.Fingerprint);
}

TCliResult Failure(int ExitStatus, std::string Errors)
{
    TCliResult Result;
    Result.ExitStatus = ExitStatus;
    Result.Errors = std::move(Errors);
    return Result;
}

// In the metrics mode a failure still prints metrics, which say that
// nothing was read, so that no earlier figure stands in for today's.
TCliResult ReportFailure(const TCliOptions& Options, int ExitStatus, std::string Errors,
                         const TMeasuredReport* Measured = nullptr, bool MeasuredUnreadable = false)
{
    TCliResult Result = Failure(ExitStatus, std::move(Errors));
    if (Options.Mode == TOutputMode::Metrics) {
        Result.Output = FormatMetrics(nullptr, nullptr, {Measured, std::nullopt, MeasuredUnreadable});
        Result.OutputIsMetrics = true;
        // --output replaces the file with these too.
        Result.OutputComplete = true;
    }
    return Result;
}

TCliResult Report(const TCliOptions& Options)
{
    // A report file that cannot be used is the caller's mistake, told before
    // the firmware is read at all.
    std::optional<TSavedReport> Saved;
    if (Options.ComparePath) {
        try {
            Saved = ReadSavedReport(*Options.ComparePath);
        } catch (const EReportFileError& Error) {
            return ReportFailure(Options, ExitUsageError, ErrorLine(Error.what()));
        }
    }

    // The measured part, where the mode shows it: a log the command line
    // names that cannot be used is told before the firmware is read.
    TMeasuredReading Measured;
    if (Saved || Options.Mode == TOutputMode::Json || Options.Mode == TOutputMode::Metrics) {
        Measured = ReadMeasuredPart(Options);
        if (Measured.FailureStatus)
            return ReportFailure(Options, *Measured.FailureStatus, ErrorLine(Measured.Failure));
    }
    const TMeasuredReport* TodayMeasured = Measured.Report ? &*Measured.Report : nullptr;
    // A machine log that is there but cannot be read is said once, and the
    // run ends in ExitReadFailure unless it found a change.
    const std::string MeasuredError = Measured.Unreadable ? ErrorLine(Measured.Problem) : std::string();

    // The listing and the fingerprint are all the plain modes print: the
    // structures and the block digests are not worked out for them.
    const bool PlainOnly = !Saved && (Options.Mode == TOutputMode::Full || Options.Mode == TOutputMode::Strings ||
                                      Options.Mode == TOutputMode::Fingerprint);
    std::string Error;
    const std::optional<TFirmwareReport> Today =
        ReadTodaysReport(Options.ImagePath, Error, PlainOnly ? TReportParts::TextsAndDigest : TReportParts::All);
    if (!Today)
        return ReportFailure(Options, ExitReadFailure, MeasuredError + ErrorLine(Error), TodayMeasured,
                             Measured.Unreadable);
    TCliResult Result;
    if (Saved) {
        const TReportComparison Comparison = CompareReports(*Saved, *Today);
        // The measured parts are compared where both reports hold one.
        std::optional<TMeasuredComparison> MeasuredComparison;
        if (Saved->Measured && TodayMeasured)
            MeasuredComparison = CompareMeasured(MeasuredStateOf(*Saved->Measured), MeasuredStateOf(*TodayMeasured),
                                                 Options.WatchedPcrs);
        const bool MeasuredChanged = MeasuredComparison && MeasuredComparison->Changed();
        Result.ExitStatus = Comparison.Changed || MeasuredChanged ? ExitChanged : ExitSuccess;
        if (Options.Mode == TOutputMode::Metrics)
            Result.Output = FormatMetrics(
                &*Today, &Comparison,
                {TodayMeasured, MeasuredComparison ? std::optional<bool>(MeasuredChanged) : std::nullopt,
                 Measured.Unreadable});
        else if (Options.Mode == TOutputMode::Json)
            Result.Output = ReportComparisonJson(Comparison, MeasuredComparison ? &*MeasuredComparison : nullptr);
        else if (MeasuredComparison)
            Result.Output = FormatComparison(Comparison) + FormatMeasuredComparisonText(*MeasuredComparison);
        else if (Saved->Measured || TodayMeasured)
            // One side's measured part has nothing to be compared with.
            Result.Output = FormatComparison(Comparison) +
                            (!Saved->Measured ? "measured: not compared, the saved report has no measured part\n"
                             : Measured.Unreadable ? "measured: not compared, today's event log cannot be read\n"
                                                   : "measured: not compared, today's reading has no event log "
                                                     "(--event-log FILE gives one)\n");
        else
            Result.Output = FormatComparison(Comparison);
    } else {
        Result.Output = ReportInMode(*Today, Options.Mode, TodayMeasured, Measured.Unreadable);
    }
    if (Measured.Unreadable) {
        Result.Errors += MeasuredError;
        if (Result.ExitStatus == ExitSuccess)
            Result.ExitStatus = ExitReadFailure;
    }
    Result.OutputIsMetrics = Options.Mode == TOutputMode::Metrics;
    Result.OutputComplete = true;
    return Result;
}

// What the run made goes into the file, or nothing does.
TCliResult WriteOutputFile(TCliResult Result, const std::string& Path)
{
    if (!Result.OutputComplete)
        return Result;
    try {
        ReplaceFileContent(Path, Result.OutputIsMetrics ? Result.Output : WithPlatformLineEnds(Result.Output));
    } catch (const EFileProblem& Problem) {
        return Failure(ExitWriteFailure, Result.Errors + ErrorLine("the output file '" + Path + "' " +
                                                                      Problem.what()));
    }
    Result.Output.clear();
    return Result;
}

}  // namespace

TCliResult RunCli(const std::vector<std::string>& Arguments, TLogStyle Style)
{
    try {
        TCliOptions Options;
        try {
            Options = ParseArguments(Arguments);
        } catch (const EUsageError& Error) {
            return Failure(ExitUsageError, ErrorLine(Error.what()) + UsageText());
        }

        TCliResult Result;
        switch (Options.Action) {
        case TCliAction::Help:
            Result.Output = HelpText();
            return Result;
        case TCliAction::Version:
            Result.Output = std::string(ProgramName) + " " FWREPORT_VERSION "\n";
            return Result;
        case TCliAction::Watch:
            return RunWatch(Options, Style);
        case TCliAction::Measured:
            Result = RunMeasured(Options);
            if (Options.OutputPath)
                Result = WriteOutputFile(std::move(Result), *Options.OutputPath);
            return Result;
        case TCliAction::Report:
            break;
        }
        Result = Report(Options);
        if (Options.OutputPath)
            Result = WriteOutputFile(std::move(Result), *Options.OutputPath);
        return Result;
    } catch (const std::exception& Error) {
        // Only something unforeseen (memory exhausted, say) ends up here.
        return Failure(ExitReadFailure, ErrorLine(Error.what()));
    }
}

int RunCliProgram(const std::vector<std::string>& Arguments)
{
    const TCliResult Result = RunCli(Arguments, StandardErrorIsJournal() ? TLogStyle::Journal : TLogStyle::Plain);
    if (!Result.Output.empty()) {
        try {
            WriteStandardOutput(Result.OutputIsMetrics ? Result.Output : WithPlatformLineEnds(Result.Output));
        } catch (const std::exception& Error) {
            WriteStandardError(WithPlatformLineEnds(ErrorLine(Error.what())));
            return ExitWriteFailure;
        }
    }
    if (!Result.Errors.empty())
        WriteStandardError(WithPlatformLineEnds(Result.Errors));
    return Result.ExitStatus;
}

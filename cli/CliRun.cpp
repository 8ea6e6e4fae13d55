#include "CliRun.h"

#include "CliCompare.h"
#include "CliFormat.h"
#include "CliMetrics.h"
#include "CliOptions.h"
#include "Console.h"
#include "Firmware.h"
#include "FirmwareImage.h"
#include "ReportFile.h"
#include "Text.h"

#include <exception>
#include <optional>

#ifndef FWREPORT_VERSION
#error "FWREPORT_VERSION must be defined by the build"
#endif

namespace {

constexpr std::string_view ProgramName = "fwreport-cli";

// "fwreport-cli: Message" as a single line, whatever breaks Message holds.
std::string ErrorLine(std::string_view Message, std::string_view Newline)
{
    std::string Line(ProgramName);
    Line.append(": ").append(FoldOntoOneLine(Message)).append(Newline);
    return Line;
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
TCliResult ReportFailure(const TCliOptions& Options, int ExitStatus, std::string Errors)
{
    TCliResult Result = Failure(ExitStatus, std::move(Errors));
    if (Options.Mode == TOutputMode::Metrics)
        Result.Output = FormatMetrics(nullptr, nullptr);
    return Result;
}

TCliResult Report(const TCliOptions& Options, std::string_view Newline)
{
    // A report file that cannot be used is the caller's mistake, told before
    // the firmware is read at all.
    std::optional<TSavedReport> Saved;
    if (Options.ComparePath) {
        try {
            Saved = ReadSavedReport(*Options.ComparePath);
        } catch (const EReportFileError& Error) {
            return ReportFailure(Options, ExitUsageError, ErrorLine(Error.what(), Newline));
        }
    }

    std::string Source;
    std::string StringsWindow;
    std::string Region;
    try {
        if (Options.ImagePath) {
            Source = *Options.ImagePath;
            Region = ReadFirmwareImage(Source);
            StringsWindow = FirmwareStringsWindow(Region);
        } else {
            // The window's two reads in the window's order: the top 8 KiB for
            // the listing, then the whole segment for the fingerprint. So a
            // failure gives the very message the window would show.
            Source = SystemTextToUtf8(FirmwareSourceName());
            StringsWindow = ReadMachineFirmware(FirmwareStringsAddress, FirmwareStringsSize);
            Region = ReadMachineFirmware(FirmwareRegionAddress, FirmwareRegionSize);
        }
    } catch (const EFirmwareImageError& Error) {
        return ReportFailure(Options, ExitReadFailure, ErrorLine(Error.what(), Newline));
    } catch (const std::exception& Error) {
        // The firmware reader's message, the one the window would show.
        return ReportFailure(Options, ExitReadFailure, ErrorLine(SystemTextToUtf8(Error.what()), Newline));
    }

    const TFirmwareReport Today = BuildFirmwareReport(std::move(Source), StringsWindow, Region);
    TCliResult Result;
    if (Saved) {
        const TReportComparison Comparison = CompareReports(*Saved, Today);
        Result.ExitStatus = Comparison.Changed ? ExitChanged : ExitSuccess;
        Result.Output = Options.Mode == TOutputMode::Metrics ? FormatMetrics(&Today, &Comparison)
                                                              : FormatComparison(Comparison, Options.Mode, Newline);
        return Result;
    }
    Result.Output = FormatCliReport(Today, Options.Mode, Newline);
    return Result;
}

}  // namespace

TCliResult RunCli(const std::vector<std::string>& Arguments, std::string_view Newline)
{
    try {
        TCliOptions Options;
        try {
            Options = ParseArguments(Arguments);
        } catch (const EUsageError& Error) {
            return Failure(ExitUsageError, ErrorLine(Error.what(), Newline) + UsageText(Newline));
        }

        TCliResult Result;
        switch (Options.Action) {
        case TCliAction::Help:
            Result.Output = HelpText(Newline);
            return Result;
        case TCliAction::Version:
            Result.Output = std::string(ProgramName) + " " FWREPORT_VERSION + std::string(Newline);
            return Result;
        case TCliAction::Report:
            break;
        }
        return Report(Options, Newline);
    } catch (const std::exception& Error) {
        // Only something unforeseen (memory exhausted, say) ends up here.
        return Failure(ExitReadFailure, ErrorLine(Error.what(), Newline));
    }
}

int RunCliProgram(const std::vector<std::string>& Arguments)
{
    const std::string_view Newline = PlatformNewline();
    const TCliResult Result = RunCli(Arguments, Newline);
    if (!Result.Output.empty()) {
        try {
            WriteStandardOutput(Result.Output);
        } catch (const std::exception& Error) {
            WriteStandardError(ErrorLine(Error.what(), Newline));
            return ExitReadFailure;
        }
    }
    if (!Result.Errors.empty())
        WriteStandardError(Result.Errors);
    return Result.ExitStatus;
}

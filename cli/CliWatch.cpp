// SPDX-License-Identifier: MIT
#include "CliWatch.h"

#include "SavedReportFile.h"
#include "Console.h"
#include "PlainText.h"
#include "PrometheusMetrics.h"
#include "ReportJsonWriter.h"
#include "ReportFile.h"
#include "WrittenFile.h"

#include <optional>
#include <string>

namespace {

// Priorities as syslog numbers them, which the journal takes as prefixes.
enum class TPriority { Error = 3, Warning = 4, Info = 6 };

// The run's lines, each in the chosen style.
class TWatchLog {
public:
    explicit TWatchLog(TLogStyle Style) : Style(Style) {}

    // Text may hold several lines (a comparison does); each is one entry,
    // so each gets the priority.
    void Write(TPriority Priority, std::string_view Text)
    {
        if (Style == TLogStyle::Plain && Priority == TPriority::Error) {
            Lines.append(ErrorLine(Text));
            return;
        }
        while (!Text.empty()) {
            std::size_t End = Text.find(Newline);
            const std::string_view Line = Text.substr(0, End);
            Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + Newline.size());
            if (Style == TLogStyle::Journal)
                Lines.append("<").append(std::to_string(static_cast<int>(Priority))).append(">");
            Lines.append(Line).append(Newline);
        }
    }

    std::string Lines;

private:
    TLogStyle Style;
    std::string_view Newline = "\n";
};

// Where this run's metrics go: the given file, else the node exporter's
// folder where it exists, else nowhere.
std::optional<std::string> MetricsPath(const TCliOptions& Options)
{
    if (Options.MetricsPath)
        return Options.MetricsPath;
    const std::optional<std::string> Folder = DefaultMetricsFolder();
    try {
        if (Folder && PathExists(*Folder))
            return PathInFolder(*Folder, MetricsFileName);
    } catch (const EFileProblem&) {
        // A folder that cannot even be looked at is not one to write to.
    }
    return std::nullopt;
}

}  // namespace

TCliResult RunWatch(const TCliOptions& Options, TLogStyle Style)
{
    TWatchLog Log(Style);
    TCliResult Result;
    const std::string Baseline = PathInFolder(*Options.WatchFolder, BaselineFileName);
    const std::string AcceptCommand = "fwreport-cli --watch " + *Options.WatchFolder + " --accept";

    // The baseline first: an unusable one is the administrator's to repair,
    // but the firmware is read all the same, so the metrics stay current.
    bool HaveBaseline = false;
    std::optional<TSavedReport> Saved;
    std::optional<std::string> BaselineProblem;
    try {
        HaveBaseline = PathExists(Baseline);
        if (HaveBaseline)
            Saved = ReadSavedReport(Baseline);
    } catch (const EFileProblem& Problem) {
        BaselineProblem = "the baseline '" + Baseline + "' " + Problem.what();
    } catch (const EReportFileError& Error) {
        BaselineProblem = Error.what();
    }

    std::string ReadError;
    const std::optional<TFirmwareReport> Today = ReadTodaysReport(Options.ImagePath, ReadError);
    std::optional<TReportComparison> Comparison;

    if (!Today) {
        Log.Write(TPriority::Error, ReadError);
        Result.ExitStatus = ExitReadFailure;
    } else if (BaselineProblem && !Options.Accept) {
        Log.Write(TPriority::Error, *BaselineProblem + "; to make today's firmware the baseline: " + AcceptCommand);
        Result.ExitStatus = ExitUsageError;
    } else if (!HaveBaseline || Options.Accept) {
        const std::string Json = WithPlatformLineEnds(FirmwareReportJson(*Today));
        try {
            ReplaceFileContent(Baseline, Json);
            // Today's firmware is the baseline now: the metrics say unchanged.
            Comparison = CompareReports(SavedReportOf(*Today), *Today);
            if (Options.Accept && Saved && Saved->Digest != Today->Digest)
                Log.Write(TPriority::Info, "baseline accepted: fingerprint " + Today->Fingerprint + " (was " +
                                               Saved->Fingerprint + "), saved in " + Baseline);
            else if (Options.Accept)
                Log.Write(TPriority::Info,
                          "baseline accepted: fingerprint " + Today->Fingerprint + ", saved in " + Baseline);
            else
                Log.Write(TPriority::Info, "no baseline yet: today's firmware, fingerprint " + Today->Fingerprint +
                                               ", is saved as the baseline in " + Baseline);
        } catch (const EFileProblem& Problem) {
            Log.Write(TPriority::Error, "the baseline '" + Baseline + "' " + Problem.what());
            Result.ExitStatus = ExitReadFailure;
        }
    } else {
        Comparison = CompareReports(*Saved, *Today);
        if (!Comparison->Changed) {
            Log.Write(TPriority::Info, "unchanged since the baseline: fingerprint " + Today->Fingerprint);
        } else {
            Log.Write(TPriority::Warning, "the firmware changed since the baseline in " + Baseline);
            Log.Write(TPriority::Warning, FormatComparison(*Comparison));
            Log.Write(TPriority::Warning, "if the change is expected, accept it with: " + AcceptCommand);
            Result.ExitStatus = ExitChanged;
        }
    }

    if (const std::optional<std::string> Metrics = MetricsPath(Options)) {
        try {
            ReplaceFileContent(*Metrics, FormatMetrics(Today ? &*Today : nullptr, Comparison ? &*Comparison : nullptr));
        } catch (const EFileProblem& Problem) {
            Log.Write(TPriority::Error, "the metrics file '" + *Metrics + "' " + Problem.what());
            if (Result.ExitStatus == ExitSuccess || Result.ExitStatus == ExitChanged)
                Result.ExitStatus = ExitReadFailure;
        }
    }
    Result.Errors = std::move(Log.Lines);
    return Result;
}

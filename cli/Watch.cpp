// SPDX-License-Identifier: MIT
#include "Watch.h"

#include "MeasuredRun.h"
#include "Console.h"
#include "Escape.h"
#include "firmware/Firmware.h"
#include "FirmwareImage.h"
#include "Folder.h"
#include "MeasuredText.h"
#include "PlainText.h"
#include "PrometheusMetrics.h"
#include "ReportJsonWriter.h"
#include "SavedReportFile.h"
#include "ReportFile.h"
#include "Text.h"
#include "WatchDecision.h"
#include "WrittenFile.h"

#include <optional>
#include <string>

namespace {

// The permissions of what the watch writes: the baseline is its own
// (nobody else reads what it compares against), the metrics are for the
// exporter to read. Chosen, never taken from a file found at the name.
constexpr TNewFileMode BaselineFileMode = TNewFileMode::Fixed(0600);
constexpr TNewFileMode MetricsFileMode = TNewFileMode::Fixed(0644);

// Priorities as syslog numbers them, which the journal takes as prefixes.
enum class TPriority { Error = 3, Warning = 4, Info = 6 };

TPriority PriorityOf(TWatchSeverity Severity)
{
    switch (Severity) {
    case TWatchSeverity::Info:
        return TPriority::Info;
    case TWatchSeverity::Warning:
        return TPriority::Warning;
    case TWatchSeverity::Error:
        break;
    }
    return TPriority::Error;
}

int ExitStatusOf(TWatchOutcome Outcome)
{
    switch (Outcome) {
    case TWatchOutcome::ReadFailed:
        return ExitReadFailure;
    case TWatchOutcome::BaselineUnusable:
        return ExitUsageError;
    case TWatchOutcome::Changed:
        return ExitChanged;
    case TWatchOutcome::FirstBaseline:
    case TWatchOutcome::Accepted:
    case TWatchOutcome::Unchanged:
        break;
    }
    return ExitSuccess;
}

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
            std::size_t End = Text.find('\n');
            const std::string_view Line = Text.substr(0, End);
            Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
            if (Style == TLogStyle::Journal)
                Lines.append("<").append(std::to_string(static_cast<int>(Priority))).append(">");
            // The folder's path is the administrator's and may hold any byte.
            Lines.append(ShowControlBytes(Line, TShownBytes::Utf8Text)).append("\n");
        }
    }

    std::string Lines;

private:
    TLogStyle Style;
};

// The command that accepts today's firmware: this run's, with --accept,
// so that it reads what this run read and writes where this run wrote.
std::string AcceptCommandOf(const TOptions& Options)
{
    std::string Command = std::string(ProgramName) + " --watch " + *Options.WatchFolder + " --accept";
    for (const auto& [Word, Value] : {std::pair{TWord::Image, &Options.ImagePath},
                                      std::pair{TWord::EventLog, &Options.EventLogPath},
                                      std::pair{TWord::PcrValues, &Options.PcrValuesPath},
                                      std::pair{TWord::MetricsFile, &Options.MetricsPath}})
        if (*Value)
            Command.append(" ").append(WordText(Word)).append(" ").append(**Value);
    return Command;
}

// The paths and the command a run names in its lines.
struct TWatchPaths {
    explicit TWatchPaths(const TOptions& Options)
        : State(*Options.WatchFolder), Baseline(PathInFolder(State, BaselineFileName)),
          AcceptCommand(AcceptCommandOf(Options))
    {
    }
    std::string State, Baseline, AcceptCommand;
};

// ---- the state folder and the baseline, checked before anything is used ----

// Why the state folder or the baseline must not be used, with what would
// fix it; none when both may be. A folder that is not there is no reason:
// the baseline then cannot be saved, which is told as a write failure.
std::optional<std::string> StateProblem(const std::optional<TFolder>& State, const TWatchPaths& Paths)
{
    if (!State)
        return std::nullopt;
    if (const std::optional<std::string> Shared = State->SharedControl()) {
        const std::string User = RunningUserName();
        return "the state folder '" + Paths.State + "' " + *Shared +
               ", so another account could change the baseline or make it point elsewhere; make it " + User +
               "'s and writable by " + User + " alone: chown " + User + " '" + Paths.State + "' && chmod go-w '" +
               Paths.State + "'";
    }
    switch (State->EntryAt(std::string(BaselineFileName))) {
    case TFolder::TEntry::None:
        return std::nullopt;
    case TFolder::TEntry::File:
        if (const std::optional<std::string> Shared = State->SharedControlOf(std::string(BaselineFileName))) {
            const std::string User = RunningUserName();
            return "the baseline '" + Paths.Baseline + "' " + *Shared +
                   ", so another account could choose what the watch compares against; make it " + User +
                   "'s and writable by " + User + " alone: chown " + User + " '" + Paths.Baseline +
                   "' && chmod go-w '" + Paths.Baseline + "'";
        }
        return std::nullopt;
    case TFolder::TEntry::Link:
        return "the baseline '" + Paths.Baseline +
               "' is a symbolic link, which is never followed: the baseline must be a file of its own; remove "
               "the link, and the next run saves today's firmware as the baseline";
    case TFolder::TEntry::Folder:
    case TFolder::TEntry::Other:
        break;
    }
    return "the baseline '" + Paths.Baseline +
           "' is not a regular file (a folder, a FIFO, a device or a socket); remove it, and the next run saves "
           "today's firmware as the baseline";
}

struct TBaselineFound {
    TBaselineState State = TBaselineState::Missing;
    std::optional<TSavedReport> Report;
    std::string Problem;  // Unusable: what is wrong with it
};

TBaselineFound ReadBaseline(const std::optional<TFolder>& State, const TWatchPaths& Paths)
{
    TBaselineFound Found;
    try {
        if (!State || State->EntryAt(std::string(BaselineFileName)) == TFolder::TEntry::None)
            return Found;
        Found.Report = ParseSavedReportFile(ReadReportFile(*State, std::string(BaselineFileName), Paths.Baseline),
                                            Paths.Baseline);
        Found.State = TBaselineState::Usable;
    } catch (const EFileProblem& Problem) {
        Found.State = TBaselineState::Unusable;
        Found.Problem = "the baseline '" + Paths.Baseline + "' " + Problem.what();
    } catch (const EReportFileError& Error) {
        Found.State = TBaselineState::Unusable;
        Found.Problem = Error.what();
    }
    return Found;
}

// ---- what is written ----

// Saves today's report as the baseline; false, with the error logged,
// when it cannot be.
// The segment's report with the measured part where there is one, or the
// measured part alone where the segment could not be read.
bool SaveBaseline(const std::optional<TFolder>& State, const TWatchPaths& Paths, const TReport& Today,
                  const std::string& SegmentSource, const std::string& ReadError, TWatchLog& Log)
{
    try {
        if (!State)
            throw EFileProblem("cannot be written: its folder '" + Paths.State + "' does not exist");
        const std::string Json = ReportJson(Today, SegmentSource, FoldOntoOneLine(ReadError));
        State->ReplaceFileContent(std::string(BaselineFileName), WithPlatformLineEnds(Json), BaselineFileMode);
        return true;
    } catch (const EFileProblem& Problem) {
        Log.Write(TPriority::Error, "the baseline '" + Paths.Baseline + "' " + Problem.what());
        return false;
    }
}

// Writes the metrics where they go: the given file, else the node
// exporter's folder where it exists. A trial on an image or a saved log
// writes none but where it is told: its figures are not this machine's. As root, that folder must be root's
// alone: its parent may belong to the exporter's account (Debian's
// /var/lib/prometheus does), which could otherwise swap in a folder of its
// own. The checked folder is the one written in. False, with the error
// logged, when they cannot be written.
bool WriteMetrics(const TOptions& Options, const std::string& Metrics, TWatchLog& Log)
{
    std::string Path;
    try {
        if (Options.MetricsPath) {
            Path = *Options.MetricsPath;
            ReplaceFileContent(Path, Metrics, MetricsFileMode);
            return true;
        }
        if (Options.ImagePath || Options.EventLogPath)
            return true;
        const std::optional<std::string> FolderPath = DefaultMetricsFolder();
        if (!FolderPath)
            return true;
        Path = PathInFolder(*FolderPath, MetricsFileName);
        std::optional<TFolder> Folder;
        try {
            Folder = TFolder::OpenIfPresent(*FolderPath);
        } catch (const EFileProblem& Problem) {
            throw EFileProblem("cannot be written: its folder '" + *FolderPath + "' " + Problem.what());
        }
        if (!Folder)
            return true;
        if (RunningAsAdministrator())
            if (const std::optional<std::string> Shared = Folder->SharedControl())
                throw EFileProblem("is not written: its folder '" + *FolderPath + "' " + *Shared +
                                   ", so another account could swap its files for links; make it root's and "
                                   "writable by root alone (chown root '" + *FolderPath + "' && chmod go-w '" +
                                   *FolderPath + "'), or name another file with --metrics-file");
        Folder->ReplaceFileContent(std::string(MetricsFileName), Metrics, MetricsFileMode);
        return true;
    } catch (const EFileProblem& Problem) {
        Log.Write(TPriority::Error, "the metrics file '" + Path + "' " + Problem.what());
        return false;
    }
}

// ---- the words ----

// What today's reading is called in a line: the segment's fingerprint, or
// the measured boot where the segment could not be read.
std::string TodayName(const TReport& Today, const std::vector<std::uint32_t>& Watched)
{
    if (Today.Segment)
        return "fingerprint " + Today.Segment->Fingerprint;
    std::string Pcrs;
    for (const std::uint32_t Pcr : Watched)
        Pcrs += (Pcrs.empty() ? "" : ", ") + std::to_string(Pcr);
    return "measured boot (PCR " + Pcrs + ") from " + Today.Measured->Source;
}

// The lines said once at info before the outcome's: what cannot be read
// today, and what the baseline lacks.
void LogNotes(const TWatchDecision& Decision, const TReport& Today, const std::string& SegmentSource,
              const std::string& ReadError, const std::string& MeasuredProblem, const TWatchPaths& Paths,
              TWatchLog& Log)
{
    if (Decision.Outcome == TWatchOutcome::ReadFailed)
        return;
    if (Decision.SegmentUnread)
        Log.Write(TPriority::Info, "the legacy segment of the firmware cannot be read from " + SegmentSource + " (" +
                                       FoldOntoOneLine(ReadError) + "); the watch watches the measured boot from " +
                                       Today.Measured->Source + " alone");
    if (!Today.Measured && !MeasuredProblem.empty())
        Log.Write(TPriority::Info, "the measured boot cannot be read (" + FoldOntoOneLine(MeasuredProblem) +
                                       "); the watch watches the legacy firmware segment alone");
    if (Decision.BaselineLacksMeasured)
        Log.Write(TPriority::Info, "the baseline in " + Paths.Baseline +
                                       " has no measured part (an earlier version, or a run without a log, saved "
                                       "it); the next accepted change adds it, or now: " + Paths.AcceptCommand);
    if (Decision.BaselineLacksSegment)
        Log.Write(TPriority::Info, "the baseline in " + Paths.Baseline +
                                       " has no legacy firmware segment (it could not be read when the baseline "
                                       "was saved); the next accepted change adds it, or now: " + Paths.AcceptCommand);
}

void LogDecision(const TWatchDecision& Decision, const TReport& Today, const TBaselineFound& Baseline,
                 const std::string& ReadError, const TWatchPaths& Paths, const std::vector<std::uint32_t>& Watched,
                 TWatchLog& Log)
{
    const TPriority Priority = PriorityOf(Decision.Severity);
    switch (Decision.Outcome) {
    case TWatchOutcome::ReadFailed:
        Log.Write(Priority, ReadError);
        return;
    case TWatchOutcome::BaselineUnusable:
        Log.Write(Priority, Baseline.Problem + "; to make today's firmware the baseline: " + Paths.AcceptCommand);
        return;
    case TWatchOutcome::FirstBaseline:
        Log.Write(Priority, "no baseline yet: today's firmware, " + TodayName(Today, Watched) +
                                ", is saved as the baseline in " + Paths.Baseline);
        return;
    case TWatchOutcome::Accepted:
        Log.Write(Priority, "baseline accepted: " + TodayName(Today, Watched) +
                                (Decision.ReplacedFingerprint ? " (was " + *Decision.ReplacedFingerprint + ")" : "") +
                                ", saved in " + Paths.Baseline);
        return;
    case TWatchOutcome::Unchanged:
        Log.Write(Priority, "unchanged since the baseline: " + TodayName(Today, Watched));
        return;
    case TWatchOutcome::Changed:
        Log.Write(Priority, "the firmware changed since the baseline in " + Paths.Baseline);
        if (Decision.Compared.Segment && Decision.Compared.Segment->Changed)
            Log.Write(Priority, FormatComparison(*Decision.Compared.Segment));
        if (Decision.SegmentGone)
            Log.Write(Priority, "the legacy firmware segment, which the baseline holds, cannot be read today: " +
                                    FoldOntoOneLine(ReadError));
        if (Decision.Compared.Measured && Decision.Compared.Measured->Changed())
            Log.Write(Priority, FormatMeasuredComparisonText(*Decision.Compared.Measured));
        if (Decision.Compared.MeasuredGone)
            Log.Write(Priority, "the measured boot, which the baseline holds, cannot be read today");
        Log.Write(Priority, "if the change is expected, accept it with: " + Paths.AcceptCommand);
        return;
    }
}

}  // namespace

TRunResult RunWatch(const TOptions& Options, const TModeRow&, TLogStyle Style)
{
    TWatchLog Log(Style);
    TRunResult Result;
    const TWatchPaths Paths(Options);

    // A state folder or baseline that another account could have set up is
    // refused before anything is read or written, --accept included.
    std::optional<TFolder> State;
    std::optional<std::string> Refusal;
    try {
        State = TFolder::OpenIfPresent(Paths.State);
        Refusal = StateProblem(State, Paths);
    } catch (const EFileProblem& Problem) {
        const std::string What = Problem.what();
        Refusal = "the state folder '" + Paths.State + "' " + What +
                  (What.rfind("cannot be", 0) == 0
                       ? "; run the watch as the folder's owner (root, for the package's /var/lib/fwreport)"
                       : "; give --watch the path of a folder of the watch's own (the folder itself, not a "
                         "link to it)");
    }
    if (Refusal) {
        Log.Write(TPriority::Error, *Refusal);
        Result.ExitStatus = ExitUsageError;
        Result.Errors = std::move(Log.Lines);
        return Result;
    }

    // An unusable baseline is the administrator's to repair, but the
    // firmware is read all the same, so the metrics stay current.
    const TBaselineFound Baseline = ReadBaseline(State, Paths);
    // A log the command line names must be usable; the machine's is read
    // where it is there.
    TMeasuredReading Measured = ReadMeasuredPart(Options);
    if (Measured.FailureStatus) {
        Log.Write(TPriority::Error, Measured.Failure);
        Result.ExitStatus = *Measured.FailureStatus;
        if (!WriteMetrics(Options, FormatMetrics(TReport{}), Log))
            Result.ExitStatus = ExitWriteFailure;
        Result.Errors = std::move(Log.Lines);
        return Result;
    }
    std::string ReadError;
    TReport Today{ReadTodaysReport(Options.ImagePath, ReadError), std::move(Measured.Report), Measured.Unreadable};
    const TWatchDecision Decision =
        DecideWatch(Baseline.State, Baseline.Report, Today, Options.Accept, Options.WatchedPcrs);
    const std::string SegmentSource =
        Options.ImagePath ? *Options.ImagePath : SystemTextToUtf8(FirmwareSourceName());

    const bool Saved = !Decision.SaveToday || SaveBaseline(State, Paths, Today, SegmentSource, ReadError, Log);
    if (!Saved) {
        Result.ExitStatus = ExitWriteFailure;
    } else {
        LogNotes(Decision, Today, SegmentSource, ReadError, Measured.Problem, Paths, Log);
        LogDecision(Decision, Today, Baseline, ReadError, Paths, Options.WatchedPcrs, Log);
        Result.ExitStatus = ExitStatusOf(Decision.Outcome);
    }

    // Not saved: nothing to compare with, as the metrics say.
    const std::string Metrics = Saved ? FormatMetrics(Today, Decision) : FormatMetrics(Today);
    if (!WriteMetrics(Options, Metrics, Log) &&
        (Result.ExitStatus == ExitSuccess || Result.ExitStatus == ExitChanged))
        Result.ExitStatus = ExitWriteFailure;
    Result.Errors = std::move(Log.Lines);
    return Result;
}

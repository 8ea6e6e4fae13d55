// SPDX-License-Identifier: MIT
#include "ReportRun.h"

#include "FirmwareImage.h"
#include "MeasuredRun.h"
#include "ReportFile.h"
#include "SavedReportFile.h"

#include <optional>

namespace {

// A failure prints what the row's failure view makes of what was read
// (the metrics say that nothing was read, so that no earlier figure stands
// in for today's), and --output replaces the file with it too.
TRunResult ReportFailure(const TModeRow& Row, int ExitStatus, std::string Errors, const TReportRead& Read = {})
{
    TRunResult Result = FailedRun(ExitStatus, std::move(Errors));
    if (Row.Failure) {
        Result.Output = Row.Failure(Read);
        Result.OutputIsMetrics = Row.OutputIsMetrics;
        Result.OutputComplete = true;
    }
    return Result;
}

}  // namespace

TRunResult RunReport(const TOptions& Options, const TModeRow& Row, TLogStyle)
{
    // A report file that cannot be used is the caller's mistake, told before
    // the firmware is read at all.
    std::optional<TSavedReport> Saved;
    if (Options.ComparePath) {
        try {
            Saved = ReadSavedReport(*Options.ComparePath);
        } catch (const EReportFileError& Error) {
            return ReportFailure(Row, ExitUsageError, ErrorLine(Error.what()));
        }
    }

    // The measured part, where the run needs it: a log the command line
    // names that cannot be used is told before the firmware is read.
    const TPartsNeeded Parts = PartsFor(Options, Row);
    TMeasuredReading Measured;
    if (Parts.Measured) {
        Measured = ReadMeasuredPart(Options, Options.Measured ? TMeasuredNeed::WholeLog : TMeasuredNeed::ReportPart);
        if (Measured.FailureStatus)
            return ReportFailure(Row, *Measured.FailureStatus, ErrorLine(Measured.Failure));
    }
    TReportRead Read;
    Read.Measured = Measured.Report ? &*Measured.Report : nullptr;
    // A machine log that is there but cannot be used is said once, and the
    // run ends in ExitReadFailure unless it found a change.
    Read.MeasuredUnreadable = Measured.Unreadable;
    const std::string MeasuredError = Measured.Unreadable ? ErrorLine(Measured.Problem) : std::string();

    // The listing and the fingerprint are all the plain modes print: the
    // structures and the block digests are not worked out for them.
    std::optional<TFirmwareReport> Today;
    if (Parts.Segment != TSegmentNeed::None) {
        std::string Error;
        Today = ReadTodaysReport(Options.ImagePath, Error,
                                 Parts.Segment == TSegmentNeed::All ? TReportParts::All : TReportParts::TextsAndDigest);
        if (!Today)
            return ReportFailure(Row, ExitReadFailure, MeasuredError + ErrorLine(Error), Read);
        Read.Segment = &*Today;
    }

    TRunResult Result;
    if (Saved) {
        const TReportComparison Comparison = CompareReports(*Saved, *Today);
        // The measured parts are compared where both reports hold one.
        std::optional<TMeasuredComparison> MeasuredComparison;
        if (Saved->Measured && Read.Measured)
            MeasuredComparison = CompareMeasured(MeasuredStateOf(*Saved->Measured), MeasuredStateOf(*Read.Measured),
                                                 Options.WatchedPcrs);
        const bool MeasuredChanged = MeasuredComparison && MeasuredComparison->Changed();
        Result.ExitStatus = Comparison.Changed || MeasuredChanged ? ExitChanged : ExitSuccess;
        Result.Output = Row.Comparison(
            {*Saved, Comparison, MeasuredComparison ? &*MeasuredComparison : nullptr, Read});
    } else {
        Result.Output = Row.Report(Read);
        // --measured: a PCR that differs from the replay in any bank.
        if (Options.Measured && Read.Measured && Read.Measured->ReplayDiffers())
            Result.ExitStatus = ExitReplayDiffers;
    }
    if (Measured.Unreadable) {
        Result.Errors += MeasuredError;
        if (Result.ExitStatus == ExitSuccess)
            Result.ExitStatus = ExitReadFailure;
    }
    Result.OutputIsMetrics = Row.OutputIsMetrics;
    Result.OutputComplete = true;
    return Result;
}

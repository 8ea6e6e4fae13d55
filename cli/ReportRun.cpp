// SPDX-License-Identifier: MIT
#include "ReportRun.h"

#include "FirmwareImage.h"
#include "MeasuredRun.h"
#include "ReportFile.h"
#include "SavedReportFile.h"
#include "Console.h"
#include "firmware/Firmware.h"
#include "Text.h"

#include <optional>

namespace {

// A failure prints what the row's failure view makes of what was read
// (the metrics say that nothing was read, so that no earlier figure stands
// in for today's), and --output replaces the file with it too.
TRunResult ReportFailure(const TModeRow& Row, int ExitStatus, std::string Errors, const TReport& Read = {})
{
    TRunResult Result = FailedRun(ExitStatus, std::move(Errors));
    if (Row.Failure) {
        Result.Output = Row.Failure({Read, {}, {}});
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
    TReport Today;
    std::string MeasuredError;
    if (Parts.Measured) {
        TMeasuredReading Measured =
            ReadMeasuredPart(Options, Options.Measured ? TMeasuredNeed::WholeLog : TMeasuredNeed::ReportPart);
        if (Measured.FailureStatus)
            return ReportFailure(Row, *Measured.FailureStatus, ErrorLine(Measured.Failure));
        Today.Measured = std::move(Measured.Report);
        // A machine log that is there but cannot be used is said once, and
        // the run ends in ExitReadFailure unless it found a change.
        Today.MeasuredUnreadable = Measured.Unreadable;
        if (Measured.Unreadable)
            MeasuredError = ErrorLine(Measured.Problem);
    }

    // The listing and the fingerprint are all the plain modes print: the
    // structures and the block digests are not worked out for them.
    std::string Errors, SegmentSource, SegmentError;
    if (Parts.Segment != TSegmentNeed::None) {
        Today.Segment = ReadTodaysReport(Options.ImagePath, SegmentError,
                                         Parts.Segment == TSegmentNeed::All ? TReportParts::All
                                                                            : TReportParts::TextsAndDigest);
        if (!Today.Segment && !(Parts.MeasuredSuffices && Today.Measured))
            return ReportFailure(Row, ExitReadFailure, MeasuredError + ErrorLine(SegmentError), Today);
        if (!Today.Segment) {
            // Said once, as the watch says it: what the report holds is the
            // measured part alone.
            SegmentSource = Options.ImagePath ? *Options.ImagePath : SystemTextToUtf8(FirmwareSourceName());
            SegmentError = FoldOntoOneLine(SegmentError);
            Errors = ErrorLine("the legacy segment of the firmware cannot be read from " + SegmentSource + " (" +
                               SegmentError + "); " + (Saved ? "the comparison compares" : "the report holds") +
                               " the measured boot from " + Today.Measured->Source + " alone");
        }
    }

    TRunResult Result;
    Result.Errors = std::move(Errors);
    if (Saved) {
        TComparison Compared = CompareReportParts(*Saved, Today, Options.WatchedPcrs);
        // The machine's own reading has no measured boot, which the saved
        // report holds (a TPM turned off, a log no longer kept): a change,
        // as the watch counts it. A log there but unreadable is an error
        // instead, and a trial (--image without --event-log) reads none.
        Compared.MeasuredGone = Saved->Measured && !Today.Measured && !Today.MeasuredUnreadable &&
                                !Options.ImagePath && !Options.EventLogPath;
        Result.ExitStatus = Compared.Changed() ? ExitChanged : ExitSuccess;
        Result.Output = Row.Comparison({*Saved, Compared, Today});
    } else {
        Result.Output = Row.Report({Today, SegmentSource, SegmentError});
        // --measured: a PCR that differs from the replay in any bank, or an
        // event whose data does not hash to its digest: the log does not
        // hold up either way.
        if (Options.Measured && Today.Measured &&
            (Today.Measured->ReplayDiffers() || Today.Measured->Facts.HasUnprovenData()))
            Result.ExitStatus = ExitReplayDiffers;
    }
    if (Today.MeasuredUnreadable) {
        Result.Errors += MeasuredError;
        if (Result.ExitStatus == ExitSuccess)
            Result.ExitStatus = ExitReadFailure;
    }
    Result.OutputIsMetrics = Row.OutputIsMetrics;
    Result.OutputComplete = true;
    return Result;
}

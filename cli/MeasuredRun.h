// SPDX-License-Identifier: MIT
// The report's measured part: the measured boot from the TPM's event log
// (the machine's, or --event-log FILE) and the TPM's PCR values (the
// machine's, or --pcr-values FILE), as a report run (--measured, --json,
// --metrics, --compare) and the watch read it.
#pragma once

#include "RunResult.h"
#include "MeasuredReport.h"
#include "Options.h"

#include <optional>
#include <string>

// How a run uses the measured part: as a part of the report (--json,
// --metrics, --compare, the watch), kept whole in a saved report, or as the
// whole report (--measured), where the log may be as large as a log is and
// a failure to read it is the run's.
enum class TMeasuredNeed { ReportPart, WholeLog };

// The measured part: from --event-log FILE (judged by --pcr-values FILE
// where given), else from the machine's log and TPM where the run reads
// the machine (no --image). As a report part, a machine without a TPM or a
// log gives none and no problem, and a machine's log that cannot be read
// only a Problem. With --measured, the boot applications are checked
// against their files on the machine's mounted EFI system partition, or
// in --esp DIR (a failure to open it is the run's); a saved log's against
// none unless --esp is given.
struct TMeasuredReading {
    std::optional<TMeasuredReport> Report;
    // None read from the machine: why, as one sentence (the log refused, or
    // not one that can be read). Empty when there is simply none.
    std::string Problem;
    // The machine's log is there but cannot be used (it does not parse, is
    // over a limit, or its read failed): Problem says why, and every mode
    // says so on standard error and exits ExitReadFailure (the watch: a
    // change), the metrics with fwreport_measured_read_success 0.
    bool Unreadable = false;
    // A file the command line names cannot be used: the run ends with
    // Failure (its error line) and this status.
    std::optional<int> FailureStatus;
    std::string Failure;
};

// The largest log a report keeps: its hex form and the rest of the report
// stay well inside the 16 MiB a report file may have (MaxReportFileSize),
// so the baseline saved is one the next run can read. Real logs are tens
// of KiB.
constexpr std::uint64_t MaxReportedEventLogSize = 4u << 20;

TMeasuredReading ReadMeasuredPart(const TOptions& Options, TMeasuredNeed Need = TMeasuredNeed::ReportPart);

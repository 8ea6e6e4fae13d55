// SPDX-License-Identifier: MIT
// fwreport-cli --measured: the measured boot from the TPM's event log (the
// machine's, or --event-log FILE) and the TPM's PCR values (the machine's,
// or --pcr-values FILE), as text or JSON.
#pragma once

#include "RunResult.h"
#include "MeasuredReport.h"
#include "Options.h"

#include <optional>
#include <string>

TCliResult RunMeasured(const TCliOptions& Options);

// The measured part that a report run (--json, --metrics, --compare) or the
// watch adds: from --event-log FILE (judged by --pcr-values FILE where
// given), else from the machine's log and TPM where the run reads the
// machine (no --image). A machine without a TPM or a log gives none and no
// problem.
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

TMeasuredReading ReadMeasuredPart(const TCliOptions& Options);

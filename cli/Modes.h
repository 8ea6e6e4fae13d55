// SPDX-License-Identifier: MIT
// fwreport-cli's modes as one table: each mode is one row, with the flag
// that chooses it, the options that may go with it, the parts of the
// report it needs, how it runs, and its views of a report, of a comparison
// and of a failure. The parser (Options.cpp) checks a command line against
// the rows; the run (Run.cpp) looks its row up once and runs it.
#pragma once

#include "Options.h"
#include "ReportParts.h"
#include "RunResult.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What a mode's report reads of the segment.
enum class TSegmentNeed { None, TextsAndDigest, All };

// The parts of the report a mode needs. The measured part is added where
// the machine or --event-log has one; --measured makes it the only part,
// and required.
struct TPartsNeeded {
    TSegmentNeed Segment = TSegmentNeed::None;
    bool Measured = false;
    // Where the segment cannot be read but the measured part can, the run
    // goes on with the measured part alone (and says so once).
    bool MeasuredSuffices = false;
};

// What a mode's views are given: the report, and where its segment could
// not be read, from where and why not.
struct TReportRead {
    const TReport& Report;
    std::string_view SegmentSource;
    std::string_view SegmentError;  // empty: the segment was read, or not asked for
};

// A comparison of a saved report with today's, part by part.
struct TComparisonRead {
    const TSavedReport& Saved;
    const TComparison& Compared;
    const TReport& Today;
};

struct TModeRow;

// A mode's run, from its options to its result; never throws for what a
// user can cause. RunReport (ReportRun.h) serves every mode that is a view
// of a report.
using TModeRun = TRunResult (*)(const TOptions& Options, const TModeRow& Row, TLogStyle Style);

// The views a mode gives, each LF-ended text; null where it has none.
using TReportView = std::string (*)(const TReportRead& Report);
using TComparisonView = std::string (*)(const TComparisonRead& Comparison);
// What is printed when the report cannot be made: Report holds what was read.
using TFailureView = std::string (*)(const TReportRead& Report);

struct TModeRow {
    TMode Mode;
    std::optional<TWord> Flag;  // none: the mode without a flag
    bool Alone;                 // the flag is the whole command line
    TWords Allows;              // the options that may go with the flag
    TPartsNeeded Parts;
    TModeRun Run;
    TReportView Report;
    TComparisonView Comparison;  // null: --compare does not go with this mode
    TFailureView Failure;        // null: a failure prints nothing on standard output
    bool OutputIsMetrics;        // the output keeps LF on every platform
};

// Every row, the default mode's first.
std::span<const TModeRow> ModeRows();

// The row of Mode.
const TModeRow& ModeRow(TMode Mode);

// The options that --measured allows beside its mode's flag.
constexpr TWords MeasuredAllows{TWord::EventLog, TWord::PcrValues, TWord::Esp, TWord::Output};

// The parts a run of Row for Options reads: --measured's, a comparison's
// (the whole segment and the measured part), or the row's own.
TPartsNeeded PartsFor(const TOptions& Options, const TModeRow& Row);

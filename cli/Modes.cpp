// SPDX-License-Identifier: MIT
#include "Modes.h"

#include "AttestationRun.h"
#include "Enrol.h"
#include "ModeViews.h"
#include "QuoteRun.h"
#include "ReportRun.h"
#include "Watch.h"

#include <stdexcept>

namespace {

// The modes. To add one: give it a TMode and, where it has a flag of its
// own, a TWord with its text (Options.h, Options.cpp); then one row here:
// the options that may go with its flag, the parts of the report it needs,
// RunReport as its run where it is a view of the report (or a run of its
// own, which builds its result with RunResult.h), and its views (one new
// function in ModeViews.cpp over the views in views/). The parser, the
// run, --output and the failure's metrics follow from the row; the
// synopsis and the help (Options.cpp) and docs/cli.md name it.
constexpr TWords ReportAllows{TWord::Image, TWord::Output};
constexpr TWords MeasuredPartAllows = ReportAllows.With({TWord::EventLog, TWord::PcrValues});
// A comparison's: the report file, and the PCRs its measured part watches.
constexpr TWords ComparisonAllows{TWord::Compare, TWord::WatchPcrs};

const TModeRow Rows[] = {
    {TMode::Full, std::nullopt, false, MeasuredPartAllows.With(ComparisonAllows).With({TWord::Measured, TWord::Esp}),
     {TSegmentNeed::TextsAndDigest, false}, RunReport, FullReportView, TextComparisonView, nullptr, false},
    {TMode::Strings, TWord::Strings, false, ReportAllows, {TSegmentNeed::TextsAndDigest, false}, RunReport,
     StringsReportView, nullptr, nullptr, false},
    {TMode::Fingerprint, TWord::Fingerprint, false, ReportAllows, {TSegmentNeed::TextsAndDigest, false}, RunReport,
     FingerprintReportView, nullptr, nullptr, false},
    {TMode::Structures, TWord::Structures, false, ReportAllows, {TSegmentNeed::All, false}, RunReport,
     StructuresReportView, nullptr, nullptr, false},
    {TMode::Json, TWord::Json, false, MeasuredPartAllows.With(ComparisonAllows).With({TWord::Measured, TWord::Esp}),
     {TSegmentNeed::All, true, true}, RunReport, JsonReportView, JsonComparisonView, nullptr, false},
    {TMode::Metrics, TWord::Metrics, false, MeasuredPartAllows.With(ComparisonAllows), {TSegmentNeed::All, true},
     RunReport, MetricsReportView, MetricsComparisonView, MetricsFailureView, true},
    // The watch makes its own files and prints only what it logs.
    {TMode::Watch, TWord::Watch, false,
     {TWord::Accept, TWord::MetricsFile, TWord::Image, TWord::EventLog, TWord::PcrValues, TWord::WatchPcrs},
     {TSegmentNeed::All, true},
     RunWatch, nullptr, nullptr, nullptr, false},
    {TMode::Help, TWord::Help, true, {}, {}, RunReport, HelpView, nullptr, nullptr, false},
    {TMode::Version, TWord::Version, true, {}, {}, RunReport, VersionView, nullptr, nullptr, false},
    // Who the TPM is: no part of the report; its own text and JSON views.
    {TMode::Enrol, TWord::Enrol, false, {TWord::TpmDevice, TWord::Json, TWord::Output}, {}, RunEnrol, nullptr,
     nullptr, nullptr, false},
    // The verifier's side: a quote judged, a credential made; no report read.
    {TMode::Verify, TWord::Verify, false,
     {TWord::Ak, TWord::AkName, TWord::Nonce, TWord::Baseline, TWord::State, TWord::Machine, TWord::Json,
      TWord::Metrics, TWord::Output},
     {}, RunVerify, nullptr, nullptr, nullptr, false},
    {TMode::MakeCredential, TWord::MakeCredential, false,
     {TWord::Ek, TWord::EkCa, TWord::Name, TWord::Secret, TWord::Output}, {}, RunMakeCredential, nullptr, nullptr,
     nullptr, false},
    // The machine's side: a quote with its report, a credential activated.
    {TMode::Quote, TWord::Quote, false,
     {TWord::Nonce, TWord::QuotePcrs, TWord::EventLog, TWord::TpmDevice, TWord::Json, TWord::Output}, {}, RunQuote,
     nullptr, nullptr, nullptr, false},
    {TMode::Activate, TWord::Activate, false, {TWord::TpmDevice, TWord::Output}, {}, RunActivate, nullptr, nullptr,
     nullptr, false},
};

}  // namespace

std::span<const TModeRow> ModeRows()
{
    return Rows;
}

const TModeRow& ModeRow(TMode Mode)
{
    for (const TModeRow& Row : Rows)
        if (Row.Mode == Mode)
            return Row;
    throw std::logic_error("a mode without a row");
}

TPartsNeeded PartsFor(const TOptions& Options, const TModeRow& Row)
{
    if (Options.Measured)
        return {TSegmentNeed::None, true};
    if (Options.ComparePath)
        return {TSegmentNeed::All, true, true};
    return Row.Parts;
}

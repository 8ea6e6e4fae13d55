// SPDX-License-Identifier: MIT
#include "MeasuredReport.h"

TMeasuredReport BuildMeasuredReport(std::string Source, const std::string& LogBytes, TTpmPcrValues Tpm)
{
    TMeasuredReport Report;
    Report.Source = std::move(Source);
    Report.LogBytes = LogBytes;
    Report.Log = ParseEventLog(LogBytes);
    Report.Replay = ReplayEventLog(Report.Log);
    Report.Tpm = std::move(Tpm);
    Report.Facts = ExtractMeasuredFacts(Report.Log);
    Report.Bank = PreferredBank(Report.Replay, &Report.Tpm);
    if (!Report.Bank) {
        // No bank of the log can be replayed here: the TPM's values are
        // still shown, in SHA-256 where it has that bank.
        for (std::uint16_t Choice : {TpmAlgorithm::Sha256, TpmAlgorithm::Sha1})
            if (Report.Tpm.HasBank(Choice)) {
                Report.Bank = Choice;
                break;
            }
    }
    if (!Report.Bank)
        return Report;
    const TBankReplay* Bank = Report.Replay.Bank(*Report.Bank);
    for (std::uint32_t Pcr = 0; Pcr < ShownPcrCount; ++Pcr) {
        TMeasuredPcr Shown;
        Shown.Pcr = Pcr;
        if (const std::string* Value = Report.Tpm.Find(*Report.Bank, Pcr))
            Shown.TpmValue = *Value;
        if (Bank && Bank->Replayed)
            Shown.ReplayValue = Bank->ValueOf(Pcr);
        Shown.Verdict = JudgePcr(Report.Replay, &Report.Tpm, *Report.Bank, Pcr);
        Report.Pcrs.push_back(std::move(Shown));
    }
    return Report;
}

TMeasuredState MeasuredStateOf(const TMeasuredReport& Report)
{
    return BuildMeasuredState(Report.Log, Report.Replay, Report.Tpm.Values.empty() ? nullptr : &Report.Tpm);
}

std::optional<std::uint64_t> DbxEntryCount(const TMeasuredFacts& Facts)
{
    const TPolicyVariable* Dbx = Facts.Policy.Variable("dbx");
    if (!Dbx || !Dbx->IsSignatureDatabase || !Dbx->ListProblem.empty())
        return std::nullopt;
    return Dbx->Entries.size();
}

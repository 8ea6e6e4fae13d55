// SPDX-License-Identifier: MIT
#include "MeasuredReport.h"

namespace {

// Builds one bank's rows for PCR 0 to ShownPcrCount-1. For a bank the log lists, the replay value
// is filled only when that bank was replayed, so it stays empty otherwise. For a bank only the TPM
// gives, the replay is zeros as long as the TPM's value and is compared directly: a TPM PCR 3 of
// all zeros gives Matches, any other value gives Differs, and no TPM value gives NotInTpm with an
// empty replay value.
TMeasuredBank JudgeBank(const TMeasuredReport& Report, std::uint16_t Algorithm, bool InLog, bool InTpm)
{
    TMeasuredBank Judged;
    Judged.Algorithm = Algorithm;
    Judged.InLog = InLog;
    Judged.InTpm = InTpm;
    const TBankReplay* Bank = Report.Replay.Bank(Algorithm);
    for (std::uint32_t Pcr = 0; Pcr < ShownPcrCount; ++Pcr) {
        TMeasuredPcr Shown;
        Shown.Pcr = Pcr;
        if (const std::string* Value = Report.Tpm.Find(Algorithm, Pcr))
            Shown.TpmValue = *Value;
        if (InLog) {
            if (Bank && Bank->Replayed)
                Shown.ReplayValue = Bank->ValueOf(Pcr);
            // The verdict comes from JudgePcr and not from the two strings above, so it can be
            // NotReplayed (a missing digest) or NoTpmValues even when ReplayValue is filled.
            Shown.Verdict = JudgePcr(Report.Replay, &Report.Tpm, Algorithm, Pcr);
        } else {
            // The firmware extended a bank its log leaves out: whatever the
            // TPM holds there beyond the reset value, the log does not
            // account for.
            Shown.ReplayValue.assign(Shown.TpmValue ? Shown.TpmValue->size() : 0, '\0');
            Shown.Verdict = !Shown.TpmValue                          ? TPcrVerdict::NotInTpm
                            : *Shown.TpmValue == Shown.ReplayValue ? TPcrVerdict::Matches
                                                                   : TPcrVerdict::Differs;
        }
        Judged.Pcrs.push_back(std::move(Shown));
    }
    return Judged;
}

}  // namespace

// Only Differs counts; NotInTpm, NoTpmValues and NotReplayed never make this true.
bool TMeasuredReport::ReplayDiffers() const
{
    for (const TMeasuredBank& Judged : Banks)
        for (const TMeasuredPcr& Pcr : Judged.Pcrs)
            if (Pcr.Verdict == TPcrVerdict::Differs)
                return true;
    return false;
}

// Each bank holds exactly ShownPcrCount rows, so asking about PCR 8 or higher finds nothing and
// returns an empty list.
std::vector<std::uint16_t> TMeasuredReport::DiffersIn(std::uint32_t Pcr) const
{
    std::vector<std::uint16_t> Found;
    for (const TMeasuredBank& Judged : Banks)
        if (Pcr < Judged.Pcrs.size() && Judged.Pcrs[Pcr].Verdict == TPcrVerdict::Differs)
            Found.push_back(Judged.Algorithm);
    return Found;
}

// Linear search that returns the first bank with a matching algorithm.
const TMeasuredBank* TMeasuredReport::FindBank(std::uint16_t Algorithm) const
{
    for (const TMeasuredBank& Judged : Banks)
        if (Judged.Algorithm == Algorithm)
            return &Judged;
    return nullptr;
}

// The order matters: Replay needs Log, and Tpm must be moved into Report before PreferredBank and
// JudgeBank read Report.Tpm.
TMeasuredReport BuildMeasuredReport(std::string Source, std::string LogBytes, TTpmPcrValues Tpm)
{
    TMeasuredReport Report;
    Report.Source = std::move(Source);
    Report.Log = ParseEventLog(std::move(LogBytes));
    Report.Replay = ReplayEventLog(Report.Log);
    Report.Tpm = std::move(Tpm);
    Report.Facts = ExtractMeasuredFacts(Report.Log);
    Report.Bank = PreferredBank(Report.Replay, &Report.Tpm);
    for (const TBankReplay& Bank : Report.Replay.Banks)
        Report.Banks.push_back(JudgeBank(Report, Bank.Algorithm, true, Report.Tpm.HasBank(Bank.Algorithm)));
    // Tpm.Values is sorted by bank then PCR, so each bank's entries are adjacent. Checking back()
    // pushes a TPM-only bank once, e.g. once for SM3 PCR 0 and not again for PCR 1-7.
    for (const auto& [Key, Value] : Report.Tpm.Values)
        if (!Report.Replay.Bank(Key.first) && (Report.Banks.empty() || Report.Banks.back().Algorithm != Key.first))
            Report.Banks.push_back(JudgeBank(Report, Key.first, false, true));
    // Only SHA-256 and SHA-1 are tried here. The bank picked may be one the log lists but cannot
    // replay; its rows then carry NotReplayed verdicts.
    if (!Report.Bank) {
        // No bank of the log can be replayed here: the TPM's values are
        // still shown, in SHA-256 where it has that bank.
        for (std::uint16_t Choice : {TpmAlgorithm::Sha256, TpmAlgorithm::Sha1})
            if (Report.Tpm.HasBank(Choice)) {
                Report.Bank = Choice;
                break;
            }
    }
    // With no bank at all, Pcrs stays empty.
    if (!Report.Bank)
        return Report;
    if (const TMeasuredBank* Shown = Report.FindBank(*Report.Bank))
        Report.Pcrs = Shown->Pcrs;
    return Report;
}

TMeasuredState MeasuredStateOf(const TMeasuredReport& Report)
{
    // An empty TPM map is passed as null, so the state is built from the replay alone.
    return BuildMeasuredState(Report.Log, Report.Replay, Report.Tpm.Values.empty() ? nullptr : &Report.Tpm);
}

// Returns nullopt when dbx is not measured, is not a signature database, or its lists report a
// problem; otherwise it returns the number of its entries.
std::optional<std::uint64_t> DbxEntryCount(const TMeasuredFacts& Facts)
{
    const TPolicyVariable* Dbx = Facts.Policy.Variable("dbx");
    if (!Dbx || !Dbx->IsSignatureDatabase || !Dbx->ListProblem.empty())
        return std::nullopt;
    return Dbx->Entries.size();
}

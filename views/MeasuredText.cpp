// SPDX-License-Identifier: MIT
#include "MeasuredText.h"

#include "Hex.h"

#include <cstdio>

namespace {

std::string Address(std::uint64_t Value)
{
    char Text[24];
    std::snprintf(Text, sizeof Text, "0x%llX", static_cast<unsigned long long>(Value));
    return Text;
}

std::string BankName(std::uint16_t Algorithm)
{
    const std::string Name = AlgorithmName(Algorithm);
    return Name.empty() ? "algorithm " + Address(Algorithm) : Name;
}

std::string TypeName(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    return Name.empty() ? "event type " + Address(Type) : Name;
}

// The digest of the shown bank, else the first, as "sha256 <hex>".
std::string DigestText(const std::vector<TEventDigest>& Digests, std::optional<std::uint16_t> Bank)
{
    for (const TEventDigest& Digest : Digests)
        if (Bank && Digest.Algorithm == *Bank)
            return BankName(Digest.Algorithm) + " " + HexBytes(Digest.Digest);
    if (Digests.empty())
        return "no digest";
    return BankName(Digests.front().Algorithm) + " " + HexBytes(Digests.front().Digest);
}

std::string EventStart(std::uint32_t Index, std::uint32_t Pcr, std::uint32_t Type)
{
    return "  event " + std::to_string(Index) + ", PCR " + std::to_string(Pcr) + ", " + TypeName(Type);
}

std::size_t Utf8Length(std::string_view Text, std::size_t At)
{
    const auto Lead = static_cast<std::uint8_t>(Text[At]);
    std::size_t Length = Lead >= 0xF0 && Lead <= 0xF4 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC2 && Lead < 0xE0 ? 2 : 0;
    if (Lead >= 0xF5 || Length == 0 || At + Length > Text.size())
        return 0;
    for (std::size_t I = 1; I < Length; ++I)
        if ((static_cast<std::uint8_t>(Text[At + I]) & 0xC0) != 0x80)
            return 0;
    // Overlong three- and four-byte forms, surrogates and values past U+10FFFF.
    const auto Second = static_cast<std::uint8_t>(Text[At + 1]);
    if ((Lead == 0xE0 && Second < 0xA0) || (Lead == 0xED && Second >= 0xA0) || (Lead == 0xF0 && Second < 0x90) ||
        (Lead == 0xF4 && Second >= 0x90))
        return 0;
    return Length;
}

}  // namespace

std::string TerminalSafeQuoted(std::string_view Text)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Safe = "\"";
    for (std::size_t At = 0; At < Text.size();) {
        const auto Byte = static_cast<std::uint8_t>(Text[At]);
        if (Byte >= 0x20 && Byte < 0x7F) {
            if (Byte == '"' || Byte == '\\')
                Safe.push_back('\\');
            Safe.push_back(static_cast<char>(Byte));
            ++At;
            continue;
        }
        const std::size_t Length = Byte >= 0x80 ? Utf8Length(Text, At) : 0;
        if (Length == 2 && Byte == 0xC2 && static_cast<std::uint8_t>(Text[At + 1]) < 0xA0) {
            // U+0080-U+009F: C1 controls, which some terminals obey.
            const auto Code = static_cast<std::uint8_t>(Text[At + 1]);
            Safe.append("\\u00").push_back(Digits[Code >> 4]);
            Safe.push_back(Digits[Code & 15]);
            At += 2;
        } else if (Length > 0) {
            Safe.append(Text.substr(At, Length));
            At += Length;
        } else {
            Safe.append("\\x").push_back(Digits[Byte >> 4]);
            Safe.push_back(Digits[Byte & 15]);
            ++At;
        }
    }
    return Safe + "\"";
}

std::string VerdictWords(TPcrVerdict Verdict)
{
    switch (Verdict) {
    case TPcrVerdict::Matches:
        return "matches";
    case TPcrVerdict::Differs:
        return "differs";
    case TPcrVerdict::NotInTpm:
        return "not in the TPM";
    case TPcrVerdict::NoTpmValues:
        return "no TPM values";
    case TPcrVerdict::NotReplayed:
        break;
    }
    return "not replayed";
}

std::string FormatMeasuredText(const TMeasuredReport& Report)
{
    const TEventLog& Log = Report.Log;
    std::string Text = "event log: " + TerminalSafeQuoted(Report.Source) + ", " +
                       (Log.Format == TEventLogFormat::CryptoAgile ? "TPM 2.0 crypto-agile" : "TPM 1.2 SHA-1") +
                       ", " + std::to_string(Log.Events.size()) + " events\n";
    Text += "log banks:";
    for (const TBankReplay& Bank : Report.Replay.Banks)
        Text += " " + BankName(Bank.Algorithm) + (Bank.Replayed ? "" : " (not replayed)");
    Text += "\n";
    if (Report.Tpm.Values.empty()) {
        Text += "TPM: no TPM values\n";
    } else {
        Text += "TPM: ";
        Text += Report.Tpm.TpmVersionMajor ? "version " + std::to_string(*Report.Tpm.TpmVersionMajor) + ".0"
                                           : std::string("version unknown");
        Text += ", banks";
        std::uint16_t Last = 0;
        for (const auto& [Key, Value] : Report.Tpm.Values)
            if (Key.first != Last) {
                Text += " " + BankName(Key.first);
                Last = Key.first;
            }
        Text += "\n";
    }
    if (Report.Replay.StartupLocality)
        Text += "startup locality: " + std::to_string(*Report.Replay.StartupLocality) + "\n";

    if (Report.Bank) {
        Text += "\nPCRs (" + BankName(*Report.Bank) + "):\n";
        for (const TMeasuredPcr& Pcr : Report.Pcrs) {
            // A PCR that differs in another bank differs: the line says so
            // first, and what the bank shown says after it.
            std::string OthersDiffer;
            for (const std::uint16_t Bank : Report.DiffersIn(Pcr.Pcr))
                if (Bank != *Report.Bank)
                    OthersDiffer += (OthersDiffer.empty() ? "" : ", ") + BankName(Bank);
            const std::string Verdict = OthersDiffer.empty() || Pcr.Verdict == TPcrVerdict::Differs
                                            ? VerdictWords(Pcr.Verdict)
                                            : "differs in " + OthersDiffer + " (" + BankName(*Report.Bank) + " " +
                                                  VerdictWords(Pcr.Verdict) + ")";
            Text += "  PCR " + std::to_string(Pcr.Pcr) + "  " +
                    HexBytes(Pcr.TpmValue ? *Pcr.TpmValue : Pcr.ReplayValue) + "  " + Verdict;
            if (Pcr.Verdict == TPcrVerdict::Differs)
                Text += ", the log gives " + HexBytes(Pcr.ReplayValue);
            Text += "\n";
            // The other banks' disagreements, each on its own line.
            for (const TMeasuredBank& Other : Report.Banks)
                if (Other.Algorithm != *Report.Bank && Pcr.Pcr < Other.Pcrs.size() &&
                    Other.Pcrs[Pcr.Pcr].Verdict == TPcrVerdict::Differs) {
                    const TMeasuredPcr& There = Other.Pcrs[Pcr.Pcr];
                    Text += "    differs in " + BankName(Other.Algorithm) + ": the TPM has " +
                            HexBytes(There.TpmValue.value_or("")) + ", the log gives " + HexBytes(There.ReplayValue) +
                            "\n";
                }
        }
    }
    // Every bank judged: what the banks not shown say, and which banks one
    // side alone has.
    if (!Report.Tpm.Values.empty()) {
        std::string Judged, LogOnly, TpmOnly;
        for (const TMeasuredBank& Other : Report.Banks) {
            if (Other.InLog && !Other.InTpm)
                LogOnly += " " + BankName(Other.Algorithm);
            if (!Other.InLog && Other.InTpm)
                TpmOnly += " " + BankName(Other.Algorithm);
            if (Report.Bank && Other.Algorithm == *Report.Bank)
                continue;
            std::size_t Differs = 0, Matches = 0;
            for (const TMeasuredPcr& Pcr : Other.Pcrs) {
                Differs += Pcr.Verdict == TPcrVerdict::Differs;
                Matches += Pcr.Verdict == TPcrVerdict::Matches;
            }
            if (!Other.InLog || !Other.InTpm)
                continue;
            Judged += Judged.empty() ? " " : ", ";
            Judged += BankName(Other.Algorithm) + " " +
                      (Differs ? std::to_string(Differs) + (Differs == 1 ? " differs" : " differ")
                       : Matches == Other.Pcrs.size() ? std::string("matches")
                       : Matches ? std::to_string(Matches) + (Matches == 1 ? " matches" : " match") +
                                       ", the others not replayed"
                                 : std::string("not replayed"));
        }
        if (!Judged.empty())
            Text += "other banks:" + Judged + "\n";
        if (!LogOnly.empty())
            Text += "banks only the log has (the TPM gives no values):" + LogOnly + "\n";
        if (!TpmOnly.empty())
            Text += "banks only the TPM gives (the log does not list them):" + TpmOnly + "\n";
    }

    Text += "\nfirmware events:\n";
    if (Report.Facts.Firmware.empty())
        Text += "  none\n";
    for (const TFirmwareEvent& Event : Report.Facts.Firmware) {
        Text += EventStart(Event.Index, Event.Pcr, Event.Type);
        if (Event.Type == TcgEvent::CrtmVersion || !Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        if (Event.Base)
            Text += ", base " + Address(*Event.Base) + ", length " + Address(Event.Length.value_or(0));
        Text += ", " + DigestText(Event.Digests, Report.Bank) + "\n";
    }

    Text += "\ndrivers and option ROMs (PCR 2):\n";
    if (Report.Facts.Drivers.empty())
        Text += "  none\n";
    for (const TDriverEvent& Event : Report.Facts.Drivers) {
        Text += EventStart(Event.Index, Event.Pcr, Event.Type);
        if (!Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        if (!Event.DevicePath.empty())
            Text += " " + TerminalSafeQuoted(Event.DevicePath);
        if (Event.Base)
            Text += ", base " + Address(*Event.Base) + ", length " + Address(Event.Length.value_or(0));
        Text += ", " + DigestText(Event.Digests, Report.Bank) + "\n";
    }

    const TSecureBootPolicy& Policy = Report.Facts.Policy;
    Text += "\nSecure Boot: ";
    Text += !Policy.SecureBoot ? "not measured" : *Policy.SecureBoot ? "on" : "off";
    Text += "\n";
    for (const TPolicyVariable& Variable : Policy.Variables) {
        if (Variable.Name == "SecureBoot")
            continue;
        Text += "  " + TerminalSafeQuoted(Variable.Name) + ": " + std::to_string(Variable.DataSize) + " bytes";
        if (Variable.IsSignatureDatabase)
            Text += Variable.ListProblem.empty() ? ", " + std::to_string(Variable.Entries.size()) + (Variable.Entries.size() == 1 ? " entry" : " entries")
                                                 : ", signature lists unreadable: " + Variable.ListProblem;
        Text += ", " + DigestText(Variable.Digests, Report.Bank) + "\n";
    }
    Text += "authorities:\n";
    if (Policy.Authorities.empty())
        Text += "  none\n";
    for (const TAuthority& Authority : Policy.Authorities)
        Text += "  event " + std::to_string(Authority.Index) + ", " + TerminalSafeQuoted(Authority.Name) + ": " +
                (Authority.Subject.empty() ? "sha256 " + HexBytes(Authority.Sha256) : TerminalSafeQuoted(Authority.Subject)) +
                "\n";

    if (!Report.Facts.Problems.empty()) {
        Text += "\nunreadable event data:\n";
        for (const TFactProblem& Problem : Report.Facts.Problems)
            Text += "  event " + std::to_string(Problem.Index) + ": " + TerminalSafeQuoted(Problem.What) + "\n";
    }
    return Text;
}

namespace {

// "1 entry", "2 entries".
std::string Count(std::uint64_t Number, const char* One, const char* Many)
{
    return std::to_string(Number) + " " + (Number == 1 ? One : Many);
}

}  // namespace

std::string MeasuredChangeText(const TMeasuredChange& Reason)
{
    const std::string Name = TerminalSafeQuoted(Reason.Name);
    const std::string Where = "base " + Address(Reason.Base) + ", length " + Address(Reason.Length);
    switch (Reason.Kind) {
    case TMeasuredChangeKind::VersionText:
        return "the version text went from " + TerminalSafeQuoted(Reason.Old) + " to " + TerminalSafeQuoted(Reason.New);
    case TMeasuredChangeKind::FirmwareBlobDigest:
        return "the firmware volume at " + Where + " has a new digest: " + HexBytes(Reason.New);
    case TMeasuredChangeKind::FirmwareBlobAdded:
        return "a firmware volume appeared at " + Where;
    case TMeasuredChangeKind::FirmwareBlobRemoved:
        return "the firmware volume at " + Where + " is gone";
    case TMeasuredChangeKind::SecureBoot:
        return "Secure Boot went from " + (Reason.Old.empty() ? std::string("not measured") : Reason.Old) + " to " +
               (Reason.New.empty() ? std::string("not measured") : Reason.New);
    case TMeasuredChangeKind::EntriesGained:
    case TMeasuredChangeKind::EntriesLost:
        return Name + (Reason.Kind == TMeasuredChangeKind::EntriesGained ? " gained " : " lost ") +
               Count(Reason.Count, "entry", "entries") + " (" + std::to_string(Reason.OldCount) + " before, " +
               std::to_string(Reason.NewCount) + " now)";
    case TMeasuredChangeKind::VariableContents:
        return Name + " has new contents";
    case TMeasuredChangeKind::VariableAdded:
        return Name + " is measured now";
    case TMeasuredChangeKind::VariableRemoved:
        return Name + " is no longer measured";
    case TMeasuredChangeKind::DriverAdded:
        return "a new driver or option ROM appeared: " + Name;
    case TMeasuredChangeKind::DriverRemoved:
        return "a driver or option ROM is gone: " + Name;
    case TMeasuredChangeKind::DriverDigest:
        return "the driver or option ROM " + Name + " has a new digest: " + HexBytes(Reason.New);
    case TMeasuredChangeKind::AuthorityAdded:
        return "a new authority verified a boot component: " + Name;
    case TMeasuredChangeKind::AuthorityRemoved:
        return "an authority no longer verifies a boot component: " + Name;
    case TMeasuredChangeKind::BootApplicationAdded:
        return "a new boot application was loaded: " + Name + ", " + HexBytes(Reason.New);
    case TMeasuredChangeKind::BootApplicationRemoved:
        return "a boot application is no longer loaded: " + Name;
    case TMeasuredChangeKind::BootApplicationDigest:
        return "the boot application " + Name + " has a new digest: " + HexBytes(Reason.New);
    case TMeasuredChangeKind::CommandAdded:
    case TMeasuredChangeKind::CommandRemoved: {
        const bool Added = Reason.Kind == TMeasuredChangeKind::CommandAdded;
        const std::string_view Text = Reason.Name;
        constexpr std::string_view Kernel = "kernel_cmdline: ", Grub = "grub_cmd: ";
        const std::string What = Text.substr(0, Kernel.size()) == Kernel ? "the kernel command line " +
                                                                               TerminalSafeQuoted(Text.substr(Kernel.size()))
                                 : Text.substr(0, Grub.size()) == Grub ? "the grub command " +
                                                                             TerminalSafeQuoted(Text.substr(Grub.size()))
                                                                       : "the command " + Name;
        return What + (Added ? " appeared" : " is gone");
    }
    case TMeasuredChangeKind::FileAdded:
        return "grub read a new file: " + Name + ", " + HexBytes(Reason.New);
    case TMeasuredChangeKind::FileRemoved:
        return "grub no longer reads the file " + Name;
    case TMeasuredChangeKind::FileDigest:
        return "the file " + Name + " that grub read has a new digest: " + HexBytes(Reason.New);
    case TMeasuredChangeKind::Unexplained:
        break;
    }
    return "no event of the two logs tells why";
}

std::string FormatMeasuredComparisonText(const TMeasuredComparison& Comparison)
{
    if (Comparison.BankDiffers)
        return "measured: the two states hold different banks, so their PCRs cannot be compared\n";
    std::string Text;
    if (Comparison.LogNotReplayed)
        Text += "measured: an event log cannot be replayed here (no bank of it is one fwreport computes); "
                "the TPM's values and the events' digests were compared\n";
    if (Comparison.Changes.empty())
        return Text + "measured: unchanged\n";
    for (const TPcrChange& Change : Comparison.Changes) {
        Text += "PCR " + std::to_string(Change.Pcr) + " changed: ";
        const std::string Missing = Change.NotReplayed ? "not replayed" : "none";
        if (Change.NotReplayed && Change.Old == Change.New)
            Text += "not replayed, and its events' digests differ\n";
        else
            Text += (Change.Old.empty() ? Missing : HexBytes(Change.Old)) + " -> " +
                    (Change.New.empty() ? Missing : HexBytes(Change.New)) + "\n";
        for (const TMeasuredChange& Reason : Change.Reasons)
            Text += "  " + MeasuredChangeText(Reason) + "\n";
    }
    return Text;
}

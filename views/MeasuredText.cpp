// SPDX-License-Identifier: MIT
#include "MeasuredText.h"

#include "Escape.h"
#include "EventProof.h"
#include "Hex.h"
#include "MeasuredFactWords.h"

#include <algorithm>
#include <map>

namespace {

std::string BankName(std::uint16_t Algorithm)
{
    // AlgorithmName gives an empty string for an algorithm it has no name for; the bank is then
    // named by its number in prefixed hex, so every bank line still says which algorithm it is.
    const std::string Name = AlgorithmName(Algorithm);
    return Name.empty() ? "algorithm " + FormatPrefixedHex(Algorithm) : Name;
}

std::string TypeName(std::uint32_t Type)
{
    return EventTypeWords(Type);
}

// ", unproven" after a fact its digests do not prove.
std::string ProofSuffix(TDataProof Proof)
{
    const std::string Words = ProofWords(Proof);
    return Words.empty() ? std::string() : " (" + Words + ")";
}

// The digest of the requested bank wins. With no bank, or no digest of that bank, the first digest
// stands in, and an event with no digests at all reads "no digest". For example, a bank of nullopt
// never matches in the loop, so the front digest is written.
std::string DigestText(const TEventDigests& Digests, std::optional<std::uint16_t> Bank)
{
    for (const TEventDigest& Digest : Digests)
        if (Bank && Digest.Algorithm == *Bank)
            return BankName(Digest.Algorithm) + " " + FormatHexBytes(Digest.Digest);
    if (Digests.empty())
        return "no digest";
    return BankName(Digests.front().Algorithm) + " " + FormatHexBytes(Digests.front().Digest);
}

std::string EventStart(std::uint32_t Index, std::uint32_t Pcr, std::uint32_t Type)
{
    // Two spaces of indent place these event lines under the section headings that
    // FormatMeasuredText writes.
    return "  event " + std::to_string(Index) + ", PCR " + std::to_string(Pcr) + ", " + TypeName(Type);
}

std::string ByteCount(std::uint64_t Count)
{
    // Only a count of exactly 1 takes the singular: 0 gives "0 bytes", 1 gives "1 byte".
    return std::to_string(Count) + (Count == 1 ? " byte" : " bytes");
}

std::string BootOptionNumber(std::uint16_t Number)
{
    // A boot option number is written as four hex digits after "Boot". FormatHex pads it, so
    // option 1 gives "Boot" followed by four digits ending in 1.
    return "Boot" + FormatHex(Number, 4);
}

// One event of the boot chain, without its line end; empty for a separator,
// which the view sums up on one line.
std::string BootEventText(const TBootEvent& Event, std::optional<std::uint16_t> Bank, const TBootFileCheck* OnDisk)
{
    // Boot events are indented four spaces, one level deeper than the "  PCR n:" heading that
    // FormatMeasuredText writes above them.
    std::string Text = "    event " + std::to_string(Event.Index) + ", ";
    switch (Event.Kind) {
    case TBootEventKind::BootOrder: {
        Text += "BootOrder:";
        // The first option follows a space and the rest follow ", ". An empty order gets the word
        // "empty" instead of a list.
        for (std::size_t I = 0; I < Event.BootOrder.size(); ++I)
            Text += (I == 0 ? " " : ", ") + BootOptionNumber(Event.BootOrder[I]);
        if (Event.BootOrder.empty())
            Text += " empty";
        break;
    }
    case TBootEventKind::BootOption:
        // This kind dereferences Event.Option, so a BootOption event must carry its parsed option.
        Text += TerminalSafeQuoted(Event.Name) + ": " + TerminalSafeQuoted(Event.Option->Description);
        if (!Event.Option->FilePath.Empty())
            Text += ", " + TerminalSafeQuoted(DevicePathWords(Event.Option->FilePath));
        break;
    case TBootEventKind::BootVariable:
        Text += TerminalSafeQuoted(Event.Name) + ": " + ByteCount(Event.DataSize);
        break;
    case TBootEventKind::HandoffTables:
        Text += "tables handed to the OS:";
        for (const auto& [Guid, Address] : Event.Tables)
            Text += " " + Guid + " at " + ::FormatPrefixedHex(Address);
        Text += ", " + DigestText(Event.Digests, Bank);
        break;
    case TBootEventKind::BootApplication:
        Text += "boot application ";
        // The most specific name available is chosen: the device path's file path, else the whole
        // device path in words, else a fixed phrase saying there is none.
        Text += !Event.DevicePath.FilePath.empty() ? TerminalSafeQuoted(Event.DevicePath.FilePath)
                : !Event.DevicePath.Empty()        ? TerminalSafeQuoted(DevicePathWords(Event.DevicePath))
                                                   : std::string("without a device path");
        Text += ", " + DigestText(Event.Digests, Bank);
        // OnDisk is null when no ESP was checked or when the ESP check has no entry for this
        // event's index. The on-disk words are then left out.
        if (OnDisk)
            Text += ", on disk: " + ShowControlBytes(OnDiskWords(*OnDisk), TShownBytes::Utf8Text);
        break;
    case TBootEventKind::Gpt:
        // The GPT text spans several lines, one indented line per partition. Only the last of them
        // goes without a line end, and the caller adds that one.
        Text += "GPT of disk " + Event.Gpt->DiskGuid + ", " + std::to_string(Event.Gpt->Partitions.size()) +
                (Event.Gpt->Partitions.size() == 1 ? " partition" : " partitions");
        for (const TGptPartition& Partition : Event.Gpt->Partitions)
            Text += "\n      partition " + Partition.UniqueGuid + ", type " + Partition.TypeGuid + ", " +
                    TerminalSafeQuoted(Partition.Name);
        break;
    case TBootEventKind::Action:
        Text += TypeName(Event.Type) + " " + TerminalSafeQuoted(Event.Text);
        break;
    case TBootEventKind::GrubCommand:
        Text += "grub command " + TerminalSafeQuoted(Event.Text);
        break;
    case TBootEventKind::KernelCommandLine:
        Text += "kernel command line " + TerminalSafeQuoted(Event.Text);
        break;
    case TBootEventKind::ModuleCommandLine:
        Text += "module command line " + TerminalSafeQuoted(Event.Text);
        break;
    case TBootEventKind::LoadedFile:
        Text += "file " + TerminalSafeQuoted(Event.Text) + ", " + DigestText(Event.Digests, Bank);
        break;
    case TBootEventKind::MokVariable:
        Text += "MOK variable " + TerminalSafeQuoted(Event.Text) + ", " + DigestText(Event.Digests, Bank);
        break;
    case TBootEventKind::EventTag:
        // The tags of the PC Client BIOS profile; UEFI firmware's own tags
        // carry their text.
        Text += Event.TagId == 1u ? std::string("SMBIOS tables") : "tag 0x" + FormatHex(Event.TagId.value_or(0), 8);
        if (!Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        Text += ", " + DigestText(Event.Digests, Bank);
        break;
    case TBootEventKind::Separator:
        // A separator returns before the proof suffix is added. The caller never writes it as a
        // line and gathers separators into one summary instead.
        return {};
    case TBootEventKind::Other:
        Text += TypeName(Event.Type);
        if (!Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        Text += ", " + ByteCount(Event.DataSize) + ", " + DigestText(Event.Digests, Bank);
        break;
    }
    // The proof suffix is appended to every kind that reaches here, so any kind of event can be
    // marked with the words ProofWords gives.
    return Text + ProofSuffix(Event.Proof);
}

}  // namespace

std::string VerdictWords(TPcrVerdict Verdict)
{
    // NotReplayed, and any value outside the listed cases, falls out of the switch to "not
    // replayed".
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
    // The header line gives the log's source, its format and its event count. Any format other
    // than CryptoAgile is written as TPM 1.2 SHA-1.
    std::string Text = "event log: " + TerminalSafeQuoted(Report.Source) + ", " +
                       (Log.Format == TEventLogFormat::CryptoAgile ? "TPM 2.0 crypto-agile" : "TPM 1.2 SHA-1") +
                       ", " + std::to_string(Log.Events.size()) + " events\n";
    Text += "log banks:";
    // Each bank of the replay is listed, whether or not it was replayed, and those not replayed
    // are marked.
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
        // A bank name is written only when it differs from the one just written. Entries of one
        // bank that sit next to each other therefore name it once.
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

    // The PCR table is written only when a bank was chosen to show, and values and verdicts are
    // given in that bank.
    if (Report.Bank) {
        Text += "\nPCRs (" + BankName(*Report.Bank) + "):\n";
        for (const TMeasuredPcr& Pcr : Report.Pcrs) {
            // A PCR that differs in another bank differs: the line says so
            // first, and what the bank shown says after it.
            std::string OthersDiffer;
            for (const std::uint16_t Bank : Report.DiffersIn(Pcr.Pcr))
                if (Bank != *Report.Bank)
                    OthersDiffer += (OthersDiffer.empty() ? "" : ", ") + BankName(Bank);
            // The shown bank's own Differs verdict stays plain, because each other bank's
            // differing values get their own lines below. Otherwise, a difference in another bank
            // leads the verdict. For example, a PCR that matches in the shown bank but differs in
            // one other bank reads "differs in <other bank> (<shown bank> matches)".
            const std::string Verdict = OthersDiffer.empty() || Pcr.Verdict == TPcrVerdict::Differs
                                            ? VerdictWords(Pcr.Verdict)
                                            : "differs in " + OthersDiffer + " (" + BankName(*Report.Bank) + " " +
                                                  VerdictWords(Pcr.Verdict) + ")";
            // The TPM's value is shown when the TPM has one; otherwise the value the replay
            // computed is shown.
            Text += "  PCR " + std::to_string(Pcr.Pcr) + "  " +
                    FormatHexBytes(Pcr.TpmValue ? *Pcr.TpmValue : Pcr.ReplayValue) + "  " + Verdict;
            if (Pcr.Verdict == TPcrVerdict::Differs)
                Text += ", the log gives " + FormatHexBytes(Pcr.ReplayValue);
            Text += "\n";
            // The other banks' disagreements, each on its own line.
            for (const TMeasuredBank& Other : Report.Banks)
                if (Other.Algorithm != *Report.Bank && Pcr.Pcr < Other.Pcrs.size() &&
                    Other.Pcrs[Pcr.Pcr].Verdict == TPcrVerdict::Differs) {
                    const TMeasuredPcr& There = Other.Pcrs[Pcr.Pcr];
                    Text += "    differs in " + BankName(Other.Algorithm) + ": the TPM has " +
                            FormatHexBytes(There.TpmValue.value_or("")) + ", the log gives " + FormatHexBytes(There.ReplayValue) +
                            "\n";
                }
        }
    }
    // Every bank judged: what the banks not shown say, and which banks one
    // side alone has.
    if (!Report.Tpm.Values.empty()) {
        // Banks only one side has are listed before the shown bank is skipped, so the shown bank
        // can also appear among them.
        std::string Judged, LogOnly, TpmOnly;
        for (const TMeasuredBank& Other : Report.Banks) {
            if (Other.InLog && !Other.InTpm)
                LogOnly += " " + BankName(Other.Algorithm);
            if (!Other.InLog && Other.InTpm)
                TpmOnly += " " + BankName(Other.Algorithm);
            if (Report.Bank && Other.Algorithm == *Report.Bank)
                continue;
            std::size_t Differs = 0, Matches = 0;
            // The counts are taken before the InLog and InTpm test, but they are written only for
            // banks both sides have.
            for (const TMeasuredPcr& Pcr : Other.Pcrs) {
                Differs += Pcr.Verdict == TPcrVerdict::Differs;
                Matches += Pcr.Verdict == TPcrVerdict::Matches;
            }
            if (!Other.InLog || !Other.InTpm)
                continue;
            Judged += Judged.empty() ? " " : ", ";
            // Any difference outweighs matches. When nothing differs, a full match reads
            // "matches". A partial match is counted: 20 matching of 24 PCRs reads "20 match, the
            // others not replayed". No match at all reads "not replayed".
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
        // A CRTM version event always shows its text, even an empty one, so that its quoted form
        // appears. Other firmware events show text only when they have some.
        if (Event.Type == TcgEvent::CrtmVersion || !Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        if (Event.Base)
            Text += ", base " + FormatPrefixedHex(*Event.Base) + ", length " + FormatPrefixedHex(Event.Length.value_or(0));
        Text += ", " + DigestText(Event.Digests, Report.Bank) + ProofSuffix(Event.Proof) + "\n";
    }

    Text += "\ndrivers and option ROMs (PCR 2):\n";
    if (Report.Facts.Drivers.empty())
        Text += "  none\n";
    for (const TDriverEvent& Event : Report.Facts.Drivers) {
        Text += EventStart(Event.Index, Event.Pcr, Event.Type);
        // An option ROM event is labelled as one in place of its own text. Its device path, when
        // present, still follows.
        if (Event.OptionRomPfa)
            Text += " \"option ROM\"";
        else if (!Event.Text.empty())
            Text += " " + TerminalSafeQuoted(Event.Text);
        if (!Event.DevicePath.Empty())
            Text += " " + TerminalSafeQuoted(DevicePathWords(Event.DevicePath));
        if (Event.Base)
            Text += ", base " + FormatPrefixedHex(*Event.Base) + ", length " + FormatPrefixedHex(Event.Length.value_or(0));
        Text += ", " + DigestText(Event.Digests, Report.Bank) + ProofSuffix(Event.Proof) + "\n";
    }

    const TSecureBootPolicy& Policy = Report.Facts.Policy;
    Text += "\nSecure Boot: ";
    // The SecureBoot value can be absent for two reasons: the variable was measured but not
    // proven, or it was never measured. This test tells the two apart.
    const bool SecureBootMeasured = std::any_of(Policy.Variables.begin(), Policy.Variables.end(),
                                                [](const TPolicyVariable& Variable) { return Variable.Name == "SecureBoot"; });
    Text += Policy.SecureBoot        ? (*Policy.SecureBoot ? "on" : "off")
            : SecureBootMeasured ? "unknown, its variable is not proven (see the problems)"
                                 : "not measured";
    Text += "\n";
    for (const TPolicyVariable& Variable : Policy.Variables) {
        // A trusted SecureBoot variable is already summed up as on or off in the heading line, so
        // it is not listed again.
        if (Variable.Name == "SecureBoot" && Variable.Trusted)
            continue;
        Text += "  " + TerminalSafeQuoted(Variable.Name) + ": " + ByteCount(Variable.DataSize);
        if (Variable.IsSignatureDatabase)
            Text += Variable.ListProblem.empty() ? ", " + std::to_string(Variable.Entries.size()) + (Variable.Entries.size() == 1 ? " entry" : " entries")
                                                 : ", signature lists unreadable: " + Variable.ListProblem;
        Text += ", " + DigestText(Variable.Digests, Report.Bank);
        // An untrusted variable whose data is proven is still flagged as not being the policy. An
        // unproven one takes the usual proof suffix.
        if (!Variable.Trusted)
            Text += Variable.Proof == TDataProof::Proven ? " (not the policy: see the problems)"
                                                         : ProofSuffix(Variable.Proof);
        Text += "\n";
    }
    Text += "authorities:\n";
    if (Policy.Authorities.empty())
        Text += "  none\n";
    for (const TAuthority& Authority : Policy.Authorities)
        Text += "  event " + std::to_string(Authority.Index) + ", " + TerminalSafeQuoted(Authority.Name) + ": " +
                (Authority.Subject.empty() ? "sha256 " + FormatHexBytes(Authority.Sha256) : TerminalSafeQuoted(Authority.Subject)) +
                ProofSuffix(Authority.Proof) + "\n";

    // The boot chain, by PCR; the separators summed up on one line. The
    // events are grouped where they are, and each line written once, into
    // the text: a log's many events are never held as lines twice.
    std::map<std::uint32_t, std::vector<const TBootEvent*>> ByPcr;
    // Separators are kept apart from the PCR groups because they are written as one summary line
    // after the boot chain.
    std::vector<const TBootEvent*> SeparatorEvents;
    for (const TBootEvent& Event : Report.Facts.BootChain)
        if (Event.Kind == TBootEventKind::Separator)
            SeparatorEvents.push_back(&Event);
        else
            ByPcr[Event.Pcr].push_back(&Event);
    // The stable sort orders separators by PCR but keeps log order among separators of the same
    // PCR.
    std::stable_sort(SeparatorEvents.begin(), SeparatorEvents.end(),
                     [](const TBootEvent* Left, const TBootEvent* Right) { return Left->Pcr < Right->Pcr; });
    std::string Separators;
    for (const TBootEvent* Event : SeparatorEvents) {
        Separators += Separators.empty() ? " PCR " : ", ";
        Separators += std::to_string(Event->Pcr);
        // 0 after UEFI firmware, 0xFFFFFFFF after a BIOS; 1 says the
        // firmware met an error before it.
        if (Event->SeparatorValue == 1u)
            Separators += " (an error)";
        else if (Event->SeparatorValue != 0u && Event->SeparatorValue != 0xFFFFFFFFu)
            Separators += " (not a separator's value)";
        Separators += ProofSuffix(Event->Proof);
    }
    Text += "\nboot chain:\n";
    // The ESP line appears only when boot applications were checked against files on disk.
    if (Report.BootFiles)
        Text += "  boot applications checked against the ESP at " + TerminalSafeQuoted(Report.BootFiles->Partition) + "\n";
    if (ByPcr.empty())
        Text += "  none\n";
    // ByPcr is a std::map, so PCR groups come out in ascending order. Events within a group keep
    // log order.
    for (const auto& [Pcr, Events] : ByPcr) {
        Text += "  PCR " + std::to_string(Pcr) + ":\n";
        for (const TBootEvent* Event : Events)
            Text.append(BootEventText(*Event, Report.Bank,
                                      Report.BootFiles ? Report.BootFiles->Find(Event->Index) : nullptr))
                .append(1, '\n');
    }
    Text += "separators:" + (Separators.empty() ? std::string(" none") : Separators) + "\n";

    // The problems section is left out entirely when no event data had a problem.
    if (!Report.Facts.Problems.empty()) {
        Text += "\nproblems with event data:\n";
        for (const TFactProblem& Problem : Report.Facts.Problems)
            Text += "  event " + std::to_string(Problem.Index) + ": " + TerminalSafeQuoted(FactProblemWords(Problem)) + "\n";
    }
    return Text;
}

namespace {

// "1 entry", "2 entries".
std::string Count(std::uint64_t Number, const char* One, const char* Many)
{
    // Only a count of 1 takes the singular word, so 0 and 2 both take the plural.
    return std::to_string(Number) + " " + (Number == 1 ? One : Many);
}

}  // namespace

std::string MeasuredChangeText(const TMeasuredChange& Reason)
{
    // A change without a name falls back to the words for its event type, provided the type is
    // nonzero. An empty name with type 0 stays empty.
    const std::string Name =
        TerminalSafeQuoted(Reason.Name.empty() && Reason.EventType != 0 ? EventTypeWords(Reason.EventType) : Reason.Name);
    // Where is built for every kind but read only by the firmware volume cases.
    const std::string Where = "base " + FormatPrefixedHex(Reason.Base) + ", length " + FormatPrefixedHex(Reason.Length);
    switch (Reason.Kind) {
    case TMeasuredChangeKind::VersionText:
        return "the version text went from " + TerminalSafeQuoted(Reason.Old) + " to " + TerminalSafeQuoted(Reason.New);
    case TMeasuredChangeKind::FirmwareBlobDigest:
        return "the firmware volume at " + Where + " has a new digest: " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::FirmwareBlobAdded:
        return "a firmware volume appeared at " + Where;
    case TMeasuredChangeKind::FirmwareBlobRemoved:
        return "the firmware volume at " + Where + " is gone";
    case TMeasuredChangeKind::SecureBoot:
        // An empty old or new value means that side did not measure Secure Boot.
        return "Secure Boot went from " + (Reason.Old.empty() ? std::string("not measured") : Reason.Old) + " to " +
               (Reason.New.empty() ? std::string("not measured") : Reason.New);
    case TMeasuredChangeKind::EntriesGained:
    case TMeasuredChangeKind::EntriesLost:
        // One case serves both directions. With Count 2, OldCount 3 and NewCount 5, a gain reads
        // as the name as TerminalSafeQuoted writes it, then " gained 2 entries (3 before, 5 now)".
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
        return "the driver or option ROM " + Name + " has a new digest: " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::AuthorityAdded:
        return "a new authority verified a boot component: " + Name;
    case TMeasuredChangeKind::AuthorityRemoved:
        return "an authority no longer verifies a boot component: " + Name;
    case TMeasuredChangeKind::BootApplicationAdded:
        return "a new boot application was loaded: " + Name + ", " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::BootApplicationRemoved:
        return "a boot application is no longer loaded: " + Name;
    case TMeasuredChangeKind::BootApplicationDigest:
        return "the boot application " + Name + " has a new digest: " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::CommandAdded:
    case TMeasuredChangeKind::CommandRemoved: {
        const bool Added = Reason.Kind == TMeasuredChangeKind::CommandAdded;
        const std::string_view Text = Reason.Name;
        constexpr std::string_view Kernel = KernelCommandLinePrefix, Grub = GrubCommandPrefix;
        // The known prefix is stripped and only the rest is quoted, under a clear label. A shorter
        // text compares its whole self against the prefix and fails. A text with neither prefix is
        // quoted whole, as Name.
        const std::string What = Text.substr(0, Kernel.size()) == Kernel ? "the kernel command line " +
                                                                               TerminalSafeQuoted(Text.substr(Kernel.size()))
                                 : Text.substr(0, Grub.size()) == Grub ? "the grub command " +
                                                                             TerminalSafeQuoted(Text.substr(Grub.size()))
                                                                       : "the command " + Name;
        return What + (Added ? " appeared" : " is gone");
    }
    case TMeasuredChangeKind::FileAdded:
        return "grub read a new file: " + Name + ", " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::FileRemoved:
        return "grub no longer reads the file " + Name;
    case TMeasuredChangeKind::FileDigest:
        return "the file " + Name + " that grub read has a new digest: " + FormatHexBytes(Reason.New);
    case TMeasuredChangeKind::Unexplained:
        break;
    }
    // Unexplained, and any value outside the listed cases, reaches this fallback line.
    return "no event of the two logs tells why";
}

std::string FormatMeasuredComparisonText(const TMeasuredComparison& Comparison)
{
    // With different banks, this single line is the whole output: no per-PCR changes are written.
    if (Comparison.BankDiffers)
        return "measured: the two states hold different banks, so their PCRs cannot be compared\n";
    std::string Text;
    // This note still leads the changes or the "unchanged" line that follows, since here values
    // and digests were compared without a replay.
    if (Comparison.LogNotReplayed)
        Text += "measured: an event log cannot be replayed here (no bank of it is one fwreport computes); "
                "the TPM's values and the events' digests were compared\n";
    if (Comparison.Changes.empty())
        return Text + "measured: unchanged\n";
    for (const TPcrChange& Change : Comparison.Changes) {
        Text += "PCR " + std::to_string(Change.Pcr) + " changed: ";
        // A missing side reads "not replayed" when the PCR was not replayed, and "none" otherwise.
        const std::string Missing = Change.NotReplayed ? "not replayed" : "none";
        // The values can be equal only in the not-replayed case, where the change lies in the
        // events' digests. Writing "x -> x" would show nothing, so a sentence is written instead.
        if (Change.NotReplayed && Change.Old == Change.New)
            Text += "not replayed, and its events' digests differ\n";
        else
            Text += (Change.Old.empty() ? Missing : FormatHexBytes(Change.Old)) + " -> " +
                    (Change.New.empty() ? Missing : FormatHexBytes(Change.New)) + "\n";
        // Each reason goes on its own line, indented two spaces under its PCR.
        for (const TMeasuredChange& Reason : Change.Reasons)
            Text += "  " + MeasuredChangeText(Reason) + "\n";
    }
    return Text;
}

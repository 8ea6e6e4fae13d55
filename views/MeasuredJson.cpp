// SPDX-License-Identifier: MIT
#include "MeasuredJson.h"

#include "BankJson.h"
#include "Hex.h"
#include "MeasuredFactWords.h"
#include "MeasuredText.h"

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

// "proven", "unproven", "not covered" (the digest is of something else),
// "no bank" (covered, but in no bank this code computes).
const char* ProofJson(TDataProof Proof)
{
    // These strings differ from ProofWords': Proven has a word here, and NotCovered or any value
    // outside the enum reaches "not covered".
    switch (Proof) {
    case TDataProof::Proven:
        return "proven";
    case TDataProof::Differs:
        return "unproven";
    case TDataProof::NoBank:
        return "no bank";
    case TDataProof::NotCovered:
        break;
    }
    return "not covered";
}

TJson DevicePathJson(const TDevicePath& Path)
{
    // An empty path is written as JSON null rather than an empty string, so "no path" and a path
    // stay apart.
    return Path.Empty() ? TJson() : TJson(DevicePathWords(Path));
}

TJson TypeJson(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    // The "type" field is a name string for a known type and a plain number otherwise, so a reader
    // must accept both.
    return Name.empty() ? TJson(Type) : TJson(Name);
}

TJson DigestsJson(const TEventDigests& Digests)
{
    // The parser gives each bank once per event, so the keys are new: they
    // are appended, where the ordered object's operator[] would search the
    // keys so far for each (quadratic in a header's thousands of banks).
    TJson Object = TJson::object();
    // get_ref reaches ordered_json's underlying storage, a vector of key and value pairs, so
    // emplace_back appends without a lookup; the reserve keeps it to one allocation.
    auto& Members = Object.get_ref<TJson::object_t&>();
    Members.reserve(Digests.size());
    for (const TEventDigest& Digest : Digests) {
        const std::string Name = AlgorithmName(Digest.Algorithm);
        // An algorithm with no name is keyed by its decimal number.
        Members.emplace_back(Name.empty() ? std::to_string(Digest.Algorithm) : Name, FormatHexBytes(Digest.Digest));
    }
    return Object;
}

// The document written part by part, as nlohmann's dump(2) writes a
// whole tree: each small part (an event, a bank) is built and dumped at
// its depth and appended, so no tree of the whole log is ever held, only
// the text. Names and texts are escaped to ASCII as the whole dump would.
class TJsonWriter {
public:
    // Element first writes the comma and line break due before the bracket; the new level starts
    // Empty so Close can tell "{}" from a filled object.
    void Open(char Bracket)
    {
        Element();
        Text += Bracket;
        Levels.push_back({Bracket == '{' ? '}' : ']'});
    }
    // Each call must match an earlier Open; after the pop, Levels.size() is the parent's depth, so
    // the closing bracket lines up with the line its opener began on, while an empty level closes
    // on the same line as "[]" or "{}", as dump(2) writes it.
    void Close()
    {
        const TLevel Level = Levels.back();
        Levels.pop_back();
        if (!Level.Empty)
            Indent(Levels.size());
        Text += Level.Close;
    }
    // The next member's name, in an object.
    void Key(const char* Name)
    {
        Element();
        // Dumping a one-string TJson quotes and escapes the name exactly as a whole-tree dump
        // would.
        Text += TJson(Name).dump();
        Text += ": ";
        // Tells the next Element to add neither comma nor line break, so the value stays on the
        // key's line.
        AfterKey = true;
    }
    void Value(const TJson& Value)
    {
        Element();
        // Indent 2, ensure_ascii on, and bytes that are not UTF-8 replaced rather than thrown on,
        // so any text from the log dumps without an exception.
        const std::string Dumped = Value.dump(2, ' ', true, nlohmann::json::error_handler_t::replace);
        // A line break in the dump is one between members (one in a string
        // is escaped): each takes this depth's indent too.
        const std::size_t Depth = 2 * Levels.size();
        std::size_t Start = 0;
        // Each break is copied with the depth's spaces after it; the text after the last break is
        // appended once the loop ends.
        for (std::size_t Break = Dumped.find('\n'); Break != std::string::npos; Break = Dumped.find('\n', Start)) {
            Text.append(Dumped, Start, Break + 1 - Start).append(Depth, ' ');
            Start = Break + 1;
        }
        Text.append(Dumped, Start);
    }
    void Member(const char* Name, const TJson& Part)
    {
        Key(Name);
        Value(Part);
    }

    std::string Text;

private:
    // Close is the bracket that ends the level; Empty stays true until its first member or
    // element.
    struct TLevel {
        char Close;
        bool Empty = true;
    };
    // Before a member's name or an array's element: the comma and line of
    // the one before.
    void Element()
    {
        // A value right after its key continues that key's line.
        if (AfterKey) {
            AfterKey = false;
            return;
        }
        // The root value has nothing before it.
        if (Levels.empty())
            return;
        if (!Levels.back().Empty)
            Text += ',';
        Levels.back().Empty = false;
        Indent(Levels.size());
    }
    void Indent(std::size_t Depth) { Text.append(1, '\n').append(2 * Depth, ' '); }

    std::vector<TLevel> Levels;
    bool AfterKey = false;
};

// For any event struct with Index, Pcr and Type; ordered_json keeps insertion order, so every
// event object starts with "event", "pcr" and "type" in that order.
template <typename TEvent>
TJson EventJson(const TEvent& Event)
{
    TJson Object;
    Object["event"] = Event.Index;
    Object["pcr"] = Event.Pcr;
    Object["type"] = TypeJson(Event.Type);
    return Object;
}

}  // namespace

// A boot application's file on the ESP: the verdict, the file as found,
// why it could not be compared, and the banks that were.
TJson OnDiskJson(const TBootFileCheck& Check)
{
    // Every key is always present, null where there is nothing, so a reader can rely on the
    // object's shape whatever the verdict.
    TJson Banks = TJson::array(), Differs = TJson::array();
    for (std::uint16_t Algorithm : Check.Banks)
        Banks.push_back(BankJson(Algorithm));
    for (std::uint16_t Algorithm : Check.DiffersIn)
        Differs.push_back(BankJson(Algorithm));
    return {{"verdict", OnDiskKey(Check.Verdict)},
            {"path", Check.Path.empty() ? TJson() : TJson(Check.Path)},
            {"problem", Check.Why.empty() ? TJson() : TJson(Check.Verdict == TOnDiskVerdict::NotPe
                                                                  ? OnDiskWords(Check)
                                                                  : Check.Why)},
            {"banks", std::move(Banks)},
            {"differs_in", std::move(Differs)}};
}

// Writes the top-level keys in a fixed order, event_log, tpm, pcrs, bank_verdicts,
// firmware_events, drivers, secure_boot, esp, boot_chain, problems, and each Open below must be
// matched by a Close before the next key.
std::string FormatMeasuredJson(const TMeasuredReport& Report)
{
    TJsonWriter Root;
    Root.Open('{');
    TJson Log;
    Log["source"] = Report.Source;
    Log["format"] = Report.Log.Format == TEventLogFormat::CryptoAgile ? "crypto-agile" : "sha1";
    Log["events"] = Report.Log.Events.size();
    TJson Banks = TJson::array();
    for (const TBankReplay& Bank : Report.Replay.Banks)
        Banks.push_back({{"algorithm", BankJson(Bank.Algorithm)}, {"digest_size", Bank.DigestSize}, {"replayed", Bank.Replayed}});
    Log["banks"] = std::move(Banks);
    Log["startup_locality"] = Report.Replay.StartupLocality ? TJson(*Report.Replay.StartupLocality) : TJson();
    Root.Member("event_log", Log);

    // With no TPM values read, "tpm" is null rather than an empty object.
    if (Report.Tpm.Values.empty()) {
        Root.Member("tpm", nullptr);
    } else {
        TJson Tpm;
        Tpm["version"] = Report.Tpm.TpmVersionMajor ? TJson(*Report.Tpm.TpmVersionMajor) : TJson();
        TJson TpmBanks = TJson::array();
        // Only a repeat of the bank just pushed is dropped, so each bank appears once only when
        // Values yields the entries of one algorithm together.
        for (const auto& [Key, Value] : Report.Tpm.Values)
            if (TpmBanks.empty() || TpmBanks.back() != BankJson(Key.first))
                TpmBanks.push_back(BankJson(Key.first));
        Tpm["banks"] = std::move(TpmBanks);
        Root.Member("tpm", Tpm);
    }

    TJson Pcrs = TJson::array();
    // These are the PCRs of the one bank Report.Bank names; bank_verdicts below repeats every
    // bank's.
    for (const TMeasuredPcr& Pcr : Report.Pcrs)
        Pcrs.push_back({{"pcr", Pcr.Pcr},
                        {"bank", BankJson(*Report.Bank)},
                        {"tpm", Pcr.TpmValue ? TJson(FormatHexBytes(*Pcr.TpmValue)) : TJson()},
                        {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(FormatHexBytes(Pcr.ReplayValue))},
                        {"verdict", VerdictWords(Pcr.Verdict)}});
    Root.Member("pcrs", Pcrs);

    // Every bank judged, the one shown above among them.
    Root.Key("bank_verdicts");
    Root.Open('[');
    for (const TMeasuredBank& Bank : Report.Banks) {
        TJson BankPcrs = TJson::array();
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            BankPcrs.push_back({{"pcr", Pcr.Pcr},
                                {"tpm", Pcr.TpmValue ? TJson(FormatHexBytes(*Pcr.TpmValue)) : TJson()},
                                {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(FormatHexBytes(Pcr.ReplayValue))},
                                {"verdict", VerdictWords(Pcr.Verdict)}});
        Root.Value({{"algorithm", BankJson(Bank.Algorithm)},
                    {"in_log", Bank.InLog},
                    {"in_tpm", Bank.InTpm},
                    {"pcrs", std::move(BankPcrs)}});
    }
    Root.Close();

    Root.Key("firmware_events");
    Root.Open('[');
    for (const TFirmwareEvent& Event : Report.Facts.Firmware) {
        TJson Object = EventJson(Event);
        // A CRTM version event always gets "version", even when empty; other events get
        // "description" only when they have text.
        if (Event.Type == TcgEvent::CrtmVersion || !Event.Text.empty())
            Object[Event.Type == TcgEvent::CrtmVersion ? "version" : "description"] = Event.Text;
        if (Event.Base) {
            Object["base"] = *Event.Base;
            // A base with no length is written as length 0.
            Object["length"] = Event.Length.value_or(0);
        }
        Object["digests"] = DigestsJson(Event.Digests);
        Object["proof"] = ProofJson(Event.Proof);
        Root.Value(Object);
    }
    Root.Close();

    Root.Key("drivers");
    Root.Open('[');
    for (const TDriverEvent& Event : Report.Facts.Drivers) {
        TJson Object = EventJson(Event);
        // An option ROM event is labelled "option ROM" whatever its text holds.
        if (Event.OptionRomPfa)
            Object["text"] = "option ROM";
        else if (!Event.Text.empty())
            Object["text"] = Event.Text;
        if (!Event.DevicePath.Empty())
            Object["device_path"] = DevicePathWords(Event.DevicePath);
        if (Event.Base) {
            Object["base"] = *Event.Base;
            Object["length"] = Event.Length.value_or(0);
        }
        Object["digests"] = DigestsJson(Event.Digests);
        Object["proof"] = ProofJson(Event.Proof);
        Root.Value(Object);
    }
    Root.Close();

    const TSecureBootPolicy& Policy = Report.Facts.Policy;
    Root.Key("secure_boot");
    Root.Open('{');
    Root.Member("enabled", Policy.SecureBoot ? TJson(*Policy.SecureBoot) : TJson());
    Root.Key("variables");
    Root.Open('[');
    for (const TPolicyVariable& Variable : Policy.Variables) {
        TJson Object;
        Object["event"] = Variable.Index;
        Object["name"] = Variable.Name;
        Object["vendor"] = Variable.VendorGuid;
        Object["size"] = Variable.DataSize;
        // Only signature databases get "entries": a count when their list parsed, else null and
        // the problem that stopped it.
        if (Variable.IsSignatureDatabase) {
            if (Variable.ListProblem.empty()) {
                Object["entries"] = Variable.Entries.size();
            } else {
                Object["entries"] = nullptr;
                Object["problem"] = Variable.ListProblem;
            }
        }
        Object["digests"] = DigestsJson(Variable.Digests);
        Object["proof"] = ProofJson(Variable.Proof);
        Object["trusted"] = Variable.Trusted;
        Root.Value(Object);
    }
    Root.Close();
    Root.Key("authorities");
    Root.Open('[');
    for (const TAuthority& Authority : Policy.Authorities)
        Root.Value({{"event", Authority.Index},
                    {"name", Authority.Name},
                    {"subject", Authority.Subject.empty() ? TJson() : TJson(Authority.Subject)},
                    {"sha256", FormatHexBytes(Authority.Sha256)},
                    {"proof", ProofJson(Authority.Proof)}});
    Root.Close();
    // The first Close ends "authorities", this one the "secure_boot" object.
    Root.Close();

    // The ESP whose files the boot applications were checked against.
    if (Report.BootFiles)
        Root.Member("esp", Report.BootFiles->Partition);
    Root.Key("boot_chain");
    Root.Open('[');
    for (const TBootEvent& Event : Report.Facts.BootChain) {
        TJson Object = EventJson(Event);
        Object["kind"] = BootEventKindKey(Event.Kind);
        if (!Event.Name.empty()) {
            Object["name"] = Event.Name;
            Object["vendor"] = Event.VendorGuid;
        }
        // The default branch takes the kinds not listed here, such as commands and loaded files,
        // and always writes "text", even when it is empty.
        switch (Event.Kind) {
        case TBootEventKind::BootOrder: {
            TJson Order = TJson::array();
            for (std::uint16_t Number : Event.BootOrder)
                Order.push_back(Number);
            Object["boot_order"] = std::move(Order);
            break;
        }
        case TBootEventKind::BootOption:
            Object["description"] = Event.Option->Description;
            Object["attributes"] = Event.Option->Attributes;
            Object["device_path"] = DevicePathJson(Event.Option->FilePath);
            Object["file_path"] = Event.Option->FilePath.FilePath.empty() ? TJson() : TJson(Event.Option->FilePath.FilePath);
            break;
        case TBootEventKind::HandoffTables: {
            TJson Tables = TJson::array();
            for (const auto& [Guid, Address] : Event.Tables)
                Tables.push_back({{"guid", Guid}, {"address", Address}});
            Object["tables"] = std::move(Tables);
            break;
        }
        case TBootEventKind::BootApplication:
            // A missing base or length is written as 0.
            Object["base"] = Event.Base.value_or(0);
            Object["length"] = Event.Length.value_or(0);
            Object["device_path"] = DevicePathJson(Event.DevicePath);
            Object["file_path"] = Event.DevicePath.FilePath.empty() ? TJson() : TJson(Event.DevicePath.FilePath);
            // Only where an ESP was looked at, so a saved log's report stays as it was.
            if (Report.BootFiles)
                if (const TBootFileCheck* Check = Report.BootFiles->Find(Event.Index))
                    Object["on_disk"] = OnDiskJson(*Check);
            break;
        case TBootEventKind::Gpt: {
            Object["disk_guid"] = Event.Gpt->DiskGuid;
            TJson Partitions = TJson::array();
            for (const TGptPartition& Partition : Event.Gpt->Partitions)
                Partitions.push_back({{"type", Partition.TypeGuid},
                                      {"guid", Partition.UniqueGuid},
                                      {"first_lba", Partition.FirstLba},
                                      {"last_lba", Partition.LastLba},
                                      {"attributes", Partition.Attributes},
                                      {"name", Partition.Name}});
            Object["partitions"] = std::move(Partitions);
            break;
        }
        case TBootEventKind::Separator:
            // No separator value gives null.
            Object["value"] = Event.SeparatorValue ? TJson(*Event.SeparatorValue) : TJson();
            break;
        case TBootEventKind::EventTag:
            Object["tag"] = Event.TagId.value_or(0);
            Object["text"] = Event.Text.empty() ? TJson() : TJson(Event.Text);
            break;
        case TBootEventKind::BootVariable:
        case TBootEventKind::Other:
            Object["size"] = Event.DataSize;
            if (!Event.Text.empty())
                Object["text"] = Event.Text;
            break;
        default:
            Object["text"] = Event.Text;
            break;
        }
        Object["digests"] = DigestsJson(Event.Digests);
        Object["proof"] = ProofJson(Event.Proof);
        Root.Value(Object);
    }
    Root.Close();

    Root.Key("problems");
    Root.Open('[');
    // Every bank's differing PCRs come first, then the fact problems in the order of
    // Report.Facts.Problems.
    for (const TMeasuredBank& Bank : Report.Banks)
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            if (Pcr.Verdict == TPcrVerdict::Differs)
                Root.Value({{"pcr", Pcr.Pcr},
                                    {"bank", BankJson(Bank.Algorithm)},
                                    {"problem", Bank.InLog ? "the TPM's value differs from the log's replay"
                                                           : "the TPM extended a bank the log does not list"}});
    for (const TFactProblem& Problem : Report.Facts.Problems)
        Root.Value({{"event", Problem.Index}, {"problem", FactProblemWords(Problem)}});
    Root.Close();

    // Names and texts from the log may hold any bytes: escaped to ASCII, and
    // what is not UTF-8 replaced, the output stays valid JSON and plain.
    Root.Close();
    // The final LF that the header promises.
    Root.Text += '\n';
    return std::move(Root.Text);
}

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
    return Path.Empty() ? TJson() : TJson(DevicePathWords(Path));
}

TJson TypeJson(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    return Name.empty() ? TJson(Type) : TJson(Name);
}

TJson DigestsJson(const TEventDigests& Digests)
{
    // The parser gives each bank once per event, so the keys are new: they
    // are appended, where the ordered object's operator[] would search the
    // keys so far for each (quadratic in a header's thousands of banks).
    TJson Object = TJson::object();
    auto& Members = Object.get_ref<TJson::object_t&>();
    Members.reserve(Digests.size());
    for (const TEventDigest& Digest : Digests) {
        const std::string Name = AlgorithmName(Digest.Algorithm);
        Members.emplace_back(Name.empty() ? std::to_string(Digest.Algorithm) : Name, FormatHexBytes(Digest.Digest));
    }
    return Object;
}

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

std::string FormatMeasuredJson(const TMeasuredReport& Report)
{
    TJson Root;
    TJson Log;
    Log["source"] = Report.Source;
    Log["format"] = Report.Log.Format == TEventLogFormat::CryptoAgile ? "crypto-agile" : "sha1";
    Log["events"] = Report.Log.Events.size();
    TJson Banks = TJson::array();
    for (const TBankReplay& Bank : Report.Replay.Banks)
        Banks.push_back({{"algorithm", BankJson(Bank.Algorithm)}, {"digest_size", Bank.DigestSize}, {"replayed", Bank.Replayed}});
    Log["banks"] = std::move(Banks);
    Log["startup_locality"] = Report.Replay.StartupLocality ? TJson(*Report.Replay.StartupLocality) : TJson();
    Root["event_log"] = std::move(Log);

    if (Report.Tpm.Values.empty()) {
        Root["tpm"] = nullptr;
    } else {
        TJson Tpm;
        Tpm["version"] = Report.Tpm.TpmVersionMajor ? TJson(*Report.Tpm.TpmVersionMajor) : TJson();
        TJson TpmBanks = TJson::array();
        for (const auto& [Key, Value] : Report.Tpm.Values)
            if (TpmBanks.empty() || TpmBanks.back() != BankJson(Key.first))
                TpmBanks.push_back(BankJson(Key.first));
        Tpm["banks"] = std::move(TpmBanks);
        Root["tpm"] = std::move(Tpm);
    }

    TJson Pcrs = TJson::array();
    for (const TMeasuredPcr& Pcr : Report.Pcrs)
        Pcrs.push_back({{"pcr", Pcr.Pcr},
                        {"bank", BankJson(*Report.Bank)},
                        {"tpm", Pcr.TpmValue ? TJson(FormatHexBytes(*Pcr.TpmValue)) : TJson()},
                        {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(FormatHexBytes(Pcr.ReplayValue))},
                        {"verdict", VerdictWords(Pcr.Verdict)}});
    Root["pcrs"] = std::move(Pcrs);

    // Every bank judged, the one shown above among them.
    TJson Judged = TJson::array();
    for (const TMeasuredBank& Bank : Report.Banks) {
        TJson BankPcrs = TJson::array();
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            BankPcrs.push_back({{"pcr", Pcr.Pcr},
                                {"tpm", Pcr.TpmValue ? TJson(FormatHexBytes(*Pcr.TpmValue)) : TJson()},
                                {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(FormatHexBytes(Pcr.ReplayValue))},
                                {"verdict", VerdictWords(Pcr.Verdict)}});
        Judged.push_back({{"algorithm", BankJson(Bank.Algorithm)},
                          {"in_log", Bank.InLog},
                          {"in_tpm", Bank.InTpm},
                          {"pcrs", std::move(BankPcrs)}});
    }
    Root["bank_verdicts"] = std::move(Judged);

    TJson Firmware = TJson::array();
    for (const TFirmwareEvent& Event : Report.Facts.Firmware) {
        TJson Object = EventJson(Event);
        if (Event.Type == TcgEvent::CrtmVersion || !Event.Text.empty())
            Object[Event.Type == TcgEvent::CrtmVersion ? "version" : "description"] = Event.Text;
        if (Event.Base) {
            Object["base"] = *Event.Base;
            Object["length"] = Event.Length.value_or(0);
        }
        Object["digests"] = DigestsJson(Event.Digests);
        Object["proof"] = ProofJson(Event.Proof);
        Firmware.push_back(std::move(Object));
    }
    Root["firmware_events"] = std::move(Firmware);

    TJson Drivers = TJson::array();
    for (const TDriverEvent& Event : Report.Facts.Drivers) {
        TJson Object = EventJson(Event);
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
        Drivers.push_back(std::move(Object));
    }
    Root["drivers"] = std::move(Drivers);

    const TSecureBootPolicy& Policy = Report.Facts.Policy;
    TJson SecureBoot;
    SecureBoot["enabled"] = Policy.SecureBoot ? TJson(*Policy.SecureBoot) : TJson();
    TJson Variables = TJson::array();
    for (const TPolicyVariable& Variable : Policy.Variables) {
        TJson Object;
        Object["event"] = Variable.Index;
        Object["name"] = Variable.Name;
        Object["vendor"] = Variable.VendorGuid;
        Object["size"] = Variable.DataSize;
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
        Variables.push_back(std::move(Object));
    }
    SecureBoot["variables"] = std::move(Variables);
    TJson Authorities = TJson::array();
    for (const TAuthority& Authority : Policy.Authorities)
        Authorities.push_back({{"event", Authority.Index},
                               {"name", Authority.Name},
                               {"subject", Authority.Subject.empty() ? TJson() : TJson(Authority.Subject)},
                               {"sha256", FormatHexBytes(Authority.Sha256)},
                               {"proof", ProofJson(Authority.Proof)}});
    SecureBoot["authorities"] = std::move(Authorities);
    Root["secure_boot"] = std::move(SecureBoot);

    TJson Chain = TJson::array();
    for (const TBootEvent& Event : Report.Facts.BootChain) {
        TJson Object = EventJson(Event);
        Object["kind"] = BootEventKindKey(Event.Kind);
        if (!Event.Name.empty()) {
            Object["name"] = Event.Name;
            Object["vendor"] = Event.VendorGuid;
        }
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
            Object["base"] = Event.Base.value_or(0);
            Object["length"] = Event.Length.value_or(0);
            Object["device_path"] = DevicePathJson(Event.DevicePath);
            Object["file_path"] = Event.DevicePath.FilePath.empty() ? TJson() : TJson(Event.DevicePath.FilePath);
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
        Chain.push_back(std::move(Object));
    }
    Root["boot_chain"] = std::move(Chain);

    TJson Problems = TJson::array();
    for (const TMeasuredBank& Bank : Report.Banks)
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            if (Pcr.Verdict == TPcrVerdict::Differs)
                Problems.push_back({{"pcr", Pcr.Pcr},
                                    {"bank", BankJson(Bank.Algorithm)},
                                    {"problem", Bank.InLog ? "the TPM's value differs from the log's replay"
                                                           : "the TPM extended a bank the log does not list"}});
    for (const TFactProblem& Problem : Report.Facts.Problems)
        Problems.push_back({{"event", Problem.Index}, {"problem", FactProblemWords(Problem)}});
    Root["problems"] = std::move(Problems);

    // Names and texts from the log may hold any bytes: escaped to ASCII, and
    // what is not UTF-8 replaced, the output stays valid JSON and plain.
    return Root.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

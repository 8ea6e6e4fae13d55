// SPDX-License-Identifier: MIT
#include "MeasuredJson.h"

#include "Hex.h"
#include "MeasuredText.h"

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

TJson BankJson(std::uint16_t Algorithm)
{
    const std::string Name = AlgorithmName(Algorithm);
    return Name.empty() ? TJson(Algorithm) : TJson(Name);
}

TJson TypeJson(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    return Name.empty() ? TJson(Type) : TJson(Name);
}

TJson DigestsJson(const std::vector<TEventDigest>& Digests)
{
    TJson Object = TJson::object();
    for (const TEventDigest& Digest : Digests) {
        const std::string Name = AlgorithmName(Digest.Algorithm);
        Object[Name.empty() ? std::to_string(Digest.Algorithm) : Name] = HexBytes(Digest.Digest);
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
                        {"tpm", Pcr.TpmValue ? TJson(HexBytes(*Pcr.TpmValue)) : TJson()},
                        {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(HexBytes(Pcr.ReplayValue))},
                        {"verdict", VerdictWords(Pcr.Verdict)}});
    Root["pcrs"] = std::move(Pcrs);

    // Every bank judged, the one shown above among them.
    TJson Judged = TJson::array();
    for (const TMeasuredBank& Bank : Report.Banks) {
        TJson BankPcrs = TJson::array();
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            BankPcrs.push_back({{"pcr", Pcr.Pcr},
                                {"tpm", Pcr.TpmValue ? TJson(HexBytes(*Pcr.TpmValue)) : TJson()},
                                {"replay", Pcr.ReplayValue.empty() ? TJson() : TJson(HexBytes(Pcr.ReplayValue))},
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
        Firmware.push_back(std::move(Object));
    }
    Root["firmware_events"] = std::move(Firmware);

    TJson Drivers = TJson::array();
    for (const TDriverEvent& Event : Report.Facts.Drivers) {
        TJson Object = EventJson(Event);
        if (!Event.Text.empty())
            Object["text"] = Event.Text;
        if (!Event.DevicePath.empty())
            Object["device_path"] = Event.DevicePath;
        if (Event.Base) {
            Object["base"] = *Event.Base;
            Object["length"] = Event.Length.value_or(0);
        }
        Object["digests"] = DigestsJson(Event.Digests);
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
        Variables.push_back(std::move(Object));
    }
    SecureBoot["variables"] = std::move(Variables);
    TJson Authorities = TJson::array();
    for (const TAuthority& Authority : Policy.Authorities)
        Authorities.push_back({{"event", Authority.Index},
                               {"name", Authority.Name},
                               {"subject", Authority.Subject.empty() ? TJson() : TJson(Authority.Subject)},
                               {"sha256", HexBytes(Authority.Sha256)}});
    SecureBoot["authorities"] = std::move(Authorities);
    Root["secure_boot"] = std::move(SecureBoot);

    TJson Problems = TJson::array();
    for (const TMeasuredBank& Bank : Report.Banks)
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            if (Pcr.Verdict == TPcrVerdict::Differs)
                Problems.push_back({{"pcr", Pcr.Pcr},
                                    {"bank", BankJson(Bank.Algorithm)},
                                    {"problem", Bank.InLog ? "the TPM's value differs from the log's replay"
                                                           : "the TPM extended a bank the log does not list"}});
    for (const TFactProblem& Problem : Report.Facts.Problems)
        Problems.push_back({{"event", Problem.Index}, {"problem", Problem.What}});
    Root["problems"] = std::move(Problems);

    // Names and texts from the log may hold any bytes: escaped to ASCII, and
    // what is not UTF-8 replaced, the output stays valid JSON and plain.
    return Root.dump(2, ' ', true, nlohmann::json::error_handler_t::replace) + "\n";
}

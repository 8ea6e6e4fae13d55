// SPDX-License-Identifier: MIT
#include "MeasuredComparison.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace {

// The digest an event is compared by: the state's bank, else the first.
std::string EventDigest(const std::vector<TEventDigest>& Digests, std::uint16_t Bank)
{
    for (const TEventDigest& Digest : Digests)
        if (Digest.Algorithm == Bank)
            return Digest.Digest;
    return Digests.empty() ? std::string() : Digests.front().Digest;
}

TMeasuredChange Change(TMeasuredChangeKind Kind, std::string Name = {}, std::string Old = {}, std::string New = {})
{
    TMeasuredChange Result;
    Result.Kind = Kind;
    Result.Name = std::move(Name);
    Result.Old = std::move(Old);
    Result.New = std::move(New);
    return Result;
}

void CompareFirmware(const TMeasuredState& Old, const TMeasuredState& New, std::uint32_t Pcr,
                     std::vector<TMeasuredChange>& Reasons)
{
    auto Version = [&](const TMeasuredState& State) -> const TFirmwareEvent* {
        for (const TFirmwareEvent& Event : State.Facts.Firmware)
            if (Event.Pcr == Pcr && Event.Type == TcgEvent::CrtmVersion)
                return &Event;
        return nullptr;
    };
    const TFirmwareEvent* OldVersion = Version(Old);
    const TFirmwareEvent* NewVersion = Version(New);
    if ((OldVersion || NewVersion) &&
        (!OldVersion || !NewVersion || OldVersion->Text != NewVersion->Text ||
         EventDigest(OldVersion->Digests, Old.Bank) != EventDigest(NewVersion->Digests, New.Bank)))
        Reasons.push_back(Change(TMeasuredChangeKind::VersionText, {}, OldVersion ? OldVersion->Text : "",
                                 NewVersion ? NewVersion->Text : ""));

    // Blobs (and post codes) by where they lie and what they are called.
    using TKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    auto Blobs = [&](const TMeasuredState& State) {
        std::multimap<TKey, std::string> Found;
        for (const TFirmwareEvent& Event : State.Facts.Firmware)
            if (Event.Pcr == Pcr && Event.Type != TcgEvent::CrtmVersion)
                Found.emplace(TKey{Event.Base.value_or(0), Event.Length.value_or(0), Event.Text},
                              EventDigest(Event.Digests, State.Bank));
        return Found;
    };
    const auto OldBlobs = Blobs(Old);
    const auto NewBlobs = Blobs(New);
    auto Report = [&](TMeasuredChangeKind Kind, const TKey& Key, std::string Before, std::string After) {
        TMeasuredChange Reason = Change(Kind, std::get<2>(Key), std::move(Before), std::move(After));
        Reason.Base = std::get<0>(Key);
        Reason.Length = std::get<1>(Key);
        Reasons.push_back(std::move(Reason));
    };
    for (const auto& Blob : NewBlobs) {
        // Named, not bound: clang 14 cannot capture a structured binding.
        const TKey& Key = Blob.first;
        const std::string& Digest = Blob.second;
        const auto Range = OldBlobs.equal_range(Key);
        if (Range.first == Range.second)
            Report(TMeasuredChangeKind::FirmwareBlobAdded, Key, {}, Digest);
        else if (std::none_of(Range.first, Range.second, [&](const auto& Entry) { return Entry.second == Digest; }))
            Report(TMeasuredChangeKind::FirmwareBlobDigest, Key, Range.first->second, Digest);
    }
    for (const auto& [Key, Digest] : OldBlobs)
        if (NewBlobs.find(Key) == NewBlobs.end())
            Report(TMeasuredChangeKind::FirmwareBlobRemoved, Key, Digest, {});
}

void CompareDrivers(const TMeasuredState& Old, const TMeasuredState& New, std::uint32_t Pcr,
                    std::vector<TMeasuredChange>& Reasons)
{
    // By device path, else text, else (with neither) event type.
    using TKey = std::pair<std::string, std::uint32_t>;
    auto Drivers = [&](const TMeasuredState& State) {
        std::multimap<TKey, std::string> Found;
        for (const TDriverEvent& Event : State.Facts.Drivers)
            if (Event.Pcr == Pcr) {
                const std::string& Name = !Event.DevicePath.Text.empty() ? Event.DevicePath.Text : Event.Text;
                Found.emplace(TKey{Name, Name.empty() ? Event.Type : 0}, EventDigest(Event.Digests, State.Bank));
            }
        return Found;
    };
    auto Report = [&](TMeasuredChangeKind Kind, const TKey& Key, std::string Before, std::string After) {
        TMeasuredChange Reason = Change(Kind, Key.first, std::move(Before), std::move(After));
        Reason.EventType = Key.second;
        Reasons.push_back(std::move(Reason));
    };
    const auto OldDrivers = Drivers(Old);
    const auto NewDrivers = Drivers(New);
    for (const auto& Driver : NewDrivers) {
        const TKey& Key = Driver.first;
        const std::string& Digest = Driver.second;
        const auto Range = OldDrivers.equal_range(Key);
        if (Range.first == Range.second)
            Report(TMeasuredChangeKind::DriverAdded, Key, {}, Digest);
        else if (std::none_of(Range.first, Range.second, [&](const auto& Entry) { return Entry.second == Digest; }))
            Report(TMeasuredChangeKind::DriverDigest, Key, Range.first->second, Digest);
    }
    for (const auto& [Key, Digest] : OldDrivers)
        if (NewDrivers.find(Key) == NewDrivers.end())
            Report(TMeasuredChangeKind::DriverRemoved, Key, Digest, {});
}

const TPolicyVariable* FindVariable(const TMeasuredState& State, std::uint32_t Pcr, const std::string& Name)
{
    const TPolicyVariable* Found = nullptr;
    for (const TPolicyVariable& Variable : State.Facts.Policy.Variables)
        if (Variable.Pcr == Pcr && Variable.Name == Name)
            Found = &Variable;
    return Found;
}

void ComparePolicy(const TMeasuredState& Old, const TMeasuredState& New, std::uint32_t Pcr,
                   std::vector<TMeasuredChange>& Reasons)
{
    std::vector<std::string> Names;
    for (const TMeasuredState* State : {&Old, &New})
        for (const TPolicyVariable& Variable : State->Facts.Policy.Variables)
            if (Variable.Pcr == Pcr && std::find(Names.begin(), Names.end(), Variable.Name) == Names.end())
                Names.push_back(Variable.Name);

    for (const std::string& Name : Names) {
        const TPolicyVariable* Before = FindVariable(Old, Pcr, Name);
        const TPolicyVariable* After = FindVariable(New, Pcr, Name);
        if (Name == "SecureBoot") {
            auto State = [](const TPolicyVariable* Variable) -> std::string {
                return !Variable || Variable->Data.empty() ? "" : Variable->Data[0] != 0 ? "on" : "off";
            };
            if (State(Before) != State(After))
                Reasons.push_back(Change(TMeasuredChangeKind::SecureBoot, Name, State(Before), State(After)));
            continue;
        }
        if (!Before || !After) {
            Reasons.push_back(Change(Before ? TMeasuredChangeKind::VariableRemoved : TMeasuredChangeKind::VariableAdded,
                                     Name));
            continue;
        }
        if (Before->Data == After->Data)
            continue;
        if (!Before->IsSignatureDatabase || !Before->ListProblem.empty() || !After->ListProblem.empty()) {
            Reasons.push_back(Change(TMeasuredChangeKind::VariableContents, Name));
            continue;
        }
        std::multiset<std::string> OldEntries, NewEntries;
        for (const TSignatureEntry& Entry : Before->Entries)
            OldEntries.insert(Entry.Type + Entry.Owner + Entry.Sha256);
        for (const TSignatureEntry& Entry : After->Entries)
            NewEntries.insert(Entry.Type + Entry.Owner + Entry.Sha256);
        std::vector<std::string> Kept;
        std::set_intersection(OldEntries.begin(), OldEntries.end(), NewEntries.begin(), NewEntries.end(),
                              std::back_inserter(Kept));
        TMeasuredChange Counted = Change(TMeasuredChangeKind::EntryCount, Name);
        Counted.OldCount = OldEntries.size();
        Counted.NewCount = NewEntries.size();
        if (Counted.OldCount != Counted.NewCount)
            Reasons.push_back(Counted);
        if (NewEntries.size() > Kept.size()) {
            TMeasuredChange Gained = Counted;
            Gained.Kind = TMeasuredChangeKind::EntriesGained;
            Gained.Count = NewEntries.size() - Kept.size();
            Reasons.push_back(Gained);
        }
        if (OldEntries.size() > Kept.size()) {
            TMeasuredChange Lost = Counted;
            Lost.Kind = TMeasuredChangeKind::EntriesLost;
            Lost.Count = OldEntries.size() - Kept.size();
            Reasons.push_back(Lost);
        }
        if (NewEntries == OldEntries)
            Reasons.push_back(Change(TMeasuredChangeKind::VariableContents, Name));
    }

    auto Authorities = [&](const TMeasuredState& State) {
        std::multiset<std::pair<std::string, std::string>> Found;
        for (const TAuthority& Authority : State.Facts.Policy.Authorities)
            if (Authority.Pcr == Pcr)
                Found.emplace(Authority.Subject.empty() ? Authority.Name : Authority.Subject, Authority.Sha256);
        return Found;
    };
    const auto OldAuthorities = Authorities(Old);
    const auto NewAuthorities = Authorities(New);
    const std::set<std::pair<std::string, std::string>> Keys(NewAuthorities.begin(), NewAuthorities.end());
    for (const auto& Authority : Keys)
        if (OldAuthorities.count(Authority) < NewAuthorities.count(Authority))
            Reasons.push_back(Change(TMeasuredChangeKind::AuthorityAdded, Authority.first, {}, Authority.second));
    const std::set<std::pair<std::string, std::string>> OldKeys(OldAuthorities.begin(), OldAuthorities.end());
    for (const auto& Authority : OldKeys)
        if (NewAuthorities.count(Authority) < OldAuthorities.count(Authority))
            Reasons.push_back(Change(TMeasuredChangeKind::AuthorityRemoved, Authority.first, Authority.second, {}));
}

}  // namespace

TMeasuredState BuildMeasuredState(const TEventLog& Log, const TLogReplay& Replay, const TTpmPcrValues* Tpm)
{
    TMeasuredState State;
    State.Facts = ExtractMeasuredFacts(Log);
    const std::optional<std::uint16_t> Bank = PreferredBank(Replay, Tpm);
    if (!Bank)
        return State;
    State.Bank = *Bank;
    const TBankReplay* Replayed = Replay.Bank(*Bank);
    for (std::uint32_t Pcr = 0; Pcr < 24; ++Pcr) {
        const std::string* FromTpm = Tpm ? Tpm->Find(*Bank, Pcr) : nullptr;
        if (FromTpm)
            State.Pcrs[Pcr] = *FromTpm;
        else if (Replayed && (Pcr < 8 || Replayed->Pcrs.count(Pcr)))
            State.Pcrs[Pcr] = Replayed->ValueOf(Pcr);
    }
    return State;
}

TMeasuredComparison CompareMeasured(const TMeasuredState& Old, const TMeasuredState& New,
                                    std::span<const std::uint32_t> Watched)
{
    TMeasuredComparison Comparison;
    Comparison.Bank = New.Bank;
    if (Old.Bank != New.Bank) {
        Comparison.BankDiffers = true;
        return Comparison;
    }
    for (std::uint32_t Pcr : Watched) {
        const auto OldValue = Old.Pcrs.find(Pcr);
        const auto NewValue = New.Pcrs.find(Pcr);
        TPcrChange Change;
        Change.Pcr = Pcr;
        Change.Old = OldValue != Old.Pcrs.end() ? OldValue->second : std::string();
        Change.New = NewValue != New.Pcrs.end() ? NewValue->second : std::string();
        if (Change.Old == Change.New)
            continue;
        CompareFirmware(Old, New, Pcr, Change.Reasons);
        CompareDrivers(Old, New, Pcr, Change.Reasons);
        ComparePolicy(Old, New, Pcr, Change.Reasons);
        if (Change.Reasons.empty())
            Change.Reasons.push_back(::TMeasuredChange{});
        Comparison.Changes.push_back(std::move(Change));
    }
    return Comparison;
}

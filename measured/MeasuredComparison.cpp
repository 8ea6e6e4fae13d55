// SPDX-License-Identifier: MIT
#include "MeasuredComparison.h"

#include "Tpm2Marshal.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace {

// The digest an event is compared by: the state's bank, else the first.
std::string EventDigest(const TEventDigests& Digests, std::uint16_t Bank)
{
    // Without the bank, the first digest in the log's order is used; an event with no digests
    // compares as the empty string.
    if (const std::optional<std::string_view> Digest = Digests.Find(Bank))
        return std::string(*Digest);
    return Digests.empty() ? std::string() : std::string(Digests.front().Digest);
}

// Fields other than these four keep their defaults.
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
    // Only the first CRTM version event in Pcr is compared; later ones are not looked at.
    auto Version = [&](const TMeasuredState& State) -> const TFirmwareEvent* {
        for (const TFirmwareEvent& Event : State.Facts.Firmware)
            if (Event.Pcr == Pcr && Event.Type == TcgEvent::CrtmVersion)
                return &Event;
        return nullptr;
    };
    const TFirmwareEvent* OldVersion = Version(Old);
    const TFirmwareEvent* NewVersion = Version(New);
    // There is a reason when the version event is on one side only, or when its text or its digest
    // (each in its own state's bank) differs; the absent side's text is empty.
    if ((OldVersion || NewVersion) &&
        (!OldVersion || !NewVersion || OldVersion->Text != NewVersion->Text ||
         EventDigest(OldVersion->Digests, Old.Bank) != EventDigest(NewVersion->Digests, New.Bank)))
        Reasons.push_back(Change(TMeasuredChangeKind::VersionText, {}, OldVersion ? OldVersion->Text : "",
                                 NewVersion ? NewVersion->Text : ""));

    // Blobs (and post codes) by where they lie and what they are called.
    using TKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    // A missing base or length keys as 0, and the multimap keeps several blobs with the same key.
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
    // A new blob is added when no old one has its key, and it has a new digest when none of the
    // old ones under the key has its digest; the old digest reported is the first under the key.
    // Each new entry is checked alone, so two under one key can give two reasons.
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
    // There is one reason per old entry whose key the new state lacks, with that entry's digest.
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
                // The event type joins the key only when neither path nor text names the driver;
                // otherwise it is 0, so a driver whose type changes under the same name is not a
                // change.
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
    // The rules are the same as for the firmware blobs: added, a digest not among the old ones, or
    // removed.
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
    // The last matching variable wins, as the loop does not stop at the first.
    const TPolicyVariable* Found = nullptr;
    for (const TPolicyVariable& Variable : State.Facts.Policy.Variables)
        if (Variable.Pcr == Pcr && Variable.Name == Name)
            Found = &Variable;
    return Found;
}

void ComparePolicy(const TMeasuredState& Old, const TMeasuredState& New, std::uint32_t Pcr,
                   std::vector<TMeasuredChange>& Reasons)
{
    // Names come from both states, the old one's first, each once, in the order first seen.
    std::vector<std::string> Names;
    for (const TMeasuredState* State : {&Old, &New})
        for (const TPolicyVariable& Variable : State->Facts.Policy.Variables)
            if (Variable.Pcr == Pcr && std::find(Names.begin(), Names.end(), Variable.Name) == Names.end())
                Names.push_back(Variable.Name);

    for (const std::string& Name : Names) {
        const TPolicyVariable* Before = FindVariable(Old, Pcr, Name);
        const TPolicyVariable* After = FindVariable(New, Pcr, Name);
        // SecureBoot is judged by its first byte alone: "" when absent or empty, "on" when
        // nonzero, "off" when zero. Other changes to it, and absent against empty, give no reason.
        if (Name == "SecureBoot") {
            auto State = [](const TPolicyVariable* Variable) -> std::string {
                return !Variable || Variable->Data.empty() ? "" : Variable->Data[0] != 0 ? "on" : "off";
            };
            if (State(Before) != State(After))
                Reasons.push_back(Change(TMeasuredChangeKind::SecureBoot, Name, State(Before), State(After)));
            continue;
        }
        // A name comes from at least one state, so exactly one side is missing here.
        if (!Before || !After) {
            Reasons.push_back(Change(Before ? TMeasuredChangeKind::VariableRemoved : TMeasuredChangeKind::VariableAdded,
                                     Name));
            continue;
        }
        if (Before->Data == After->Data)
            continue;
        // Entries are compared only when the old variable is a signature database and neither
        // side's list has a problem; otherwise any difference in data is one VariableContents
        // reason.
        if (!Before->IsSignatureDatabase || !Before->ListProblem.empty() || !After->ListProblem.empty()) {
            Reasons.push_back(Change(TMeasuredChangeKind::VariableContents, Name));
            continue;
        }
        // An entry is the concatenation of type, owner and SHA-256. Multisets keep duplicates, and
        // set_intersection keeps each as often as both sides have it: old {A, A, B} and new {A, C}
        // keep {A}, giving 1 gained and 2 lost, with counts 3 and 2.
        std::multiset<std::string> OldEntries, NewEntries;
        for (const TSignatureEntry& Entry : Before->Entries)
            OldEntries.insert(Entry.Type + Entry.Owner + Entry.Sha256);
        for (const TSignatureEntry& Entry : After->Entries)
            NewEntries.insert(Entry.Type + Entry.Owner + Entry.Sha256);
        std::vector<std::string> Kept;
        std::set_intersection(OldEntries.begin(), OldEntries.end(), NewEntries.begin(), NewEntries.end(),
                              std::back_inserter(Kept));
        // One reason per change: what was gained, what was lost, each with
        // the counts before and after.
        TMeasuredChange Counted = Change(TMeasuredChangeKind::EntriesGained, Name);
        Counted.OldCount = OldEntries.size();
        Counted.NewCount = NewEntries.size();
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
        // Equal entries with unequal data (their order, or bytes the entries do not hold) still
        // need a reason.
        if (NewEntries == OldEntries)
            Reasons.push_back(Change(TMeasuredChangeKind::VariableContents, Name));
    }

    // An authority keys by its subject, else its name, paired with its SHA-256; the multiset
    // counts repeats.
    auto Authorities = [&](const TMeasuredState& State) {
        std::multiset<std::pair<std::string, std::string>> Found;
        for (const TAuthority& Authority : State.Facts.Policy.Authorities)
            if (Authority.Pcr == Pcr)
                Found.emplace(Authority.Subject.empty() ? Authority.Name : Authority.Subject, Authority.Sha256);
        return Found;
    };
    const auto OldAuthorities = Authorities(Old);
    const auto NewAuthorities = Authorities(New);
    // There is one reason per distinct authority whose count rose, however much it rose; the loop
    // below does the same for counts that fell.
    const std::set<std::pair<std::string, std::string>> Keys(NewAuthorities.begin(), NewAuthorities.end());
    for (const auto& Authority : Keys)
        if (OldAuthorities.count(Authority) < NewAuthorities.count(Authority))
            Reasons.push_back(Change(TMeasuredChangeKind::AuthorityAdded, Authority.first, {}, Authority.second));
    const std::set<std::pair<std::string, std::string>> OldKeys(OldAuthorities.begin(), OldAuthorities.end());
    for (const auto& Authority : OldKeys)
        if (NewAuthorities.count(Authority) < OldAuthorities.count(Authority))
            Reasons.push_back(Change(TMeasuredChangeKind::AuthorityRemoved, Authority.first, Authority.second, {}));
}


// PCR 4's boot applications, PCR 8's commands, PCR 9's files: by name, each
// with its digest; a name gained, lost or with a new digest is a reason.
void CompareBootChain(const TMeasuredState& Old, const TMeasuredState& New, std::uint32_t Pcr,
                      std::vector<TMeasuredChange>& Reasons)
{
    // PCR 8's digests are dropped, so commands compare by name and by how many times they ran, and
    // the digest check below never fires for them.
    auto Events = [&](const TMeasuredState& State) {
        std::multimap<std::string, std::string> Found;
        for (const TBootChainEvent& Event : State.BootChain)
            if (Event.Pcr == Pcr)
                Found.emplace(Event.Name, Pcr == 8 ? std::string() : Event.Digest);
        return Found;
    };
    using K = TMeasuredChangeKind;
    // Only PCRs 4, 8 and 9 come here; 9 takes the file kinds.
    const K Added = Pcr == 4 ? K::BootApplicationAdded : Pcr == 8 ? K::CommandAdded : K::FileAdded;
    const K Removed = Pcr == 4 ? K::BootApplicationRemoved : Pcr == 8 ? K::CommandRemoved : K::FileRemoved;
    const K Digest = Pcr == 4 ? K::BootApplicationDigest : K::FileDigest;
    const auto OldEvents = Events(Old);
    const auto NewEvents = Events(New);
    // upper_bound steps to the next distinct name, so each name is handled once with all its
    // entries.
    for (auto Each = NewEvents.begin(); Each != NewEvents.end(); Each = NewEvents.upper_bound(Each->first)) {
        const std::string& Name = Each->first;
        const auto Before = OldEvents.equal_range(Name);
        const auto After = NewEvents.equal_range(Name);
        const auto OldCount = static_cast<std::size_t>(std::distance(Before.first, Before.second));
        const auto NewCount = static_cast<std::size_t>(std::distance(After.first, After.second));
        if (OldCount == 0) {
            // The first new digest under the name is reported.
            Reasons.push_back(Change(Added, Name, {}, After.first->second));
            continue;
        }
        // A digest of today's that the old log never gave under the name.
        for (auto Now = After.first; Now != After.second; ++Now)
            if (std::none_of(Before.first, Before.second, [&](const auto& Then) { return Then.second == Now->second; })) {
                Reasons.push_back(Change(Digest, Name, Before.first->second, Now->second));
                break;
            }
        // This covers a command run more often than before: one "linux" in the old log and two in
        // the new give one CommandAdded with no digests.
        if (Pcr == 8 && NewCount > OldCount)
            Reasons.push_back(Change(Added, Name));
    }
    for (auto Each = OldEvents.begin(); Each != OldEvents.end(); Each = OldEvents.upper_bound(Each->first)) {
        const std::size_t NewCount = NewEvents.count(Each->first);
        // A name is removed when it is gone, or, for PCR 8, when it ran fewer times; the reported
        // digest is the first old one.
        if (NewCount == 0 || (Pcr == 8 && NewCount < OldEvents.count(Each->first)))
            Reasons.push_back(Change(Removed, Each->first, Each->second, {}));
    }
}

}  // namespace

std::vector<TBootChainEvent> BootChainOf(const TMeasuredFacts& Facts, std::uint16_t Bank)
{
    std::vector<TBootChainEvent> Chain;
    std::string LastFile;  // PCR 9's last file, which names an application loaded from memory
    // Events are taken in log order, which LastFile depends on: an application with no file path
    // is named by the PCR 9 file logged before it.
    for (const TBootEvent& Event : Facts.BootChain) {
        TBootChainEvent Found;
        Found.Pcr = Event.Pcr;
        Found.Type = Event.Type;
        Found.Digest = EventDigest(Event.Digests, Bank);
        if (Event.Pcr == 4 && Event.Kind == TBootEventKind::BootApplication) {
            const std::string& Path = Event.DevicePath.FilePath;
            Found.Name = !Path.empty() ? Path : !LastFile.empty() ? LastFile : "(no path)";
        } else if ((Event.Pcr == 8 || Event.Pcr == 9) && Event.Type == TcgEvent::Ipl) {
            // IPL events in PCR 8 and 9 are named by their logged text; only PCR 9's events update
            // LastFile.
            Found.Name = IplLoggedText(Event);
            if (Event.Pcr == 9)
                LastFile = Found.Name;
        } else {
            // Every other event stays out of the chain.
            continue;
        }
        Chain.push_back(std::move(Found));
    }
    return Chain;
}

TMeasuredState BuildMeasuredState(const TEventLog& Log, const TLogReplay& Replay, const TTpmPcrValues* Tpm)
{
    TMeasuredState State;
    State.Facts = ExtractMeasuredFacts(Log);
    // Per PCR, each event except NoAction adds each of its digests in every bank, as the algorithm
    // in 2 big-endian bytes followed by the digest, so any change to a PCR's events, in any bank,
    // changes this string.
    for (const TLogEvent& Event : Log.Events) {
        if (Event.Type == TcgEvent::NoAction)
            continue;
        std::string& Digests = State.EventDigests[Event.Pcr];
        for (const TEventDigest& Digest : Event.Digests)
            Digests.append(BigEndianBytes(Digest.Algorithm, 2)).append(Digest.Digest);
    }
    std::optional<std::uint16_t> Bank = PreferredBank(Replay, Tpm);
    if (!Bank) {
        // No bank replayed: the TPM's values are what is compared, in its
        // SHA-256 bank where it has that, else its first.
        State.LogNotReplayed = true;
        // SHA-256 is preferred, then SHA-1, then the TPM's first bank in Values' order, then the
        // log header's first bank.
        for (std::uint16_t Choice : {TpmAlgorithm::Sha256, TpmAlgorithm::Sha1})
            if (!Bank && Tpm && Tpm->HasBank(Choice))
                Bank = Choice;
        if (!Bank && Tpm && !Tpm->Values.empty())
            Bank = Tpm->Values.begin()->first.first;
        if (!Bank && !Log.Algorithms.empty())
            Bank = Log.Algorithms.front().Algorithm;
    }
    // With no bank at all, the state holds only the facts and the event digests, and no PCR
    // values.
    if (!Bank)
        return State;
    State.Bank = *Bank;
    State.BootChain = BootChainOf(State.Facts, *Bank);
    const TBankReplay* Replayed = Replay.Bank(*Bank);
    // A bank that failed to replay is treated as not replayed at all.
    if (Replayed && !Replayed->Replayed)
        Replayed = nullptr;
    for (std::uint32_t Pcr = 0; Pcr < 24; ++Pcr) {
        // Found is read only when Replayed is set.
        const auto Found = Replayed ? Replayed->Pcrs.find(Pcr) : std::map<std::uint32_t, TPcrReplay>::const_iterator();
        const bool Missing = Replayed && Found != Replayed->Pcrs.end() && Found->second.MissingDigest;
        if (Missing)
            State.NotReplayed.push_back(Pcr);
        const std::string* FromTpm = Tpm ? Tpm->Find(*Bank, Pcr) : nullptr;
        // The TPM's value comes first. A replayed value is used only where the bank's digests were
        // all present, and past PCR 7 only where the replay lists the PCR.
        if (FromTpm)
            State.Pcrs[Pcr] = *FromTpm;
        else if (Replayed && !Missing && (Pcr < 8 || Found != Replayed->Pcrs.end()))
            State.Pcrs[Pcr] = Replayed->ValueOf(Pcr);
    }
    return State;
}

TMeasuredComparison CompareMeasured(const TMeasuredState& Old, const TMeasuredState& New,
                                    std::span<const std::uint32_t> Watched)
{
    TMeasuredComparison Comparison;
    Comparison.Bank = New.Bank;
    Comparison.LogNotReplayed = Old.LogNotReplayed || New.LogNotReplayed;
    // States read in different banks cannot be compared PCR by PCR, so none are.
    if (Old.Bank != New.Bank) {
        Comparison.BankDiffers = true;
        return Comparison;
    }
    auto Events = [](const TMeasuredState& State, std::uint32_t Pcr) {
        const auto Found = State.EventDigests.find(Pcr);
        return Found != State.EventDigests.end() ? Found->second : std::string();
    };
    // There is one change per watched PCR that differs, in Watched's order; a missing value is the
    // empty string.
    for (std::uint32_t Pcr : Watched) {
        const auto OldValue = Old.Pcrs.find(Pcr);
        const auto NewValue = New.Pcrs.find(Pcr);
        TPcrChange Change;
        Change.Pcr = Pcr;
        Change.Old = OldValue != Old.Pcrs.end() ? OldValue->second : std::string();
        Change.New = NewValue != New.Pcrs.end() ? NewValue->second : std::string();
        // Equal values where either side has none prove nothing: the
        // events' digests decide. Where both have values, the events are
        // compared too, so that a log that does not give the TPM's value
        // cannot hide a change.
        if (Change.Old == Change.New && Events(Old, Pcr) == Events(New, Pcr))
            continue;
        // A value missing because the log cannot be replayed, not because
        // the log leaves the PCR alone.
        auto Unreplayed = [Pcr](const TMeasuredState& State, const std::string& Value) {
            return Value.empty() && (State.LogNotReplayed || std::find(State.NotReplayed.begin(), State.NotReplayed.end(),
                                                                        Pcr) != State.NotReplayed.end());
        };
        // NotReplayed marks only a side whose value is empty because its log, or this PCR's part
        // of it, could not be replayed.
        Change.NotReplayed = Unreplayed(Old, Change.Old) || Unreplayed(New, Change.New);
        // Reasons gather in this order: firmware, drivers, policy, then the boot chain.
        CompareFirmware(Old, New, Pcr, Change.Reasons);
        CompareDrivers(Old, New, Pcr, Change.Reasons);
        ComparePolicy(Old, New, Pcr, Change.Reasons);
        if (Pcr == 4 || Pcr == 8 || Pcr == 9)
            CompareBootChain(Old, New, Pcr, Change.Reasons);
        // A change that no rule explains still gets one default reason, so Reasons is never empty.
        if (Change.Reasons.empty())
            Change.Reasons.push_back(::TMeasuredChange{});
        Comparison.Changes.push_back(std::move(Change));
    }
    return Comparison;
}

// SPDX-License-Identifier: MIT
#include "Replay.h"

#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"

#include <algorithm>
#include <cstring>

namespace {

// With its NUL the signature is 16 bytes, so a matching event's data is 17: the signature, then
// one locality byte.
constexpr char StartupLocalitySignature[] = "StartupLocality";  // 16 bytes with its NUL

template <typename TDigest>
std::string AsString(const TDigest& Digest)
{
    return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

// Hashes First followed by Second. An algorithm outside the four handled here yields an empty
// string, so callers must check CanReplay first.
std::string Digest2(std::uint16_t Algorithm, std::string_view First, std::string_view Second)
{
    switch (Algorithm) {
    case TpmAlgorithm::Sha1: {
        TSHA1Context Context;
        TSHA1Digest Digest;
        SHA1Init(Context);
        SHA1Update(Context, First.data(), First.size());
        SHA1Update(Context, Second.data(), Second.size());
        SHA1Final(Context, Digest);
        return AsString(Digest);
    }
    case TpmAlgorithm::Sha256: {
        TSHA256Context Context;
        TSHA256Digest Digest;
        SHA256Init(Context);
        SHA256Update(Context, First.data(), First.size());
        SHA256Update(Context, Second.data(), Second.size());
        SHA256Final(Context, Digest);
        return AsString(Digest);
    }
    // SHA-384 shares the SHA-512 context and update, with its own init and final.
    case TpmAlgorithm::Sha384: {
        TSHA512Context Context;
        TSHA384Digest Digest;
        SHA384Init(Context);
        SHA512Update(Context, First.data(), First.size());
        SHA512Update(Context, Second.data(), Second.size());
        SHA384Final(Context, Digest);
        return AsString(Digest);
    }
    case TpmAlgorithm::Sha512: {
        TSHA512Context Context;
        TSHA512Digest Digest;
        SHA512Init(Context);
        SHA512Update(Context, First.data(), First.size());
        SHA512Update(Context, Second.data(), Second.size());
        SHA512Final(Context, Digest);
        return AsString(Digest);
    }
    default:
        return {};
    }
}

// The size the algorithm's digests have, where this code computes them.
std::size_t NativeSize(std::uint16_t Algorithm)
{
    switch (Algorithm) {
    case TpmAlgorithm::Sha1:
        return 20;
    case TpmAlgorithm::Sha256:
        return 32;
    case TpmAlgorithm::Sha384:
        return 48;
    case TpmAlgorithm::Sha512:
        return 64;
    default:
        return 0;
    }
}

// Matches only an EV_NO_ACTION event in PCR 0 whose 17 bytes start with the signature and its NUL.
// It returns the final byte.
std::optional<std::uint8_t> StartupLocalityOf(const TLogEvent& Event)
{
    if (Event.Type != TcgEvent::NoAction || Event.Pcr != 0 ||
        Event.Data.size() != sizeof StartupLocalitySignature + 1 ||
        std::memcmp(Event.Data.data(), StartupLocalitySignature, sizeof StartupLocalitySignature) != 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(Event.Data.back());
}

}  // namespace

// SM3-256 gets its size of 32 so TPM values of that bank can be size-checked, even though it
// cannot be replayed.
std::size_t DigestSizeOf(std::uint16_t Algorithm)
{
    return Algorithm == TpmAlgorithm::Sm3_256 ? 32 : NativeSize(Algorithm);
}

bool CanReplay(std::uint16_t Algorithm)
{
    return NativeSize(Algorithm) != 0;
}

std::string ExtendPcr(std::uint16_t Algorithm, std::string_view Value, std::string_view Digest)
{
    return Digest2(Algorithm, Value, Digest);
}

// An empty second part makes this the plain digest of Bytes.
std::string DigestBytes(std::uint16_t Algorithm, std::string_view Bytes)
{
    return Digest2(Algorithm, Bytes, {});
}

// A PCR no event names gives DigestSize zeros, e.g. 32 for SHA-256. A bank that was not replayed
// has no PCRs, so it always gives zeros of its stated size.
std::string TBankReplay::ValueOf(std::uint32_t Pcr) const
{
    const auto Found = Pcrs.find(Pcr);
    return Found != Pcrs.end() ? Found->second.Value : std::string(DigestSize, '\0');
}

// The binary search is used only when ByAlgorithm covers every bank. A hand-built replay with an
// empty index falls back to a scan.
const TBankReplay* TLogReplay::Bank(std::uint16_t Algorithm) const
{
    if (ByAlgorithm.size() != Banks.size()) {
        for (const TBankReplay& Bank : Banks)
            if (Bank.Algorithm == Algorithm)
                return &Bank;
        return nullptr;
    }
    // ByAlgorithm holds positions sorted by their bank's algorithm, so lower_bound compares
    // through Banks.
    const auto Found = std::lower_bound(ByAlgorithm.begin(), ByAlgorithm.end(), Algorithm,
                                        [&](std::uint32_t Position, std::uint16_t Wanted) {
                                            return Banks[Position].Algorithm < Wanted;
                                        });
    return Found != ByAlgorithm.end() && Banks[*Found].Algorithm == Algorithm ? &Banks[*Found] : nullptr;
}

// The locality has to be found before any bank starts, because it sets PCR 0's starting value.
// When several events give one, the last wins.
TLogReplay ReplayEventLog(const TEventLog& Log)
{
    TLogReplay Replay;
    for (const TLogEvent& Event : Log.Events)
        if (const std::optional<std::uint8_t> Locality = StartupLocalityOf(Event))
            Replay.StartupLocality = Locality;

    Replay.Banks.reserve(Log.Algorithms.size());
    for (const TLogAlgorithm& Algorithm : Log.Algorithms) {
        TBankReplay Bank;
        Bank.Algorithm = Algorithm.Algorithm;
        Bank.DigestSize = Algorithm.DigestSize;
        // A bank whose stated size is not the algorithm's own would extend
        // with digests the TPM never saw.
        Bank.Replayed = CanReplay(Algorithm.Algorithm) && NativeSize(Algorithm.Algorithm) == Algorithm.DigestSize;
        Replay.Banks.push_back(std::move(Bank));
    }
    Replay.ByAlgorithm.resize(Replay.Banks.size());
    for (std::uint32_t Position = 0; Position < Replay.ByAlgorithm.size(); ++Position)
        Replay.ByAlgorithm[Position] = Position;
    std::sort(Replay.ByAlgorithm.begin(), Replay.ByAlgorithm.end(), [&](std::uint32_t Left, std::uint32_t Right) {
        return Replay.Banks[Left].Algorithm < Replay.Banks[Right].Algorithm;
    });

    // Only the banks of an algorithm computed here are replayed: at most one
    // per algorithm, so a handful, however many the header lists. Each
    // event's digests are looked up once per such bank.
    for (TBankReplay& Bank : Replay.Banks) {
        if (!Bank.Replayed)
            continue;
        // Every PCR starts at zeros. With locality 3, a SHA-256 PCR 0 starts as 31 zero bytes then
        // 0x03.
        const auto Start = [&](TPcrReplay& Pcr, std::uint32_t Index) {
            Pcr.Value.assign(Bank.DigestSize, '\0');
            if (Index == 0 && Replay.StartupLocality)
                Pcr.Value.back() = static_cast<char>(*Replay.StartupLocality);
        };
        for (const TLogEvent& Event : Log.Events) {
            // The PCR entry is created by the first event naming it, EV_NO_ACTION ones included,
            // so it exists before the skip below.
            auto [Entry, New] = Bank.Pcrs.try_emplace(Event.Pcr);
            TPcrReplay& Pcr = Entry->second;
            if (New)
                Start(Pcr, Event.Pcr);
            // The header and the other EV_NO_ACTION events are logged
            // only, never extended.
            if (Event.Type == TcgEvent::NoAction)
                continue;
            const std::optional<std::string_view> Digest = Event.DigestOf(Bank.Algorithm);
            // The PCR keeps its value so far but is marked, and JudgePcr then reports it as
            // NotReplayed.
            if (!Digest) {
                Pcr.MissingDigest = true;
                continue;
            }
            // new value = H(old value || event digest), the same step the TPM takes.
            Pcr.Value = ExtendPcr(Bank.Algorithm, Pcr.Value, *Digest);
            ++Pcr.Extensions;
        }
        if (Replay.StartupLocality) {
            auto [Entry, New] = Bank.Pcrs.try_emplace(0);
            if (New)
                Start(Entry->second, 0);
        }
    }
    return Replay;
}

// Returns a pointer into the map, valid while Values is not changed.
const std::string* TTpmPcrValues::Find(std::uint16_t Algorithm, std::uint32_t Pcr) const
{
    const auto Found = Values.find({Algorithm, Pcr});
    return Found != Values.end() ? &Found->second : nullptr;
}

bool TTpmPcrValues::HasBank(std::uint16_t Algorithm) const
{
    // The map sorts by bank then PCR, so (Algorithm, 0) lands on the bank's lowest PCR when the
    // bank has any.
    const auto Found = Values.lower_bound({Algorithm, 0});
    return Found != Values.end() && Found->first.first == Algorithm;
}

// Checks run in order, so NotReplayed outranks NoTpmValues. A SHA-256 PCR 3 that no event names is
// compared against zeros, while an unnamed PCR 12 is NotReplayed.
TPcrVerdict JudgePcr(const TLogReplay& Replay, const TTpmPcrValues* Tpm, std::uint16_t Algorithm,
                     std::uint32_t Pcr)
{
    const TBankReplay* Bank = Replay.Bank(Algorithm);
    if (!Bank || !Bank->Replayed)
        return TPcrVerdict::NotReplayed;
    const auto Found = Bank->Pcrs.find(Pcr);
    if (Found != Bank->Pcrs.end() && Found->second.MissingDigest)
        return TPcrVerdict::NotReplayed;
    // The firmware's log accounts for PCR 0-7 whether it names them or not;
    // a higher PCR it never names belongs to others (the kernel's IMA in 10,
    // the dynamic root of trust in 17-22), whose events are elsewhere.
    if (Found == Bank->Pcrs.end() && Pcr >= ShownPcrLimit)
        return TPcrVerdict::NotReplayed;
    if (!Tpm || Tpm->Values.empty())
        return TPcrVerdict::NoTpmValues;
    const std::string* Value = Tpm->Find(Algorithm, Pcr);
    if (!Value)
        return TPcrVerdict::NotInTpm;
    return *Value == Bank->ValueOf(Pcr) ? TPcrVerdict::Matches : TPcrVerdict::Differs;
}

// A (bank, PCR) that both the replay and the TPM give is pushed twice; sorting by the defaulted
// bank-then-PCR order puts the copies side by side for unique to drop.
std::vector<TBankPcr> PcrsToJudge(const TLogReplay& Replay, const TTpmPcrValues* Tpm)
{
    std::vector<TBankPcr> Pcrs;
    for (const TBankReplay& Bank : Replay.Banks) {
        if (!Bank.Replayed)
            continue;
        for (std::uint32_t Pcr = 0; Pcr < StaticPcrCount; ++Pcr)
            Pcrs.push_back({Bank.Algorithm, Pcr});
        for (const auto& [Pcr, Value] : Bank.Pcrs)
            if (Pcr >= StaticPcrCount)
                Pcrs.push_back({Bank.Algorithm, Pcr});
    }
    if (Tpm)
        for (const auto& [Key, Value] : Tpm->Values)
            Pcrs.push_back({Key.first, Key.second});
    std::sort(Pcrs.begin(), Pcrs.end());
    Pcrs.erase(std::unique(Pcrs.begin(), Pcrs.end()), Pcrs.end());
    return Pcrs;
}

// When TPM values are given, a preferred bank must be in the TPM too. With a SHA-1 and SHA-256 log
// and a TPM giving only SHA-1, SHA-1 is chosen. The final loop takes the first replayed bank in
// header order whether or not the TPM has it.
std::optional<std::uint16_t> PreferredBank(const TLogReplay& Replay, const TTpmPcrValues* Tpm)
{
    const bool HaveTpm = Tpm && !Tpm->Values.empty();
    for (std::uint16_t Choice : {TpmAlgorithm::Sha256, TpmAlgorithm::Sha1, TpmAlgorithm::Sha384, TpmAlgorithm::Sha512}) {
        const TBankReplay* Bank = Replay.Bank(Choice);
        if (Bank && Bank->Replayed && (!HaveTpm || Tpm->HasBank(Choice)))
            return Choice;
    }
    for (const TBankReplay& Bank : Replay.Banks)
        if (Bank.Replayed)
            return Bank.Algorithm;
    return std::nullopt;
}

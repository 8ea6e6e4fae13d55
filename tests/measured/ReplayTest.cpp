// SPDX-License-Identifier: MIT
#include "Replay.h"

#include "EventLog.h"
#include "PcrValuesText.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace LogBuilder;

namespace {

const std::string Sha1Digest(20, '\x01');
const std::string Sha256Digest(32, '\x02');
const std::string TwoBanks = SpecId({{0x0004, 20}, {0x000B, 32}});

std::string Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data = "data")
{
    return AgileEvent(Pcr, Type, {{0x0004, Sha1Digest}, {0x000B, Sha256Digest}}, Data);
}

// PCR = H(PCR || digest); SHA-256 of 32 zeros then 32 bytes of 2 begins
// 36b7217f (openssl sha256).
TEST(Replay, ExtendsEachBankAndSkipsEventsNotExtended)
{
    const std::string Locality = AgileEvent(0, 3, {{4, std::string(20, '\0')}, {0x000B, std::string(32, '\0')}},
                                            std::string("StartupLocality\0\3", 17));
    const TEventLog Log = ParseEventLog(TwoBanks + Locality + Event(0, 8) + Event(4, 3) + Event(4, 5));
    const TLogReplay Replay = ReplayEventLog(Log);
    EXPECT_EQ(Replay.StartupLocality, 3);
    std::string Start(32, '\0');
    Start.back() = 3;
    const TBankReplay& Bank = *Replay.Bank(0x000B);
    EXPECT_EQ(Bank.ValueOf(0), ExtendPcr(0x000B, Start, Sha256Digest));
    EXPECT_EQ(Bank.Pcrs.at(0).Extensions, 1u);
    EXPECT_EQ(Bank.ValueOf(4), ExtendPcr(0x000B, std::string(32, '\0'), Sha256Digest));
    EXPECT_EQ(Bank.Pcrs.at(4).Extensions, 1u);
    EXPECT_EQ(ExtendPcr(0x000B, std::string(32, '\0'), Sha256Digest).substr(0, 4), "\x36\xb7\x21\x7f")
        << "the extension is not SHA-256 of the old value and the digest";
}

TEST(Replay, VerdictsForEveryCase)
{
    // sm3_256 cannot be replayed here; a sha256 bank whose stated size is
    // wrong is not replayed either.
    const TEventLog Log = ParseEventLog(SpecId({{0x000B, 32}, {0x0012, 32}, {0x0004, 20}}) +
                                        AgileEvent(0, 8, {{0x000B, Sha256Digest}, {0x0012, Sha256Digest}}, "") +
                                        AgileEvent(1, 8, {{0x000B, Sha256Digest}, {0x0012, Sha256Digest}, {4, Sha1Digest}}, ""));
    const TLogReplay Replay = ReplayEventLog(Log);
    TTpmPcrValues Tpm;
    Tpm.Values[{0x000B, 0}] = Replay.Bank(0x000B)->ValueOf(0);
    Tpm.Values[{0x000B, 1}] = std::string(32, '\x7F');
    Tpm.Values[{0x0004, 0}] = std::string(20, '\0');
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 0), TPcrVerdict::Matches);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 1), TPcrVerdict::Differs);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 2), TPcrVerdict::NotInTpm);
    EXPECT_EQ(JudgePcr(Replay, nullptr, 0x000B, 0), TPcrVerdict::NoTpmValues);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x0012, 0), TPcrVerdict::NotReplayed);
    // The SHA-1 digest is missing from PCR 0's event: its SHA-1 replay is not the TPM's.
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x0004, 0), TPcrVerdict::NotReplayed);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000C, 0), TPcrVerdict::NotReplayed);

    const TLogReplay Mislabelled = ReplayEventLog(ParseEventLog(SpecId({{0x000B, 20}}) + AgileEvent(0, 8, {{0x000B, Sha1Digest}}, "")));
    EXPECT_FALSE(Mislabelled.Bank(0x000B)->Replayed);
    EXPECT_EQ(JudgePcr(Mislabelled, nullptr, 0x000B, 0), TPcrVerdict::NotReplayed);
}

// The guests' logs replay to the values their TPM reported, in every bank.
TEST(Replay, SamplesReplayToTheirTpmsValues)
{
    for (const char* Name : {"ovmf-tpm2", "seabios-tpm2", "seabios-tpm12", "ovmf-secboot-tpm2",
                             "ovmf-secboot-plain-vars-tpm2", "ovmf-ms-code-tpm2"}) {
        const TEventLog Log = ParseEventLog(ReadSample(std::string(Name) + ".bin"));
        const TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample(std::string(Name) + ".pcrs"));
        const TLogReplay Replay = ReplayEventLog(Log);
        EXPECT_EQ(Log.Format, std::string(Name) == "seabios-tpm12" ? TEventLogFormat::Sha1 : TEventLogFormat::CryptoAgile);
        std::size_t Judged = 0;
        for (const auto& [Key, Value] : Tpm.Values) {
            const TBankReplay* Bank = Replay.Bank(Key.first);
            ASSERT_NE(Bank, nullptr) << Name;
            // Beyond PCR 7 only the PCRs the firmware's log names are its own.
            if (Key.second >= 8 && !Bank->Pcrs.count(Key.second)) {
                EXPECT_EQ(JudgePcr(Replay, &Tpm, Key.first, Key.second), TPcrVerdict::NotReplayed);
                continue;
            }
            EXPECT_EQ(JudgePcr(Replay, &Tpm, Key.first, Key.second), TPcrVerdict::Matches)
                << Name << " " << AlgorithmName(Key.first) << " PCR " << Key.second;
            ++Judged;
        }
        EXPECT_GE(Judged, 8u) << Name;
    }
}

// A bank is found among thousands, in the header's order or not, and the
// replay of the one bank computed here is the same as beside one bank.
TEST(Replay, ABankAmongThousands)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Banks;
    TDigests Digests;
    for (std::uint16_t Algorithm = 0xFFFF; Algorithm > 0xF000; --Algorithm) {
        Banks.push_back({Algorithm, 1});
        Digests.push_back({Algorithm, "\x05"});
    }
    Banks.insert(Banks.begin() + 1000, {0x000B, 32});
    Digests.insert(Digests.begin() + 7, {0x000B, Sha256Digest});
    const TEventLog Log = ParseEventLog(SpecId(Banks) + AgileEvent(4, 5, Digests, "") + AgileEvent(9, 5, Digests, ""));
    const TLogReplay Replay = ReplayEventLog(Log);
    ASSERT_EQ(Replay.Banks.size(), Banks.size());
    for (const auto& [Algorithm, Size] : Banks) {
        const TBankReplay* Bank = Replay.Bank(Algorithm);
        ASSERT_NE(Bank, nullptr) << Algorithm;
        EXPECT_EQ(Bank->Algorithm, Algorithm);
        EXPECT_EQ(Bank->Replayed, Algorithm == 0x000B) << Algorithm;
    }
    EXPECT_EQ(Replay.Bank(0x0004), nullptr);
    EXPECT_EQ(Replay.Bank(0xF000), nullptr);
    const TLogReplay Alone =
        ReplayEventLog(ParseEventLog(SpecId({{0x000B, 32}}) + AgileEvent(4, 5, {{0x000B, Sha256Digest}}, "") +
                                     AgileEvent(9, 5, {{0x000B, Sha256Digest}}, "")));
    EXPECT_EQ(Replay.Bank(0x000B)->ValueOf(4), Alone.Bank(0x000B)->ValueOf(4));
    EXPECT_EQ(Replay.Bank(0x000B)->ValueOf(9), Alone.Bank(0x000B)->ValueOf(9));

    // A replay put together by hand is searched through.
    TLogReplay ByHand;
    ByHand.Banks.push_back({0x000C, 48, true, {}});
    ByHand.Banks.push_back({0x0004, 20, true, {}});
    ASSERT_NE(ByHand.Bank(0x0004), nullptr);
    EXPECT_EQ(ByHand.Bank(0x0004)->DigestSize, 20u);
}

// PCR 0-15 of every bank replayed, each other PCR the log names, and each
// PCR the TPM gives: each once, in order. Banks the log cannot replay give
// nothing of their own.
TEST(Replay, PcrsToJudgeListEveryBankOfBothSides)
{
    const TEventLog Log = ParseEventLog(SpecId({{0x000B, 32}, {0x0012, 32}, {0x0004, 20}}) +
                                        AgileEvent(17, 5, {{0x000B, Sha256Digest}, {0x0004, Sha1Digest}}, "") +
                                        AgileEvent(2, 5, {{0x000B, Sha256Digest}, {0x0012, Sha256Digest}}, ""));
    const TLogReplay Replay = ReplayEventLog(Log);
    TTpmPcrValues Tpm;
    Tpm.Values[{0x000B, 3}] = std::string(32, '\0');
    Tpm.Values[{0x000B, 23}] = std::string(32, '\0');
    Tpm.Values[{0x000C, 0}] = std::string(48, '\0');
    std::vector<TBankPcr> Expected;
    for (std::uint32_t Pcr = 0; Pcr < 16; ++Pcr)
        Expected.push_back({0x0004, Pcr});
    Expected.push_back({0x0004, 17});
    for (std::uint32_t Pcr = 0; Pcr < 16; ++Pcr)
        Expected.push_back({0x000B, Pcr});
    Expected.push_back({0x000B, 17});
    Expected.push_back({0x000B, 23});
    Expected.push_back({0x000C, 0});
    EXPECT_EQ(PcrsToJudge(Replay, &Tpm), Expected);
    EXPECT_EQ(PcrsToJudge(Replay, nullptr).size(), 34u);

    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 3), TPcrVerdict::Matches);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 23), TPcrVerdict::NotReplayed);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000B, 17), TPcrVerdict::NotInTpm);
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x0004, 2), TPcrVerdict::NotReplayed) << "PCR 2's event has no SHA-1 digest";
    EXPECT_EQ(JudgePcr(Replay, &Tpm, 0x000C, 0), TPcrVerdict::NotReplayed) << "a bank only the TPM has";
}

// A guest's real log and its TPM's values, one bank's value changed at a
// time, or one byte of one digest in the log: exactly that bank's PCR
// differs, and every other (bank, PCR) keeps its verdict.
TEST(Replay, AChangeInOneBankIsSeenInThatBankOnly)
{
    const std::string Bytes = ReadSample("ovmf-secboot-tpm2.bin");
    const TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample("ovmf-secboot-tpm2.pcrs"));
    const TEventLog Log = ParseEventLog(Bytes);
    const TLogReplay Replay = ReplayEventLog(Log);
    const std::vector<TBankPcr> All = PcrsToJudge(Replay, &Tpm);
    std::map<TBankPcr, TPcrVerdict> Base;
    for (const TBankPcr& Pcr : All)
        Base[Pcr] = JudgePcr(Replay, &Tpm, Pcr.Algorithm, Pcr.Pcr);
    EXPECT_EQ(All.size(), 4u * 24u);
    for (std::uint32_t Pcr : {0u, 1u, 2u, 4u, 5u, 7u, 8u, 9u, 14u})
        for (std::uint16_t Bank : {0x0004, 0x000B, 0x000C, 0x000D})
            EXPECT_EQ(Base[(TBankPcr{Bank, Pcr})], TPcrVerdict::Matches) << AlgorithmName(Bank) << " PCR " << Pcr;
    EXPECT_EQ(Base[(TBankPcr{0x000B, 10})], TPcrVerdict::NotReplayed) << "the kernel's IMA, not in this log";

    const auto ExpectOnlyDiffers = [&](const TLogReplay& Changed, const TTpmPcrValues& Values, TBankPcr Where,
                                       const std::string& Name) {
        for (const TBankPcr& Pcr : All) {
            const TPcrVerdict Verdict = JudgePcr(Changed, &Values, Pcr.Algorithm, Pcr.Pcr);
            EXPECT_EQ(Verdict, Pcr == Where ? TPcrVerdict::Differs : Base[Pcr])
                << Name << ": " << AlgorithmName(Pcr.Algorithm) << " PCR " << Pcr.Pcr;
        }
    };
    for (std::uint16_t Bank : {0x0004, 0x000B, 0x000C, 0x000D})
        for (std::uint32_t Pcr : {0u, 7u, 14u}) {
            TTpmPcrValues Changed = Tpm;
            Changed.Values[{Bank, Pcr}][5] ^= 1;
            ExpectOnlyDiffers(Replay, Changed, {Bank, Pcr}, "TPM value changed");
        }

    // One byte of a digest of the first PCR 0 event that extends, in each
    // bank in turn.
    const TLogEvent* First = nullptr;
    for (const TLogEvent& Event : Log.Events)
        if (Event.Pcr == 0 && Event.Type != TcgEvent::NoAction) {
            First = &Event;
            break;
        }
    ASSERT_NE(First, nullptr);
    std::uint64_t At = First->Offset + 12;  // PCR index, type, digest count
    for (const TEventDigest& Digest : First->Digests) {
        std::string Flipped = Bytes;
        Flipped[At + 2] ^= 0x80;  // the digest's first byte, after its algorithm
        const TLogReplay Changed = ReplayEventLog(ParseEventLog(Flipped));
        ExpectOnlyDiffers(Changed, Tpm, {Digest.Algorithm, 0}, "log digest changed");
        At += 2 + Digest.Digest.size();
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "MeasuredComparison.h"

#include "LogBuilder.h"
#include "PcrValuesText.h"

#include <gtest/gtest.h>

using namespace LogBuilder;

namespace {

// One boot's log, each part replaceable.
struct TBoot {
    std::string Version = "1.0";
    char VolumeDigest = 'v';
    std::vector<std::string> Db = {std::string(32, 'a')};
    std::vector<std::string> Dbx = {std::string(32, 'x'), std::string(32, 'y'), std::string(32, 'z')};
    bool SecureBoot = true;
    bool OptionRom = false;
    char Pcr4Digest = '4';
};

std::string Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data, char Fill)
{
    return AgileEvent(Pcr, Type, {{0x000B, std::string(32, Fill)}}, Data);
}

// An event measured as the firmware measures it: the digest of its data.
std::string Measured(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data)
{
    return AgileEvent(Pcr, Type, {{0x000B, DigestBytes(0x000B, Data)}}, Data);
}

TMeasuredState State(const TBoot& Boot)
{
    std::string Log = SpecId({{0x000B, 32}});
    const std::string Version = Utf16(Boot.Version);
    Log += Measured(0, TcgEvent::CrtmVersion, Version);
    Log += Event(0, TcgEvent::EfiPlatformFirmwareBlob, Le(0x820000, 8) + Le(0xE0000, 8), Boot.VolumeDigest);
    if (Boot.OptionRom)
        Log += Event(2, TcgEvent::EfiBootServicesDriver, Le(0, 32), 'o');
    Log += Event(4, TcgEvent::EfiBootServicesApplication, Le(0, 32), Boot.Pcr4Digest);
    const std::string SecureBoot = VariableData("SecureBoot", std::string(1, Boot.SecureBoot ? '\x01' : '\0'));
    const std::string Db = VariableData("db", SignatureList(Sha256Type, Boot.Db));
    const std::string Dbx = VariableData("dbx", SignatureList(Sha256Type, Boot.Dbx));
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, SecureBoot);
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, Db);
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, Dbx);
    const TEventLog Parsed = ParseEventLog(Log);
    return BuildMeasuredState(Parsed, ReplayEventLog(Parsed), nullptr);
}

TEST(MeasuredComparison, SameBootIsUnchanged)
{
    EXPECT_FALSE(CompareMeasured(State({}), State({})).Changed());
}

TEST(MeasuredComparison, EachChangeIsNamedUnderItsPcr)
{
    TBoot NewVersion;
    NewVersion.Version = "2.0";
    TBoot NewVolume;
    NewVolume.VolumeDigest = 'w';
    TBoot DbGained;
    DbGained.Db.push_back(std::string(32, 'b'));
    TBoot DbxGrew;
    DbxGrew.Dbx.push_back(std::string(32, 'w'));
    DbxGrew.Dbx.push_back(std::string(32, 'v'));
    TBoot Off;
    Off.SecureBoot = false;
    TBoot Rom;
    Rom.OptionRom = true;
    const struct {
        const char* Name;
        TBoot Boot;
        std::uint32_t Pcr;
        TMeasuredChangeKind Kind;
    } Cases[] = {
        {"the version text", NewVersion, 0, TMeasuredChangeKind::VersionText},
        {"a firmware volume", NewVolume, 0, TMeasuredChangeKind::FirmwareBlobDigest},
        {"db gained an entry", DbGained, 7, TMeasuredChangeKind::EntryCount},
        {"dbx grew", DbxGrew, 7, TMeasuredChangeKind::EntryCount},
        {"Secure Boot off", Off, 7, TMeasuredChangeKind::SecureBoot},
        {"an option ROM", Rom, 2, TMeasuredChangeKind::DriverAdded},
    };
    for (const auto& Case : Cases) {
        const TMeasuredComparison Comparison = CompareMeasured(State({}), State(Case.Boot));
        ASSERT_EQ(Comparison.Changes.size(), 1u) << Case.Name;
        const TPcrChange& Change = Comparison.Changes[0];
        EXPECT_EQ(Change.Pcr, Case.Pcr) << Case.Name;
        ASSERT_FALSE(Change.Reasons.empty()) << Case.Name;
        EXPECT_EQ(Change.Reasons[0].Kind, Case.Kind) << Case.Name;
    }

    const TPcrChange Version = CompareMeasured(State({}), State(NewVersion)).Changes[0];
    EXPECT_EQ(Version.Reasons[0].Old, "1.0");
    EXPECT_EQ(Version.Reasons[0].New, "2.0");
    const TMeasuredChange Volume = CompareMeasured(State({}), State(NewVolume)).Changes[0].Reasons[0];
    EXPECT_EQ(Volume.Base, 0x820000u);
    EXPECT_EQ(Volume.Length, 0xE0000u);
    EXPECT_EQ(Volume.New, std::string(32, 'w'));
    const std::vector<TMeasuredChange> Dbx = CompareMeasured(State({}), State(DbxGrew)).Changes[0].Reasons;
    ASSERT_EQ(Dbx.size(), 2u);
    EXPECT_EQ(Dbx[0].Name, "dbx");
    EXPECT_EQ(Dbx[0].OldCount, 3u);
    EXPECT_EQ(Dbx[0].NewCount, 5u);
    EXPECT_EQ(Dbx[1].Kind, TMeasuredChangeKind::EntriesGained);
    EXPECT_EQ(Dbx[1].Count, 2u);
    const std::vector<TMeasuredChange> SecureBoot = CompareMeasured(State({}), State(Off)).Changes[0].Reasons;
    EXPECT_EQ(SecureBoot[0].Old, "on");
    EXPECT_EQ(SecureBoot[0].New, "off");
}

TEST(MeasuredComparison, ReplacedEntriesAndUnwatchedPcrs)
{
    TBoot Replaced;
    Replaced.Db = {std::string(32, 'q')};
    const std::vector<TMeasuredChange> Reasons = CompareMeasured(State({}), State(Replaced)).Changes.at(0).Reasons;
    ASSERT_EQ(Reasons.size(), 2u);
    EXPECT_EQ(Reasons[0].Kind, TMeasuredChangeKind::EntriesGained);
    EXPECT_EQ(Reasons[1].Kind, TMeasuredChangeKind::EntriesLost);

    // PCR 4 changes with the boot loader: not watched unless asked for, and
    // then nothing of the facts explains it.
    TBoot Loader;
    Loader.Pcr4Digest = '5';
    EXPECT_FALSE(CompareMeasured(State({}), State(Loader)).Changed());
    const std::uint32_t Four[] = {4};
    const TMeasuredComparison Watched = CompareMeasured(State({}), State(Loader), Four);
    ASSERT_EQ(Watched.Changes.size(), 1u);
    EXPECT_EQ(Watched.Changes[0].Reasons.at(0).Kind, TMeasuredChangeKind::Unexplained);
}

}  // namespace

namespace {

TMeasuredState SampleState(const std::string& Name)
{
    const TEventLog Log = ParseEventLog(ReadSample(Name + ".bin"));
    const TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample(Name + ".pcrs"));
    return BuildMeasuredState(Log, ReplayEventLog(Log), &Tpm);
}

// The guests' pairs: another OVMF build with the same vars, and the same
// Secure Boot firmware with vars that hold no keys.
TEST(MeasuredComparison, RealBootPairs)
{
    const TMeasuredComparison Build = CompareMeasured(SampleState("ovmf-tpm2"), SampleState("ovmf-ms-code-tpm2"));
    ASSERT_FALSE(Build.Changes.empty());
    EXPECT_EQ(Build.Changes[0].Pcr, 0u);
    bool VolumeNamed = false;
    for (const TMeasuredChange& Reason : Build.Changes[0].Reasons)
        VolumeNamed |= Reason.Kind == TMeasuredChangeKind::FirmwareBlobDigest;
    EXPECT_TRUE(VolumeNamed);

    const TMeasuredComparison Keys =
        CompareMeasured(SampleState("ovmf-secboot-tpm2"), SampleState("ovmf-secboot-plain-vars-tpm2"));
    const TPcrChange* Pcr7 = nullptr;
    for (const TPcrChange& Change : Keys.Changes)
        if (Change.Pcr == 7)
            Pcr7 = &Change;
    ASSERT_NE(Pcr7, nullptr);
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> Counts;
    bool SecureBootOff = false;
    for (const TMeasuredChange& Reason : Pcr7->Reasons) {
        if (Reason.Kind == TMeasuredChangeKind::EntryCount)
            Counts[Reason.Name] = {Reason.OldCount, Reason.NewCount};
        SecureBootOff |= Reason.Kind == TMeasuredChangeKind::SecureBoot && Reason.Old == "on" && Reason.New == "off";
    }
    EXPECT_TRUE(SecureBootOff);
    EXPECT_EQ(Counts["PK"], std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
    EXPECT_EQ(Counts["db"], std::make_pair(std::uint64_t{2}, std::uint64_t{0}));
    EXPECT_EQ(Counts["dbx"], std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "MeasuredComparison.h"

#include "LogBuilder.h"
#include "PcrValuesText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

using namespace LogBuilder;

namespace {

// One boot's log, each part replaceable.
struct TBoot {
    // The CRTM version text. State measures it as UTF-16 through Measured, so its digest is of its
    // data, and comparisons read "1.0" and "2.0" back from it.
    std::string Version = "1.0";
    // The fill byte of the firmware blob event's SHA-256 digest. That digest is not computed from
    // the blob's data, so changing only this byte changes PCR 0 while the data stays the same.
    char VolumeDigest = 'v';
    // One 32-byte SHA-256 entry, in a single signature list.
    std::vector<std::string> Db = {std::string(32, 'a')};
    // Three entries; DbxGrew adds two more, so the counts it expects are 3 old, 5 new and 2
    // gained.
    std::vector<std::string> Dbx = {std::string(32, 'x'), std::string(32, 'y'), std::string(32, 'z')};
    // Becomes the SecureBoot variable's single data byte, 1 or 0.
    bool SecureBoot = true;
    // Only when set, State adds a PCR 2 driver event, so the default boot has no driver in PCR 2.
    bool OptionRom = false;
    // The fill byte of the PCR 4 application's digest. Like VolumeDigest, it changes the PCR
    // without changing the event's data.
    char Pcr4Digest = '4';
};

// Digests in the SHA-256 bank (0x000B) only. All 32 digest bytes are Fill whatever Data holds, so
// the digest never proves the data.
std::string Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data, char Fill)
{
    return AgileEvent(Pcr, Type, {{0x000B, std::string(32, Fill)}}, Data);
}

// An event measured as the firmware measures it: the digest of its data.
std::string Measured(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data)
{
    // Unlike Event, this computes the digest over Data. The extracted values can then be checked
    // against their digests.
    return AgileEvent(Pcr, Type, {{0x000B, DigestBytes(0x000B, Data)}}, Data);
}

// Builds the log in a fixed order: a header with one 32-byte SHA-256 bank, the PCR 0 version and
// blob, the optional PCR 2 driver, the PCR 4 application, then the PCR 7 SecureBoot, db and dbx.
// The log is parsed and replayed, and no TPM values are given.
TMeasuredState State(const TBoot& Boot)
{
    std::string Log = SpecId({{0x000B, 32}});
    const std::string Version = Utf16(Boot.Version);
    Log += Measured(0, TcgEvent::CrtmVersion, Version);
    // Sixteen bytes of data: base 0x820000, then length 0xE0000. The NewVolume check expects these
    // back as Base and Length.
    Log += Event(0, TcgEvent::EfiPlatformFirmwareBlob, Le(0x820000, 8) + Le(0xE0000, 8), Boot.VolumeDigest);
    if (Boot.OptionRom)
        Log += Event(2, TcgEvent::EfiBootServicesDriver, Le(0, 32), 'o');
    // Le(0, 32) is 32 zero bytes, so the image's base, length, link address and device path length
    // are all zero. With no device path, the comparison names the application "(no path)".
    Log += Event(4, TcgEvent::EfiBootServicesApplication, Le(0, 32), Boot.Pcr4Digest);
    const std::string SecureBoot = VariableData("SecureBoot", std::string(1, Boot.SecureBoot ? '\x01' : '\0'));
    const std::string Db = VariableData("db", SignatureList(Sha256Type, Boot.Db));
    const std::string Dbx = VariableData("dbx", SignatureList(Sha256Type, Boot.Dbx));
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, SecureBoot);
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, Db);
    Log += Measured(7, TcgEvent::EfiVariableDriverConfig, Dbx);
    const TEventLog Parsed = ParseEventLog(Log);
    // nullptr gives no TPM values, so the state rests on the replay alone.
    return BuildMeasuredState(Parsed, ReplayEventLog(Parsed), nullptr);
}

TEST(MeasuredComparison, SameBootIsUnchanged)
{
    // Two default boots produce identical logs, so no PCR differs.
    EXPECT_FALSE(CompareMeasured(State({}), State({})).Changed());
}

// Each case changes one field of the default boot. It must give exactly one changed PCR, whose
// first reason has the listed kind.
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
        {"db gained an entry", DbGained, 7, TMeasuredChangeKind::EntriesGained},
        {"dbx grew", DbxGrew, 7, TMeasuredChangeKind::EntriesGained},
        {"Secure Boot off", Off, 7, TMeasuredChangeKind::SecureBoot},
        {"an option ROM", Rom, 2, TMeasuredChangeKind::DriverAdded},
    };
    for (const auto& Case : Cases) {
        const TMeasuredComparison Comparison = CompareMeasured(State({}), State(Case.Boot));
        // An ASSERT rather than an EXPECT, so that Changes[0] below is never read from an empty
        // vector.
        ASSERT_EQ(Comparison.Changes.size(), 1u) << Case.Name;
        const TPcrChange& Change = Comparison.Changes[0];
        EXPECT_EQ(Change.Pcr, Case.Pcr) << Case.Name;
        ASSERT_FALSE(Change.Reasons.empty()) << Case.Name;
        EXPECT_EQ(Change.Reasons[0].Kind, Case.Kind) << Case.Name;
    }

    // The version reasons hold the decoded text rather than UTF-16 bytes.
    const TPcrChange Version = CompareMeasured(State({}), State(NewVersion)).Changes[0];
    EXPECT_EQ(Version.Reasons[0].Old, "1.0");
    EXPECT_EQ(Version.Reasons[0].New, "2.0");
    // Base and Length come from the blob event's data, and New is the new digest: 32 'w' bytes.
    const TMeasuredChange Volume = CompareMeasured(State({}), State(NewVolume)).Changes[0].Reasons[0];
    EXPECT_EQ(Volume.Base, 0x820000u);
    EXPECT_EQ(Volume.Length, 0xE0000u);
    EXPECT_EQ(Volume.New, std::string(32, 'w'));
    // DbxGrew takes dbx from 3 to 5 entries. The two additions are reported as a single reason
    // with Count 2, not as one reason per entry.
    const std::vector<TMeasuredChange> Dbx = CompareMeasured(State({}), State(DbxGrew)).Changes[0].Reasons;
    // One reason for one change, its counts with it.
    ASSERT_EQ(Dbx.size(), 1u);
    EXPECT_EQ(Dbx[0].Name, "dbx");
    EXPECT_EQ(Dbx[0].OldCount, 3u);
    EXPECT_EQ(Dbx[0].NewCount, 5u);
    EXPECT_EQ(Dbx[0].Count, 2u);
    const std::vector<TMeasuredChange> SecureBoot = CompareMeasured(State({}), State(Off)).Changes[0].Reasons;
    // SecureBoot data byte 1 reads as "on" and 0 as "off".
    EXPECT_EQ(SecureBoot[0].Old, "on");
    EXPECT_EQ(SecureBoot[0].New, "off");
}

// Swapping db's only entry keeps the count at 1 but still gives two reasons: the gained entry is
// listed first, then the lost one. at(0) throws if there is no change.
TEST(MeasuredComparison, ReplacedEntriesAndUnwatchedPcrs)
{
    TBoot Replaced;
    Replaced.Db = {std::string(32, 'q')};
    const std::vector<TMeasuredChange> Reasons = CompareMeasured(State({}), State(Replaced)).Changes.at(0).Reasons;
    ASSERT_EQ(Reasons.size(), 2u);
    EXPECT_EQ(Reasons[0].Kind, TMeasuredChangeKind::EntriesGained);
    EXPECT_EQ(Reasons[1].Kind, TMeasuredChangeKind::EntriesLost);

    // PCR 4 changes with the boot loader: not watched unless asked for, and
    // then its application, loaded without a device path, is named so.
    TBoot Loader;
    Loader.Pcr4Digest = '5';
    // Only the PCR 4 digest differs, and the comparison without a PCR list leaves PCR 4 out.
    EXPECT_FALSE(CompareMeasured(State({}), State(Loader)).Changed());
    // The third argument of CompareMeasured lists PCRs to compare in addition to the default ones.
    const std::uint32_t Four[] = {4};
    const TMeasuredComparison Watched = CompareMeasured(State({}), State(Loader), Four);
    ASSERT_EQ(Watched.Changes.size(), 1u);
    EXPECT_EQ(Watched.Changes[0].Reasons.at(0).Kind, TMeasuredChangeKind::BootApplicationDigest);
    EXPECT_EQ(Watched.Changes[0].Reasons.at(0).Name, "(no path)");
}

}  // namespace

namespace {

// Reads "<Name>.bin" as the event log and "<Name>.pcrs" as the TPM's PCR text, then passes the TPM
// values by pointer.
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
    // Two OVMF builds with the same variables. The first change must be on PCR 0, and at least one
    // of its reasons must name a firmware volume.
    const TMeasuredComparison Build = CompareMeasured(SampleState("ovmf-tpm2"), SampleState("ovmf-ms-code-tpm2"));
    ASSERT_FALSE(Build.Changes.empty());
    EXPECT_EQ(Build.Changes[0].Pcr, 0u);
    bool VolumeNamed = false;
    for (const TMeasuredChange& Reason : Build.Changes[0].Reasons)
        VolumeNamed |= Reason.Kind == TMeasuredChangeKind::FirmwareBlobDigest;
    EXPECT_TRUE(VolumeNamed);

    // The same Secure Boot firmware, first with keys in its variables, then with variables that
    // hold none.
    const TMeasuredComparison Keys =
        CompareMeasured(SampleState("ovmf-secboot-tpm2"), SampleState("ovmf-secboot-plain-vars-tpm2"));
    // Looks for the PCR 7 change. If several matched, the last one would win.
    const TPcrChange* Pcr7 = nullptr;
    for (const TPcrChange& Change : Keys.Changes)
        if (Change.Pcr == 7)
            Pcr7 = &Change;
    ASSERT_NE(Pcr7, nullptr);
    // operator[] creates (0, 0) for a name no EntriesLost reason gave, so a missing name fails the
    // checks below rather than throwing.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> Counts;
    bool SecureBootOff = false;
    for (const TMeasuredChange& Reason : Pcr7->Reasons) {
        if (Reason.Kind == TMeasuredChangeKind::EntriesLost)
            Counts[Reason.Name] = {Reason.OldCount, Reason.NewCount};
        SecureBootOff |= Reason.Kind == TMeasuredChangeKind::SecureBoot && Reason.Old == "on" && Reason.New == "off";
    }
    EXPECT_TRUE(SecureBootOff);
    // PK goes from 1 entry to 0, db from 2 to 0, dbx from 1 to 0.
    EXPECT_EQ(Counts["PK"], std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
    EXPECT_EQ(Counts["db"], std::make_pair(std::uint64_t{2}, std::uint64_t{0}));
    EXPECT_EQ(Counts["dbx"], std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
}

}  // namespace

namespace {

// A log of one PCR 0 event in the given banks, each digest its own fill.
TMeasuredState OneEventState(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& Banks,
                             const TDigests& Digests, const TTpmPcrValues* Tpm = nullptr)
{
    // The header lists every bank in Banks, while the one PostCode event carries only the digests
    // in Digests. The sha1-only case uses this to leave the SHA-256 bank without a digest.
    const TEventLog Log = ParseEventLog(SpecId(Banks) + AgileEvent(0, TcgEvent::PostCode, Digests, "code"));
    return BuildMeasuredState(Log, ReplayEventLog(Log), Tpm);
}

// PCRs 0 to 7 in one bank. PCR 0 is all Fill and the others are 32 zero bytes, so TpmA and TpmB
// differ only at PCR 0.
TTpmPcrValues TpmValues(std::uint16_t Bank, char Fill)
{
    TTpmPcrValues Tpm;
    for (std::uint32_t Pcr = 0; Pcr < 8; ++Pcr)
        Tpm.Values[{Bank, Pcr}] = std::string(32, Pcr == 0 ? Fill : '\0');
    return Tpm;
}

// Where no bank can be replayed, or a PCR lacks the shown bank's digest, a
// comparison rests on the TPM's values and the events' digests: what
// differs there is a change, never "unchanged".
TEST(MeasuredComparison, WhatCannotBeReplayedIsComparedByTheTpmAndTheDigests)
{
    // 0x0777 is used as a bank number the replay has no algorithm for, with 8-byte digests.
    constexpr std::uint16_t Sm3 = TpmAlgorithm::Sm3_256, Unknown = 0x0777;
    const TTpmPcrValues TpmA = TpmValues(TpmAlgorithm::Sha256, 'a'), TpmB = TpmValues(TpmAlgorithm::Sha256, 'b');
    const struct {
        const char* Name;
        TMeasuredState Old, New;
        bool Changed;
    } Cases[] = {
        {"SM3 logs whose events differ", OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '1')}}),
         OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '2')}}), true},
        {"an unknown bank's logs whose events differ", OneEventState({{Unknown, 8}}, {{Unknown, std::string(8, '1')}}),
         OneEventState({{Unknown, 8}}, {{Unknown, std::string(8, '2')}}), true},
        {"the same SM3 log", OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '1')}}),
         OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '1')}}), false},
        {"one SM3 log, the TPM's PCR 0 changed", OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '1')}}, &TpmA),
         OneEventState({{Sm3, 32}}, {{Sm3, std::string(32, '1')}}, &TpmB), true},
        {"sha1 digests only, and they differ",
         OneEventState({{TpmAlgorithm::Sha1, 20}, {TpmAlgorithm::Sha256, 32}}, {{TpmAlgorithm::Sha1, std::string(20, '1')}}),
         OneEventState({{TpmAlgorithm::Sha1, 20}, {TpmAlgorithm::Sha256, 32}}, {{TpmAlgorithm::Sha1, std::string(20, '2')}}),
         true},
    };
    for (const auto& Case : Cases) {
        const TMeasuredComparison Comparison = CompareMeasured(Case.Old, Case.New);
        EXPECT_EQ(Comparison.Changed(), Case.Changed) << Case.Name;
        // A changed case must give exactly one change, on PCR 0, the only PCR the event extends.
        if (Case.Changed) {
            ASSERT_EQ(Comparison.Changes.size(), 1u) << Case.Name;
            EXPECT_EQ(Comparison.Changes[0].Pcr, 0u) << Case.Name;
        }
    }
    // The SM3 logs cannot be replayed. The comparison says so as a whole, and so does the change
    // it reports.
    const TMeasuredComparison Sm3Logs = CompareMeasured(Cases[0].Old, Cases[0].New);
    EXPECT_TRUE(Sm3Logs.LogNotReplayed);
    EXPECT_TRUE(Sm3Logs.Changes[0].NotReplayed);
    // The log is the same on both sides, so the change can only come from the TPM values: it is
    // reported in their SHA-256 bank, and New is the new TPM's PCR 0 value.
    const TMeasuredComparison ByTpm = CompareMeasured(Cases[3].Old, Cases[3].New);
    EXPECT_EQ(ByTpm.Bank, TpmAlgorithm::Sha256);
    EXPECT_EQ(ByTpm.Changes[0].New, std::string(32, 'b'));
    // The event has no SHA-256 digest, so PCR 0 cannot be replayed in that bank even though the
    // header lists it.
    EXPECT_TRUE(CompareMeasured(Cases[4].Old, Cases[4].New).Changes[0].NotReplayed);
}

// The boot chain of the Secure Boot guest, with one part changed at a
// time: the application by its path, the command line, grub's file.
TEST(MeasuredComparison, TheBootChainNamesWhatChanged)
{
    // The raw bytes are kept so that each edit below works on a copy of them.
    const std::string Bytes = ReadSample("ovmf-secboot-tpm2.bin");
    const TEventLog Log = ParseEventLog(Bytes);
    // The PCR 4 names in the SHA-256 boot chain begin with the firmware's default loader path, and
    // "/vmlinuz" appears among them.
    const std::vector<TBootChainEvent> Chain = BootChainOf(ExtractMeasuredFacts(Log), TpmAlgorithm::Sha256);
    std::vector<std::string> Names;
    for (const TBootChainEvent& Event : Chain)
        if (Event.Pcr == 4)
            Names.push_back(Event.Name);
    ASSERT_FALSE(Names.empty());
    EXPECT_EQ(Names.front(), "\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_NE(std::find(Names.begin(), Names.end(), "/vmlinuz"), Names.end());

    const TMeasuredState Old = BuildMeasuredState(Log, ReplayEventLog(Log), nullptr);
    // Each edit is made to a copy of the log's bytes, at the place the
    // parsed log shows, and the copy parsed anew.
    auto Changed = [&](auto Edit) {
        // A copy, so that Bytes and the Log parsed from it stay as they were for every later edit.
        std::string Other = Bytes;
        Edit(Other);
        const TEventLog Edited = ParseEventLog(Other);
        // PCRs 4, 8 and 9 are watched in addition to the default ones, so the boot chain's changes
        // are reported.
        return CompareMeasured(Old, BuildMeasuredState(Edited, ReplayEventLog(Edited), nullptr),
                               std::array<std::uint32_t, 3>{4, 8, 9});
    };
    // Turns a view into the parsed log into a byte offset. Part must point into Log.Bytes(). The
    // offset is also valid in each copy, because no edit changes a copy's length.
    auto At = [&](std::string_view Part) { return static_cast<std::size_t>(Part.data() - Log.Bytes().data()); };
    // Returns the first event in Pcr whose data contains Text. If there is none, it throws
    // std::logic_error, which fails the test.
    auto EventWith = [&](std::uint32_t Pcr, std::string_view Text) -> const TLogEvent& {
        for (const TLogEvent& Event : Log.Events)
            if (Event.Pcr == Pcr && Event.Data.find(Text) != std::string::npos)
                return Event;
        throw std::logic_error("no such event");
    };
    // XOR-ing the first byte of each bank's digest changes what the event extends while leaving
    // its data alone. The replayed PCR then differs.
    auto Flip = [&](std::string& Other, const TLogEvent& Event) {
        for (const TEventDigest& Digest : Event.Digests)
            Other[At(Digest.Digest)] ^= 1;
    };

    // Picks the last PCR 4 application event, and the check below expects its name to be
    // "/vmlinuz".
    const TMeasuredComparison Kernel = Changed([&](std::string& Other) {
        const TLogEvent* Last = nullptr;
        for (const TLogEvent& Event : Log.Events)
            if (Event.Pcr == 4 && Event.Type == TcgEvent::EfiBootServicesApplication)
                Last = &Event;
        Flip(Other, *Last);
    });
    ASSERT_EQ(Kernel.Changes.size(), 1u);
    EXPECT_EQ(Kernel.Changes[0].Pcr, 4u);
    ASSERT_EQ(Kernel.Changes[0].Reasons.size(), 1u);
    EXPECT_EQ(Kernel.Changes[0].Reasons[0].Kind, TMeasuredChangeKind::BootApplicationDigest);
    EXPECT_EQ(Kernel.Changes[0].Reasons[0].Name, "/vmlinuz");

    // Both the grub_cmd event and the kernel_cmdline event are edited. Their digests are flipped
    // as well, because the replay uses the digests, not the text.
    const TMeasuredComparison CommandLine = Changed([&](std::string& Other) {
        for (const char* Text : {"grub_cmd: linuxefi /vmlinuz", "kernel_cmdline: /vmlinuz"}) {
            const TLogEvent& Event = EventWith(8, Text);
            // "quiet" and "debug" are both 5 bytes, so every later offset stays valid for the next
            // edit and for At.
            Other.replace(At(Event.Data) + Event.Data.find("quiet"), 5, "debug");
            Flip(Other, Event);
        }
    });
    ASSERT_EQ(CommandLine.Changes.size(), 1u);
    EXPECT_EQ(CommandLine.Changes[0].Pcr, 8u);
    // A multiset, so the test does not depend on the order of the reasons.
    std::multiset<std::pair<TMeasuredChangeKind, std::string>> Reasons;
    for (const TMeasuredChange& Reason : CommandLine.Changes[0].Reasons)
        Reasons.emplace(Reason.Kind, Reason.Name);
    // Each edited command appears twice: once removed with its old text, once added with its new
    // text.
    const std::multiset<std::pair<TMeasuredChangeKind, std::string>> Expected = {
        {TMeasuredChangeKind::CommandAdded, "grub_cmd: linuxefi /vmlinuz console=ttyS0 debug panic=-1 rdinit=/init"},
        {TMeasuredChangeKind::CommandAdded, "kernel_cmdline: /vmlinuz console=ttyS0 debug panic=-1 rdinit=/init"},
        {TMeasuredChangeKind::CommandRemoved, "grub_cmd: linuxefi /vmlinuz console=ttyS0 quiet panic=-1 rdinit=/init"},
        {TMeasuredChangeKind::CommandRemoved, "kernel_cmdline: /vmlinuz console=ttyS0 quiet panic=-1 rdinit=/init"},
    };
    EXPECT_EQ(Reasons, Expected);

    // Only the digest of the PCR 9 event that loads "/initramfs.gz" changes. The change is
    // reported as a FileDigest named by that path.
    const TMeasuredComparison Initrd = Changed([&](std::string& Other) { Flip(Other, EventWith(9, "/initramfs.gz")); });
    ASSERT_EQ(Initrd.Changes.size(), 1u);
    EXPECT_EQ(Initrd.Changes[0].Pcr, 9u);
    ASSERT_EQ(Initrd.Changes[0].Reasons.size(), 1u);
    EXPECT_EQ(Initrd.Changes[0].Reasons[0].Kind, TMeasuredChangeKind::FileDigest);
    EXPECT_EQ(Initrd.Changes[0].Reasons[0].Name, "/initramfs.gz");
}

}  // namespace

// SPDX-License-Identifier: MIT
// The boot applications of the Secure Boot guest's log
// (tests/measured/logs/ovmf-secboot-tpm2) checked against files handed in
// as a partition would hold them: Debian's signed shim and grub where they
// are installed, a small PE image, files that are not PE images, missing
// and unreadable ones, and file paths that could leave the partition.
#include "BootFiles.h"

#include "LogBuilder.h"
#include "TpmBanks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

const TMeasuredFacts& GuestFacts()
{
    static const TMeasuredFacts Facts =
        ExtractMeasuredFacts(ParseEventLog(LogBuilder::ReadSample("ovmf-secboot-tpm2.bin")));
    return Facts;
}

// A reader over files by their names joined with '/', counting its calls.
struct TFiles {
    std::map<std::string, TPartitionFile> ByPath;
    mutable std::vector<std::string> Asked;

    void Put(const std::string& Path, std::string Bytes)
    {
        ByPath[Path] = {TPartitionFile::TState::Found, Path, std::move(Bytes), {}};
    }
    TPartitionReader Reader() const
    {
        return [this](const std::vector<std::string>& Names) {
            std::string Path;
            for (const std::string& Name : Names)
                Path += (Path.empty() ? "" : "/") + Name;
            Asked.push_back(Path);
            const auto Found = ByPath.find(Path);
            return Found != ByPath.end() ? Found->second : TPartitionFile{};
        };
    }
};

// The smallest PE32+ image the digest reads: headers, no sections.
std::string SmallPeImage()
{
    using LogBuilder::Le;
    std::string Image(0x200, '\0');
    auto Put = [&](std::size_t At, const std::string& Bytes) { Image.replace(At, Bytes.size(), Bytes); };
    Put(0, "MZ");
    Put(0x3C, Le(0x80, 4));
    Put(0x80, std::string("PE\0\0", 4));
    Put(0x84 + 16, Le(240, 2));
    Put(0x98, Le(0x20B, 2));
    Put(0x98 + 60, Le(0x200, 4));
    Put(0x98 + 108, Le(16, 4));
    return Image;
}

// An event's digests are views into its log: these are read from a log of
// one event that names them.
TEventDigests DigestsOf(const LogBuilder::TDigests& Digests)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Banks;
    for (const auto& [Algorithm, Digest] : Digests)
        Banks.emplace_back(Algorithm, static_cast<std::uint16_t>(Digest.size()));
    return ParseEventLog(LogBuilder::SpecId(Banks) + LogBuilder::AgileEvent(4, 0x80000003, Digests, "")).Events.at(1).Digests;
}

TBootEvent ApplicationAt(const std::string& FilePath, const LogBuilder::TDigests& Digests)
{
    TBootEvent Event;
    Event.Index = 7;
    Event.Pcr = 4;
    Event.Kind = TBootEventKind::BootApplication;
    Event.DevicePath.Text = Event.DevicePath.FilePath = FilePath;
    Event.Digests = DigestsOf(Digests);
    return Event;
}

TEST(BootFiles, FilePathsAreNamesInsideThePartition)
{
    using TNames = std::vector<std::string>;
    const struct {
        const char* Path;
        std::optional<TNames> Names;
    } Cases[] = {
        {"\\EFI\\BOOT\\BOOTX64.EFI", TNames{"EFI", "BOOT", "BOOTX64.EFI"}},
        {"EFI\\debian\\grubx64.efi", TNames{"EFI", "debian", "grubx64.efi"}},
        {"\\\\EFI\\\\x.efi\\", TNames{"EFI", "x.efi"}},
        {"\\EFI\\...x", TNames{"EFI", "...x"}},
        {"\\EFI\\..\\..\\etc\\shadow", std::nullopt},
        {"\\EFI\\.\\x.efi", std::nullopt},
        {"\\..", std::nullopt},
        {"\\EFI/../../etc/shadow", std::nullopt},
        {"\\C:\\x.efi", std::nullopt},
        {"\\EFI\\x\ny.efi", std::nullopt},
        {"\\EFI\\x\x7F", std::nullopt},
        {"", std::nullopt},
        {"\\\\", std::nullopt},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PartitionPathNames(Case.Path), Case.Names) << Case.Path;
}

// The guest booted Debian's shim and grub from \EFI\BOOT: copies of the
// same packages are the same in every bank the log has, a changed byte
// makes them differ in all of them.
TEST(BootFiles, DebiansSignedShimAndGrubAreTheOnesTheGuestBooted)
{
    const std::string Shim = ReadFile("/usr/lib/shim/shimx64.efi.signed");
    const std::string Grub = ReadFile("/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed");
    // The guest booted the builds of its day; another build says nothing.
    if (Shim.size() != 1048504 || Grub.size() != 4183488)
        GTEST_SKIP() << "shim-signed 1.51+16.1 and grub-efi-amd64-signed 2.06-13+deb12u2 are not installed";
    const std::vector<std::uint16_t> AllBanks = {TpmAlgorithm::Sha1, TpmAlgorithm::Sha256, TpmAlgorithm::Sha384,
                                                 TpmAlgorithm::Sha512};

    TFiles Files;
    Files.Put("EFI/BOOT/BOOTX64.EFI", Shim);
    Files.Put("EFI/BOOT/grubx64.efi", Grub);
    const TBootFiles Same = CheckBootFiles(GuestFacts(), "/esp", Files.Reader());
    EXPECT_EQ(Same.Partition, "/esp");
    ASSERT_EQ(Same.Checks.size(), 4u);
    for (const std::uint32_t Event : {23u, 29u}) {
        const TBootFileCheck* Check = Same.Find(Event);
        ASSERT_NE(Check, nullptr) << Event;
        EXPECT_EQ(Check->Verdict, TOnDiskVerdict::Same) << Event;
        EXPECT_EQ(Check->Banks, AllBanks) << Event;
        EXPECT_TRUE(Check->DiffersIn.empty()) << Event;
    }
    EXPECT_EQ(Same.Find(23)->Path, "EFI/BOOT/BOOTX64.EFI");
    // The kernel, started by shim from memory, names no file.
    EXPECT_EQ(Same.Find(38)->Verdict, TOnDiskVerdict::NoFilePath);
    EXPECT_EQ(Same.Find(39)->Verdict, TOnDiskVerdict::NoFilePath);
    EXPECT_EQ(Files.Asked, (std::vector<std::string>{"EFI/BOOT/BOOTX64.EFI", "EFI/BOOT/grubx64.efi"}));

    std::string Changed = Grub;
    Changed[0x1000] ^= 1;  // inside the first section
    Files.Put("EFI/BOOT/grubx64.efi", Changed);
    Files.Put("EFI/BOOT/BOOTX64.EFI", Grub);  // grub where shim was
    const TBootFiles Differs = CheckBootFiles(GuestFacts(), "/esp", Files.Reader());
    for (const std::uint32_t Event : {23u, 29u}) {
        EXPECT_EQ(Differs.Find(Event)->Verdict, TOnDiskVerdict::Differs) << Event;
        EXPECT_EQ(Differs.Find(Event)->DiffersIn, AllBanks) << Event;
    }
}

// What a file can be besides the one that booted, each with its verdict.
TEST(BootFiles, EachFileGetsItsVerdict)
{
    const std::string Pe = SmallPeImage();
    const std::pair<std::uint16_t, std::string> Sha256{TpmAlgorithm::Sha256, std::string(32, '\x5A')};
    const std::pair<std::uint16_t, std::string> Sm3{TpmAlgorithm::Sm3_256, std::string(32, '\x5A')};
    const struct {
        const char* Name;
        TBootEvent Event;
        std::optional<TPartitionFile> File;  // none: nothing is there
        TOnDiskVerdict Verdict;
        std::string Why;
        std::vector<std::uint16_t> Banks;
        std::uint64_t Offset = 0;  // NotPe: where
    } Cases[] = {
        {"another PE image", ApplicationAt("\\a.efi", {Sha256}), TPartitionFile{TPartitionFile::TState::Found, "a.efi", Pe, {}},
         TOnDiskVerdict::Differs, "", {TpmAlgorithm::Sha256}},
        {"an ELF file", ApplicationAt("\\a.efi", {Sha256}),
         TPartitionFile{TPartitionFile::TState::Found, "a.efi", "\x7F" "ELF" + std::string(60, '\0'), {}},
         TOnDiskVerdict::NotPe, "the DOS header's \"MZ\"", {}, 0},
        {"an empty file", ApplicationAt("\\a.efi", {Sha256}), TPartitionFile{TPartitionFile::TState::Found, "a.efi", "", {}},
         TOnDiskVerdict::NotPe, "the DOS header's \"MZ\" (2 bytes), past the file's end", {}, 0},
        {"PE headers cut short", ApplicationAt("\\a.efi", {Sha256}),
         TPartitionFile{TPartitionFile::TState::Found, "a.efi", Pe.substr(0, 0x90), {}}, TOnDiskVerdict::NotPe,
         "the optional header's size (2 bytes), past the file's end", {}, 0x94},
        {"no file", ApplicationAt("\\a.efi", {Sha256}), std::nullopt, TOnDiskVerdict::Missing, "", {}},
        {"a file that cannot be read", ApplicationAt("\\a.efi", {Sha256}),
         TPartitionFile{TPartitionFile::TState::Unreadable, "a.efi", "", "'a.efi' cannot be opened: Permission denied"},
         TOnDiskVerdict::Unreadable, "'a.efi' cannot be opened: Permission denied", {}},
        {"a bank not computed here", ApplicationAt("\\a.efi", {Sm3}), TPartitionFile{TPartitionFile::TState::Found, "a.efi", Pe, {}},
         TOnDiskVerdict::NoBank, "", {}},
        {"a path out of the partition", ApplicationAt("\\..\\a.efi", {Sha256}), std::nullopt, TOnDiskVerdict::BadPath, "", {}},
        {"no file path", ApplicationAt("", {Sha256}), std::nullopt, TOnDiskVerdict::NoFilePath, "", {}},
    };
    for (const auto& Case : Cases) {
        TMeasuredFacts Facts;
        Facts.BootChain.push_back(Case.Event);
        TFiles Files;
        if (Case.File)
            Files.ByPath["a.efi"] = *Case.File;
        const TBootFiles Checked = CheckBootFiles(Facts, "esp", Files.Reader());
        ASSERT_EQ(Checked.Checks.size(), 1u) << Case.Name;
        const TBootFileCheck& Check = Checked.Checks[0];
        EXPECT_EQ(Check.Index, 7u) << Case.Name;
        EXPECT_EQ(Check.Verdict, Case.Verdict) << Case.Name;
        EXPECT_EQ(Check.Why, Case.Why) << Case.Name;
        EXPECT_EQ(Check.Offset, Case.Offset) << Case.Name;
        EXPECT_EQ(Check.Banks, Case.Banks) << Case.Name;
        // Only a path inside the partition is asked for.
        const bool Asks = Case.Verdict != TOnDiskVerdict::BadPath && Case.Verdict != TOnDiskVerdict::NoFilePath;
        EXPECT_EQ(Files.Asked.size(), Asks ? 1u : 0u) << Case.Name;
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The Authenticode digests of Debian's signed shim, grub and kernel against
// those the firmware and shim measured into PCR 4 when the Secure Boot
// guest booted the same files (tests/measured/logs/ovmf-secboot-tpm2), and
// the refusal of what is not a PE image.
#include "Authenticode.h"

#include "LogBuilder.h"
#include "MeasuredFacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

std::span<const std::uint8_t> Span(const std::string& Bytes)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}

std::string DigestOf(const TBootEvent& Event, std::uint16_t Algorithm)
{
    for (const TEventDigest& Digest : Event.Digests)
        if (Digest.Algorithm == Algorithm)
            return std::string(Digest.Digest);
    return {};
}

// The guest's boot applications in the order they started: shim, grub, the
// kernel (twice: shim's verification and its start).
TEST(Authenticode, DebiansSignedImagesAreThoseTheGuestBooted)
{
    const TMeasuredFacts Facts = ExtractMeasuredFacts(ParseEventLog(LogBuilder::ReadSample("ovmf-secboot-tpm2.bin")));
    std::vector<const TBootEvent*> Applications;
    for (const TBootEvent& Event : Facts.BootChain)
        if (Event.Kind == TBootEventKind::BootApplication)
            Applications.push_back(&Event);
    ASSERT_EQ(Applications.size(), 4u);
    const struct {
        std::string Path;
        const TBootEvent* Event;
    } Images[] = {
        {"/usr/lib/shim/shimx64.efi.signed", Applications[0]},
        {"/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed", Applications[1]},
        {"/boot/vmlinuz-6.1.0-58-amd64", Applications[2]},
    };
    int Checked = 0;
    for (const auto& Image : Images) {
        if (!std::filesystem::exists(Image.Path))
            continue;
        const std::string Bytes = ReadFile(Image.Path);
        // The guest booted the build of its day; another build of the
        // package has another digest, and says nothing about this code.
        if (Bytes.size() != Image.Event->Length)
            continue;
        const TAuthenticodeDigests Digests = AuthenticodeDigests(Span(Bytes));
        EXPECT_EQ(Digests.Sha1, DigestOf(*Image.Event, TpmAlgorithm::Sha1)) << Image.Path;
        EXPECT_EQ(Digests.Sha256, DigestOf(*Image.Event, TpmAlgorithm::Sha256)) << Image.Path;
        // Every bank of the log, SHA-384 and SHA-512 too, in the order asked.
        const std::vector<std::uint16_t> Banks = {TpmAlgorithm::Sha512, TpmAlgorithm::Sm3_256, TpmAlgorithm::Sha384,
                                                  TpmAlgorithm::Sha1};
        const auto InBanks = AuthenticodeDigestsIn(Span(Bytes), Banks);
        ASSERT_EQ(InBanks.size(), 3u) << Image.Path;  // no SM3 here
        for (const auto& [Algorithm, Digest] : InBanks)
            EXPECT_EQ(Digest, DigestOf(*Image.Event, Algorithm)) << Image.Path << " bank " << Algorithm;
        EXPECT_EQ(InBanks[0].first, TpmAlgorithm::Sha512);
        EXPECT_EQ(InBanks[2].first, TpmAlgorithm::Sha1);
        ++Checked;
    }
    EXPECT_EQ(Applications[0]->DevicePath.FilePath, "\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_EQ(Applications[1]->DevicePath.FilePath, "\\EFI\\BOOT\\grubx64.efi");
    EXPECT_EQ(DigestOf(*Applications[2], TpmAlgorithm::Sha256), DigestOf(*Applications[3], TpmAlgorithm::Sha256));
    if (Checked == 0)
        GTEST_SKIP() << "none of the images the guest booted is installed (shim-signed, grub-efi-amd64-signed, "
                        "linux-image-6.1.0-58-amd64)";
}

// A small PE32+ image built here: headers, two sections out of order, data
// after them, a certificate table at the end. Every byte the digest skips
// can change without changing it; every other byte changes it.
TEST(Authenticode, SkipsTheChecksumTheCertificateEntryAndTable)
{
    using LogBuilder::Le;
    std::string Image(0x400, '\0');
    auto Put = [&](std::size_t At, const std::string& Bytes) { Image.replace(At, Bytes.size(), Bytes); };
    Put(0, "MZ");
    Put(0x3C, Le(0x80, 4));
    Put(0x80, std::string("PE\0\0", 4));
    Put(0x84 + 2, Le(2, 2));          // two sections
    Put(0x84 + 16, Le(240, 2));       // the optional header's size
    const std::size_t Optional = 0x98;
    Put(Optional, Le(0x20B, 2));
    Put(Optional + 60, Le(0x200, 4));  // SizeOfHeaders
    Put(Optional + 108, Le(16, 4));    // 16 directories
    const std::size_t SectionTable = Optional + 240;
    Put(SectionTable + 16, Le(0x100, 4));  // section 1: 0x100 bytes at 0x300
    Put(SectionTable + 20, Le(0x300, 4));
    Put(SectionTable + 40 + 16, Le(0x100, 4));  // section 2: 0x100 bytes at 0x200
    Put(SectionTable + 40 + 20, Le(0x200, 4));
    for (std::size_t I = 0x200; I < 0x400; ++I)
        Image[I] = static_cast<char>(I * 7);
    Image += "trailing data";
    const std::size_t Certificates = Image.size();
    Image += std::string(24, 'C');
    const std::size_t Entry = Optional + 112 + 4 * 8;
    Put(Entry, Le(Certificates, 4) + Le(24, 4));

    const auto Ranges = AuthenticodeRanges(Span(Image));
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> Expected = {
        {0, Optional + 64}, {Optional + 68, Entry - Optional - 68}, {Entry + 8, 0x200 - Entry - 8},
        {0x200, 0x100}, {0x300, 0x100}, {0x400, 13}};
    EXPECT_EQ(Ranges, Expected);

    const TAuthenticodeDigests Original = AuthenticodeDigests(Span(Image));
    for (std::size_t Skipped : {Optional + 64, Entry, Entry + 7, Certificates, Image.size() - 1}) {
        std::string Changed = Image;
        Changed[Skipped] ^= 1;
        if (Skipped >= Entry && Skipped < Entry + 8) {
            // The entry itself may change; keep it pointing at the table.
            Changed[Skipped] ^= 1;
            continue;
        }
        EXPECT_EQ(AuthenticodeDigests(Span(Changed)).Sha256, Original.Sha256) << "byte " << Skipped;
    }
    for (std::size_t Covered : {std::size_t{0x40}, Optional + 8, Optional + 68, std::size_t{0x200}, std::size_t{0x3FF}, std::size_t{0x400}}) {
        std::string Changed = Image;
        Changed[Covered] ^= 1;
        EXPECT_NE(AuthenticodeDigests(Span(Changed)).Sha256, Original.Sha256) << "byte " << Covered;
        EXPECT_NE(AuthenticodeDigests(Span(Changed)).Sha1, Original.Sha1) << "byte " << Covered;
    }
}

TEST(Authenticode, WhatIsNotAPeImageIsRefused)
{
    using LogBuilder::Le;
    std::string Dos(0x100, '\0');
    Dos.replace(0, 2, "MZ");
    Dos.replace(0x3C, 4, Le(0x80, 4));
    std::string BadMagic = Dos;
    BadMagic.replace(0x80, 4, std::string("PE\0\0", 4));
    const struct {
        const char* Name;
        std::string Bytes;
        std::uint64_t Offset;
    } Cases[] = {
        {"an empty file", "", 0},
        {"an ELF file", "\x7F" "ELF" + std::string(60, '\0'), 0},
        {"a DOS program without a PE header", Dos, 0x80},
        {"a PE header offset past the end", Dos.substr(0, 0x40), 0x80},
        {"an optional header of another magic", BadMagic, 0x98},
    };
    for (const auto& Case : Cases) {
        try {
            AuthenticodeDigests(Span(Case.Bytes));
            ADD_FAILURE() << Case.Name << " was hashed";
        } catch (const ENotPeImage& Error) {
            EXPECT_EQ(Error.Offset, Case.Offset) << Case.Name << ": " << Error.what();
        }
    }
}

}  // namespace

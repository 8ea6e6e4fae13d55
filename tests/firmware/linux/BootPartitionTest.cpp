// SPDX-License-Identifier: MIT
// A boot application's file read from a folder standing in for the EFI
// system partition: names matched as FAT matches them, links refused at
// every step, what is not a regular file and what is too large unread.
#include "BootPartition.h"
#include "LinuxMeasuredBoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace {

// `TTemporary` owns a fresh directory under /tmp made by mkdtemp, and removes it with everything
// in it when destroyed.
class TTemporary {
public:
    TTemporary()
    {
        char Template[] = "/tmp/fwreport-esp.XXXXXX";
        // mkdtemp replaces the XXXXXX in Template in place and returns that buffer, so Root takes
        // the unique name.
        Root = mkdtemp(Template);
    }
    ~TTemporary() { std::filesystem::remove_all(Root); }
    void Write(const std::string& Name, const std::string& Bytes) const
    {
        const std::filesystem::path Path = Root / Name;
        // Parent folders are made first, so a nested name such as "EFI/Boot/BootX64.efi" is
        // written in one call.
        std::filesystem::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary) << Bytes;
    }
    // With the default empty name, the path of the directory itself is returned.
    std::string Path(const std::string& Name = {}) const { return (Root / Name).string(); }

private:
    std::filesystem::path Root;
};

TEST(BootPartition, NamesAreMatchedAsFatMatchesThem)
{
    // Outside is a second directory, the target of the links, so following either link would leave
    // Esp.
    const TTemporary Esp, Outside;
    Esp.Write("EFI/Boot/BootX64.efi", "shim");
    Esp.Write("EFI/Boot/grubx64.efi", "lower");
    Esp.Write("EFI/Boot/GRUBX64.EFI", "upper");
    // These two names differ only in case and neither equals "ab.efi" exactly, so a lookup of
    // ab.efi cannot choose and is refused.
    Esp.Write("EFI/Boot/Ab.efi", "one");
    Esp.Write("EFI/Boot/aB.efi", "two");
    // 100 bytes is over the 64-byte limit passed to ReadPartitionFile below.
    Esp.Write("EFI/Boot/big.efi", std::string(100, 'x'));
    // A regular file where a folder step is expected makes the lookup Missing, not Unreadable.
    Esp.Write("EFI/file", "not a folder");
    std::filesystem::create_directories(Esp.Path("EFI/Boot/folder.efi"));
    Outside.Write("secret.efi", "outside");
    std::filesystem::create_symlink(Outside.Path("secret.efi"), Esp.Path("EFI/Boot/link.efi"));
    // This link is a folder step, not the final file, so a link is refused wherever it appears in
    // the path.
    std::filesystem::create_symlink(Outside.Path(), Esp.Path("EFI/out"));
    const TFolder Root(Esp.Path());

    using TState = TPartitionFile::TState;
    const struct {
        std::vector<std::string> Names;
        TState State;
        std::string Path;   // as found
        std::string Bytes;  // or the start of the problem
    } Cases[] = {
        {{"EFI", "BOOT", "BOOTX64.EFI"}, TState::Found, "EFI/Boot/BootX64.efi", "shim"},
        {{"efi", "boot", "bootx64.efi"}, TState::Found, "EFI/Boot/BootX64.efi", "shim"},
        // An entry of exactly the name wins over one that differs in case.
        {{"EFI", "Boot", "grubx64.efi"}, TState::Found, "EFI/Boot/grubx64.efi", "lower"},
        {{"EFI", "Boot", "GRUBX64.EFI"}, TState::Found, "EFI/Boot/GRUBX64.EFI", "upper"},
        {{"EFI", "Boot", "ab.efi"}, TState::Unreadable, "EFI/Boot",
         "'EFI/Boot' holds both '"},
        {{"EFI", "Boot", "none.efi"}, TState::Missing, "", ""},
        {{"EFI", "none", "x.efi"}, TState::Missing, "", ""},
        {{"EFI", "file", "x.efi"}, TState::Missing, "", ""},
        {{"EFI", "Boot", "link.efi"}, TState::Unreadable, "EFI/Boot/link.efi",
         "'EFI/Boot/link.efi' is a symbolic link, which could lead out of the partition"},
        {{"EFI", "out", "secret.efi"}, TState::Unreadable, "EFI/out",
         "'EFI/out' is a symbolic link, which could lead out of the partition"},
        {{"EFI", "Boot", "folder.efi"}, TState::Unreadable, "EFI/Boot/folder.efi",
         "'EFI/Boot/folder.efi' is a directory, not a boot application"},
        {{"EFI", "Boot", "big.efi"}, TState::Unreadable, "EFI/Boot/big.efi",
         "'EFI/Boot/big.efi' holds more than 64 bytes"},
    };
    for (const auto& Case : Cases) {
        const std::string Name = Case.Names[0] + "/" + Case.Names[1] + "/" + Case.Names[2];
        // 64 is the largest file size read; anything larger is Unreadable with no bytes.
        const TPartitionFile File = ReadPartitionFile(Root, Case.Names, 64);
        EXPECT_EQ(File.State, Case.State) << Name << ": " << File.Problem;
        if (Case.State == TState::Found) {
            EXPECT_EQ(File.Path, Case.Path) << Name;
            EXPECT_EQ(File.Bytes, Case.Bytes) << Name;
        } else if (Case.State == TState::Unreadable) {
            // rfind with position 0 returns 0 only when Problem begins with the expected text.
            // Only the start is fixed, since the rest, such as which two names clash, may vary.
            EXPECT_EQ(File.Problem.rfind(Case.Bytes, 0), 0u) << Name << ": " << File.Problem;
            EXPECT_TRUE(File.Bytes.empty()) << Name;
        }
    }
}

TEST(BootPartition, AMountPointIsTold)
{
    const TTemporary Folder;
    // Neither a plain temporary folder nor a path that does not exist is a mount point.
    EXPECT_FALSE(IsMountPoint(Folder.Path()));
    EXPECT_FALSE(IsMountPoint(Folder.Path("missing")));
    EXPECT_TRUE(IsMountPoint("/"));
    // In some sandboxes /proc is not mounted; then only the root check above is made.
    if (!std::filesystem::is_directory("/proc/self"))
        GTEST_SKIP() << "no /proc mounted here";
    EXPECT_TRUE(IsMountPoint("/proc"));
}

}  // namespace

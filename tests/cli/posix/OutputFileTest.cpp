// SPDX-License-Identifier: MIT
// fwreport-cli --output FILE where POSIX decides: the permissions the file
// gets, a folder the program may not write, a file system that is full.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const std::filesystem::path& Path)
{
    struct stat Status {};
    EXPECT_EQ(::stat(Path.c_str(), &Status), 0) << Path;
    return Status.st_mode & 07777;
}

// The umask for as long as the object lives; the program inherits it.
class TUmask {
public:
    explicit TUmask(mode_t Mask) : Saved(::umask(Mask)) {}
    ~TUmask() { ::umask(Saved); }

private:
    mode_t Saved;
};

TEST(OutputFile, ANewFileGetsTheUmasksModeAnExistingOneKeepsItsOwn)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const TUmask Mask(027);

    const auto New = Dir.PathOf("new.txt");
    ASSERT_EQ(RunProgram({"--image", Image, "--output", New.string()}).ExitStatus, 0);
    EXPECT_EQ(ModeOf(New), 0640u);

    const auto Existing = Dir.Write("existing.txt", "old");
    ASSERT_EQ(::chmod(Existing.c_str(), 0604), 0);
    ASSERT_EQ(RunProgram({"--image", Image, "--output", Existing.string()}).ExitStatus, 0);
    EXPECT_EQ(ModeOf(Existing), 0604u);
    EXPECT_EQ(ReadFile(Existing), ReadFile(New));

    // A link at the name is refused, never followed: the file it points to
    // is left as it was.
    const std::string Before = ReadFile(Existing);
    const auto Link = Dir.PathOf("link.txt");
    std::filesystem::create_symlink("existing.txt", Link);
    const TProcessResult Linked = RunProgram({"--fingerprint", "--image", Image, "--output", Link.string()});
    EXPECT_EQ(Linked.ExitStatus, 1);
    EXPECT_EQ(Linked.Errors, "fwreport-cli: the output file '" + Link.string() +
                                 "' is a symbolic link: it is not followed (to write the file it points to, give "
                                 "that file's path)\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(ReadFile(Existing), Before);
    EXPECT_EQ(FileNames(Dir.Path()), (std::set<std::string>{"dump.bin", "new.txt", "existing.txt", "link.txt"}));
}

TEST(OutputFile, AFolderThatCannotBeWrittenLeavesTheFileAsItWas)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    // The file itself may be written by anyone, so only writing in place
    // (truncating it first) could change it; the folder may not.
    const auto Folder = Dir.PathOf("read-only");
    std::filesystem::create_directory(Folder);
    const auto Target = Folder / "report.txt";
    std::ofstream(Target) << "the old report\n";
    ASSERT_EQ(::chmod(Target.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);

    // As an ordinary user: root may write in any folder.
    const TProcessResult Result = RunProgram({"--json", "--image", Image, "--output", Target.string()},
                                             TRunAs::OrdinaryUser);
    ::chmod(Folder.c_str(), 0755);
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "fwreport-cli: the output file '" + Target.string() +
                                 "' cannot be written (no temporary file can be made in '" + Folder.string() +
                                 "'): Permission denied\n");
    EXPECT_EQ(ReadFile(Target), "the old report\n");
    EXPECT_EQ(FileNames(Folder), (std::set<std::string>{"report.txt"}));
}

// A small tmpfs of its own, mounted for the test and unmounted after it.
class TSmallFileSystem {
public:
    explicit TSmallFileSystem(const std::filesystem::path& Where) : MountPoint(Where)
    {
        std::filesystem::create_directory(MountPoint);
        if (::geteuid() != 0) {
            Problem = "mounting a tmpfs needs root";
        } else if (::mount("tmpfs", MountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            Problem = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
        } else {
            Mounted = true;
        }
    }
    ~TSmallFileSystem()
    {
        if (Mounted)
            ::umount2(MountPoint.c_str(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    std::string Problem;  // empty once mounted

    // Writes a file that takes every free block.
    void Fill() const
    {
        const auto Filler = MountPoint / "filler";
        const int File = ::open(Filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(File, 0);
        const std::string Block(4096, 'f');
        while (::write(File, Block.data(), Block.size()) > 0) {
        }
        const int Error = errno;
        ::close(File);
        ASSERT_EQ(Error, ENOSPC);
    }

private:
    std::filesystem::path MountPoint;
    bool Mounted = false;
};

TEST(OutputFile, AFullDiskLeavesTheFileAsItWasAndNoTemporaryFile)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const TSmallFileSystem Disk(Dir.PathOf("small"));
    if (!Disk.Problem.empty())
        GTEST_SKIP() << Disk.Problem;
    const auto Target = Dir.PathOf("small") / "report.json";
    std::ofstream(Target) << "the old report\n";
    Disk.Fill();

    const TProcessResult Result = RunProgram({"--json", "--image", Image, "--output", Target.string()});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors,
              "fwreport-cli: the output file '" + Target.string() + "' cannot be written: No space left on device\n");
    EXPECT_EQ(ReadFile(Target), "the old report\n");
    EXPECT_EQ(FileNames(Dir.PathOf("small")), (std::set<std::string>{"report.json", "filler"}));
}

}  // namespace

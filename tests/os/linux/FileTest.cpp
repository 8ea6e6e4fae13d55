// SPDX-License-Identifier: MIT
// The file layer's bounded whole-file read, on real files of each kind: the
// limit exact to the byte, a file past it refused from its size before a
// byte is read, however large and sparse, one that gives no size refused on
// the byte past the limit, and what is not a regular file refused unopened.
#include "Folder.h"
#include "ReadOnlyFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TScratch {
public:
    TScratch()
    {
        std::string Template = (std::filesystem::temp_directory_path() / "fwreport-files-XXXXXX").string();
        if (::mkdtemp(Template.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        Root = Template;
    }
    ~TScratch() { std::filesystem::remove_all(Root); }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    std::string Write(const std::string& Name, const std::string& Bytes) const
    {
        std::ofstream(Root / Name, std::ios::binary) << Bytes;
        return (Root / Name).string();
    }
    std::string Path(const std::string& Name) const { return (Root / Name).string(); }

private:
    std::filesystem::path Root;
};

// The bytes this process has read so far (rchar: every read-like call's
// count, cached or not).
std::uint64_t BytesRead()
{
    std::ifstream Io("/proc/self/io");
    std::string Key;
    std::uint64_t Value = 0;
    while (Io >> Key >> Value)
        if (Key == "rchar:")
            return Value;
    throw std::runtime_error("no rchar in /proc/self/io");
}

struct TRefusal {
    bool TooLarge = false;
    std::optional<std::uint64_t> Size;  // EFileTooLarge's
    std::string What;
    int Code = 0;
};

TRefusal RefusalOf(const std::string& Path, std::uint64_t Limit)
{
    TRefusal Refusal;
    try {
        ReadWholeFile(Path, Limit, "a report");
        Refusal.What = "(read)";
    } catch (const EFileTooLarge& Large) {
        Refusal.TooLarge = true;
        Refusal.Size = Large.Size;
        Refusal.What = Large.what();
    } catch (const EFileProblem& Problem) {
        Refusal.What = Problem.what();
        Refusal.Code = Problem.SystemError;
    }
    return Refusal;
}

TEST(ReadWholeFile, TakesTheLimitToTheByteAndRefusesTheByteAfter)
{
    const TScratch Dir;
    EXPECT_EQ(ReadWholeFile(Dir.Write("limit", std::string(100000, 'x')), 100000, "a report"),
              std::string(100000, 'x'));
    EXPECT_EQ(ReadWholeFile(Dir.Write("empty", ""), 0, "a report"), "");
    const TRefusal Over = RefusalOf(Dir.Write("over", std::string(100001, 'x')), 100000);
    EXPECT_TRUE(Over.TooLarge);
    EXPECT_EQ(Over.Size, std::optional<std::uint64_t>(100001));
    EXPECT_EQ(Over.What, "holds more than 100000 bytes");
}

// 10 GiB of hole: the size alone refuses it, so nothing is read (a read
// would have found it too large only after the limit's worth of zeros, and
// without its size).
TEST(ReadWholeFile, ASparseFileFarPastTheLimitIsRefusedFromItsSizeWithoutARead)
{
    const TScratch Dir;
    const std::string Huge = Dir.Path("huge");
    const int File = ::open(Huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(File, 0);
    ASSERT_EQ(::ftruncate(File, off_t{10} << 30), 0);
    ::close(File);
    const std::uint64_t Before = BytesRead();
    const TRefusal Refusal = RefusalOf(Huge, 16 << 20);
    const std::uint64_t After = BytesRead();
    EXPECT_TRUE(Refusal.TooLarge) << Refusal.What;
    EXPECT_EQ(Refusal.Size, std::optional<std::uint64_t>(std::uint64_t{10} << 30));
    // The count's own read of /proc/self/io is all there is.
    EXPECT_LT(After - Before, 4096u);
}

// What is not a regular file is refused unread, FIFOs without waiting for a
// writer; a file that gives no size (procfs, as securityfs) is read and
// refused on the byte past the limit; the system's error stays with the
// problem, so a reader can tell a missing file from a folder.
TEST(ReadWholeFile, EachKindIsRefusedAsItShouldBe)
{
    const TScratch Dir;
    const std::string Fifo = Dir.Path("fifo");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(Dir.Path("folder"));
    const struct {
        std::string Path;
        std::string What;
        int Code;
        bool TooLarge;
    } Cases[] = {
        {Fifo, "is a FIFO, not a report", 0, false},
        {"/dev/zero", "is a device, not a report", 0, false},
        {Dir.Path("folder"), "is a directory, not a report", EISDIR, false},
        {Dir.Path("missing"), "cannot be opened: No such file or directory", ENOENT, false},
        {"/proc/self/maps", "holds more than 10 bytes", 0, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        const TRefusal Refusal = RefusalOf(Case.Path, 10);
        EXPECT_EQ(Refusal.What, Case.What);
        EXPECT_EQ(Refusal.Code, Case.Code);
        EXPECT_EQ(Refusal.TooLarge, Case.TooLarge);
        EXPECT_FALSE(Refusal.Size);  // none of these told a size
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The file layer on Windows (under Wine): a file of several names (an NTFS
// hard link) is never replaced, and a file past a read's limit is refused
// from its size before a byte is read.
#include "Folder.h"
#include "ReadOnlyFile.h"
#include "WrittenFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The scratch folder is named by process id under the temp path. The destructor deletes only the
// four names the tests use, so any other file left there keeps the folder from being removed.
class TScratch {
public:
    TScratch()
    {
        wchar_t Base[MAX_PATH];
        GetTempPathW(MAX_PATH, Base);
        Root = std::wstring(Base) + L"fwreport-files-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(Root.c_str(), nullptr);
    }
    ~TScratch()
    {
        for (const wchar_t* Name : {L"\\file", L"\\link", L"\\huge", L"\\new"})
            DeleteFileW((Root + Name).c_str());
        RemoveDirectoryW(Root.c_str());
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    std::wstring Wide(const wchar_t* Name) const { return Root + L"\\" + Name; }
    // The path as the layer takes it (UTF-8; the names are ASCII here).
    std::string Path(const wchar_t* Name) const
    {
        const std::wstring Full = Wide(Name);
        return std::string(Full.begin(), Full.end());
    }

private:
    std::wstring Root;
};

std::string Content(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

TEST(FileLayer, AHardLinkIsNeverReplacedAndAFileOfOneNameIs)
{
    const TScratch Dir;
    std::ofstream(Dir.Path(L"file"), std::ios::binary) << "another account's file\n";
    // The link is made after the content is written, so both names show that content; the test is
    // skipped where the file system refuses.
    if (!CreateHardLinkW(Dir.Wide(L"link").c_str(), Dir.Wide(L"file").c_str(), nullptr))
        GTEST_SKIP() << "this file system makes no hard links";
    try {
        // The refusal must come before any write: both names still holding the old text afterwards
        // shows nothing was written through either.
        ReplaceFileContent(Dir.Path(L"link"), "new\n");
        ADD_FAILURE() << "replaced";
    } catch (const EFileProblem& Problem) {
        EXPECT_EQ(std::string(Problem.what()), "is a hard link (one of 2 names of one file), which is never "
                                               "replaced: remove this name, or give the path of a file of its own");
    }
    EXPECT_EQ(Content(Dir.Path(L"file")), "another account's file\n");
    EXPECT_EQ(Content(Dir.Path(L"link")), "another account's file\n");

    // With the second name gone the file has one name again, and the same call now replaces it.
    ASSERT_TRUE(DeleteFileW(Dir.Wide(L"link").c_str()));
    ReplaceFileContent(Dir.Path(L"file"), "new\n");
    EXPECT_EQ(Content(Dir.Path(L"file")), "new\n");
}

TEST(FileLayer, AFilePastTheLimitIsRefusedFromItsSize)
{
    const TScratch Dir;
    const HANDLE File = CreateFileW(Dir.Wide(L"huge").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(File, INVALID_HANDLE_VALUE);
    // SetFilePointer takes the high 32 bits here and the low bits as 1, so the offset is 2 × 2^32
    // + 1 = 8589934593; SetEndOfFile then sizes the file there without writing data.
    LONG High = 2;  // 8 GiB and a byte, past 32 bits
    ASSERT_NE(SetFilePointer(File, 1, &High, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(SetEndOfFile(File));
    CloseHandle(File);
    try {
        // The limit is 16 MiB, far below the file's size, so the size alone refuses it.
        ReadWholeFile(Dir.Path(L"huge"), 16 << 20, "a report");
        ADD_FAILURE() << "read";
    } catch (const EFileTooLarge& Large) {
        EXPECT_EQ(Large.Size, std::optional<std::uint64_t>((std::uint64_t{2} << 32) + 1));
    }
    // 1000 bytes read at a limit of 1000 and are refused at 999: the limit counts to the byte.
    std::ofstream(Dir.Path(L"new"), std::ios::binary) << std::string(1000, 'x');
    EXPECT_EQ(ReadWholeFile(Dir.Path(L"new"), 1000, "a report"), std::string(1000, 'x'));
    EXPECT_THROW(ReadWholeFile(Dir.Path(L"new"), 999, "a report"), EFileTooLarge);
}

}  // namespace

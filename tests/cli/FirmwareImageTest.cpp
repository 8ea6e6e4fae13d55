// SPDX-License-Identifier: MIT
#include "FirmwareImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs ReadFirmwareImage and returns its message; fails the test when it
// does not throw.
std::string FailureOf(const std::string& Path)
{
    // Only EFirmwareImageError is caught; any other exception leaves the helper and fails the test
    // through gtest. A path that is accepted records a failure and gives an empty message.
    try {
        ReadFirmwareImage(Path);
    } catch (const EFirmwareImageError& Error) {
        return Error.what();
    }
    ADD_FAILURE() << Path << " was accepted";
    return {};
}

TEST(ReadFirmwareImage, ReturnsA64KiBDumpAsItIs)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    EXPECT_EQ(ReadFirmwareImage(PathArgument(Dir.Write("dump.bin", Region))), Region);
}

TEST(ReadFirmwareImage, TakesTheLast64KiBOfALargerImage)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    // One extra byte, exactly one extra 64 KiB, and an odd 0x30007. The 0x5A filler before the
    // region would show in any slice taken from the wrong offset.
    for (std::size_t Before : {1u, 0x10000u, 0x30000u + 7}) {
        SCOPED_TRACE(Before);
        const std::string Image = std::string(Before, '\x5A') + Region;
        EXPECT_EQ(ReadFirmwareImage(PathArgument(Dir.Write("rom.bin", Image))), Region);
    }
}

TEST(ReadFirmwareImage, NamesTheFileAndTheProblemWhenItCannotBeUsed)
{
    const TTempDir Dir;
    const std::string Missing = PathArgument(Dir.Path() / "missing.bin");
    EXPECT_NE(FailureOf(Missing).find("the image file '" + Missing + "' cannot be opened: "), std::string::npos);

    const std::string Directory = PathArgument(Dir.Path());
    EXPECT_NE(FailureOf(Directory).find("'" + Directory + "' is a directory"), std::string::npos);

    // 0xFFFF is one byte short of the 65536 the message names; 0 and 1 check that an empty or
    // nearly empty file is reported with its own count.
    for (std::size_t Size : {0u, 1u, 0xFFFFu}) {
        const std::string Short = PathArgument(Dir.Write("short.bin", std::string(Size, '\0')));
        EXPECT_NE(FailureOf(Short).find("'" + Short + "' holds " + std::to_string(Size) +
                                        " bytes, fewer than the 65536"),
                  std::string::npos);
    }

    const std::string Unpositionable = UnpositionablePath(Dir);
    EXPECT_NE(FailureOf(Unpositionable).find("'" + Unpositionable + "' cannot be positioned"), std::string::npos);
}

TEST(ReadFirmwareImage, ReadsOnlyTheLast64KiBOfAHugeSparseFile)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    // 2^40 bytes, with the region at the end and the rest left as a hole, so reading the whole
    // file would show in the byte count below.
    const std::uint64_t Size = std::uint64_t{1} << 40;  // 1 TiB, nearly all hole
    const std::string Path = PathArgument(WriteSparseFile(Dir, "huge.bin", Size, Region));

    const auto ReadBefore = BytesReadByThisProcess();
    EXPECT_EQ(ReadFirmwareImage(Path), Region);
    const auto ReadAfter = BytesReadByThisProcess();
    // Either reading is empty where the platform gives no such counter, and then only the returned
    // bytes are checked.
    if (ReadBefore && ReadAfter) {
        // The counter also takes in the read of the counter itself.
        EXPECT_GE(*ReadAfter - *ReadBefore, Region.size());
        // At least the 65536 bytes and fewer than 4096 more, so reading anything beyond the tail
        // fails the test.
        EXPECT_LT(*ReadAfter - *ReadBefore, Region.size() + 4096);
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The checks of Firmware.h that every reader and caller shares: the exact
// length, and the all-zero read of the running machine (the range rule is
// the report's, tested in tests/report/FirmwareSegmentTest.cpp). The reader
// is the in-memory FakeFirmware.
#include "ErrorMessage.h"
#include "FakeFirmware.h"
#include "firmware/Firmware.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using testing::HasSubstr;

// `RequireFirmwareLength` accepts a string only when its size equals the count exactly. One byte
// short (0x1FFF for 0x2000) or one over (0x10001 for 0x10000) throws. The message gives both sizes
// in decimal, so 0x1FFF and 0x2000 read as 8191 and 8192.
TEST(FirmwareLength, OnlyTheCountAskedForPasses)
{
    EXPECT_NO_THROW(RequireFirmwareLength(std::string(0x2000, 'x'), 0x2000));
    // Zero bytes asked and zero given passes, so the length rule has no lower bound of its own.
    EXPECT_NO_THROW(RequireFirmwareLength("", 0));
    EXPECT_EQ(MessageOf([] { RequireFirmwareLength(std::string(0x1FFF, 'x'), 0x2000); }),
              "The firmware reader returned 8191 bytes instead of 8192.");
    EXPECT_EQ(MessageOf([] { RequireFirmwareLength(std::string(0x10001, 'x'), 0x10000); }),
              "The firmware reader returned 65537 bytes instead of 65536.");
}

TEST(FirmwareBytes, AnAllZeroReadIsRefusedWithWhatItLikelyMeans)
{
    // Each range text runs from the address to address plus count minus one, for example 0xFE000 +
    // 0x2000 - 1 = 0xFFFFF.
    const struct {
        std::uint32_t Address, Count;
        const char* Range;
    } Reads[] = {{0xFE000, 0x2000, "0xFE000-0xFFFFF"}, {0xF0000, 0x10000, "0xF0000-0xFFFFF"}};
    for (const auto& Read : Reads) {
        SCOPED_TRACE(Read.Range);
        const std::string Message =
            MessageOf([&] { RequireFirmwareBytes(std::string(Read.Count, '\0'), Read.Address, "/dev/mem"); });
        EXPECT_THAT(Message, HasSubstr("The firmware could not be read: /dev/mem holds only zero bytes at " +
                                       std::string(Read.Range) + ", so what is there is not a firmware image."));
        // Beyond the fixed first sentence, the message must also name the likely causes: a machine
        // without the legacy segment, or a kernel built with CONFIG_STRICT_DEVMEM.
        EXPECT_THAT(Message, HasSubstr("no legacy firmware segment"));
        EXPECT_THAT(Message, HasSubstr("CONFIG_STRICT_DEVMEM"));
    }
}

TEST(FirmwareBytes, OneNonZeroByteAnywhereIsFirmware)
{
    for (const std::size_t At : {std::size_t{0}, std::size_t{0x1234}, std::size_t{0xFFFF}}) {
        std::string Segment(0x10000, '\0');
        // A single 0x80 byte, at the first, a middle or the last offset, is enough to count as
        // firmware.
        Segment[At] = '\x80';
        EXPECT_NO_THROW(RequireFirmwareBytes(Segment, 0xF0000, "test")) << "non-zero at " << At;
    }
    // An empty read is not refused as all zero; a missing byte count is left to the length check.
    EXPECT_NO_THROW(RequireFirmwareBytes("", 0xF0000, "test")) << "nothing read holds no claim";
}

class MachineFirmware : public testing::Test {
protected:
    // `FakeFirmware` is state shared by every test here. Resetting it both before and after keeps
    // ShortBy, FailAt and placed bytes from one test from reaching the next.
    void SetUp() override { FakeFirmware.Reset(); }
    void TearDown() override { FakeFirmware.Reset(); }
};

TEST_F(MachineFirmware, GivesTheReadersBytesWhenTheyAreWholeAndNotAllZero)
{
    FakeFirmware.PlaceResetVector();
    EXPECT_EQ(ReadMachineFirmware(0xF0000, 0x10000), FakeFirmware.Region);
    // Region holds the whole segment from 0xF0000, so the top 8 KiB begin at offset 0xFE000 -
    // 0xF0000 = 0xE000.
    EXPECT_EQ(ReadMachineFirmware(0xFE000, 0x2000), FakeFirmware.Region.substr(0xE000));
}

TEST_F(MachineFirmware, RefusesAnAllZeroReadNamingTheReadersSource)
{
    // With no reset vector placed, the fake region is all zero, and the message names the fake's
    // own source instead of /dev/mem.
    EXPECT_THAT(MessageOf([] { ReadMachineFirmware(0xFE000, 0x2000); }),
                HasSubstr("fake firmware reader holds only zero bytes at 0xFE000-0xFFFFF"));
    // Zeros in the top 8 KiB alone are refused too, whatever lies below.
    FakeFirmware.Place(0xF0000, "lower bytes");
    EXPECT_THAT(MessageOf([] { ReadMachineFirmware(0xFE000, 0x2000); }), HasSubstr("only zero bytes"));
    // The full segment includes the bytes placed at 0xF0000, so it passes while its top 8 KiB
    // alone did not.
    EXPECT_NO_THROW(ReadMachineFirmware(0xF0000, 0x10000));
}

TEST_F(MachineFirmware, AShortReadIsToldAsShortEvenWhenItIsAllZero)
{
    // ShortBy 16 returns 0x10000 - 16 = 65520 zero bytes. The exact expected message shows the
    // length check is made before the zero check.
    FakeFirmware.ShortBy = 16;
    EXPECT_EQ(MessageOf([] { ReadMachineFirmware(0xF0000, 0x10000); }),
              "The firmware reader returned 65520 bytes instead of 65536.");
}

TEST_F(MachineFirmware, TheReadersErrorPassesUnchanged)
{
    FakeFirmware.FailAt = 0xFE000;
    FakeFirmware.Failure = "The firmware cannot be read here.";
    // The message is compared whole, so ReadMachineFirmware passes the reader's exception on
    // without adding words.
    EXPECT_EQ(MessageOf([] { ReadMachineFirmware(0xFE000, 0x2000); }), *FakeFirmware.Failure);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The segment's range rule, which every reader applies before it looks at
// anything, and the one slice of the top 8 KiB out of the segment.
#include "ErrorMessage.h"
#include "FirmwareSegment.h"

#include "FirmwareStructures.h"
#include "Report.h"
#include "SegmentBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using testing::HasSubstr;

// The segment runs from 0xF0000 up to 0x100000 exclusive. A range lies inside when it starts at
// 0xF0000 or above and its end is at most 0x100000; the three wrapping cases check that a 32-bit
// Address + Count that overflows into the segment is still refused.
TEST(FirmwareRange, AcceptsExactlyTheRangesWithinTheSegment)
{
    const struct {
        std::uint32_t Address, Count;
        bool Inside;
    } Cases[] = {
        {0xF0000, 0x10000, true},      // the whole segment
        {0xFE000, 0x2000, true},       // its top 8 KiB
        {0xFFFFF, 1, true},            // the last byte
        {0xF0000, 0, true},            // nothing, at either end
        {0x100000, 0, true},
        {0xEFFFF, 1, false},           // one byte below
        {0xEFFFF, 2, false},           // starts below, ends inside
        {0xF0000, 0x10001, false},     // one byte too many
        {0xFFFFF, 2, false},           // runs past the top
        {0x100001, 0, false},          // nothing, but above
        {0x00000, 16, false},
        {0xFFFFFFFF, 2, false},        // Address + Count wraps to 1
        {0xF0000, 0xFFFFFFFF, false},  // Address + Count wraps to 0xEFFFF
        {0xFFFFF, 0xFFFF0001, false},  // Address + Count wraps to 0xF0000
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << std::hex << Case.Address << " + " << Case.Count);
        if (Case.Inside)
            EXPECT_NO_THROW(RequireFirmwareRange(Case.Address, Case.Count));
        else
            EXPECT_THROW(RequireFirmwareRange(Case.Address, Case.Count), std::out_of_range);
    }
}

TEST(FirmwareRange, TheMessageNamesTheRangeAndTheSegment)
{
    EXPECT_EQ(MessageOf([] { RequireFirmwareRange(0xEFFFF, 2); }),
              "ReadFirmware: 2 bytes from 0xEFFFF do not lie within the firmware segment 0xF0000-0xFFFFF.");
}

TEST(FirmwareStringsWindow, IsTheTopEightKiBOfTheSegmentItself)
{
    // Each byte is Index * 7 + (Index >> 8), so at 0x100 the value is 0x701 and the char is 0x01;
    // varied bytes let a wrongly placed window show.
    std::string Region(FirmwareRegionSize, '\0');
    for (std::size_t Index = 0; Index < Region.size(); ++Index)
        Region[Index] = static_cast<char>(Index * 7 + (Index >> 8));
    const std::string_view Window = FirmwareStringsWindow(Region);
    ASSERT_EQ(Window.size(), 0x2000u);
    // 0xE000 is 0x10000 - 0x2000, the start of the last 8 KiB; equal pointers prove the window
    // views the region.
    EXPECT_EQ(Window.data(), Region.data() + 0xE000) << "a view into the region, not a copy";
    EXPECT_EQ(Window.back(), Region.back());

    // Empty, window sized, one byte short and one byte over are all refused.
    for (std::size_t Size : {0u, 0x2000u, 0xFFFFu, 0x10001u})
        EXPECT_THAT(MessageOf([&] { FirmwareStringsWindow(std::string(Size, '\0')); }),
                    HasSubstr("must be 65536 bytes, not " + std::to_string(Size)));
}

TEST(RequireFirmwareRegion, EveryFunctionOnTheWholeSegmentRefusesAnotherSizeAlike)
{
    const std::string Window(FirmwareStringsSize, '\0');
    // Each function is wrapped to take only the region; BuildFirmwareReport gets a correctly sized
    // strings window, so only the region's size is under test.
    const std::pair<const char*, std::function<void(std::string_view)>> Functions[] = {
        {"RequireFirmwareRegion", [](std::string_view Region) { RequireFirmwareRegion(Region); }},
        {"FirmwareStringsWindow", [](std::string_view Region) { FirmwareStringsWindow(Region); }},
        {"FindFirmwareStructures", [](std::string_view Region) { FindFirmwareStructures(Region); }},
        {"SegmentBlockDigests", [](std::string_view Region) { SegmentBlockDigests(Region); }},
        {"BuildFirmwareReport", [&](std::string_view Region) { BuildFirmwareReport("x", Window, Region); }},
    };
    for (const auto& [Name, Function] : Functions) {
        for (std::size_t Size : {0u, 0x2000u, 0xFFFFu, 0x10001u}) {
            try {
                Function(std::string(Size, '\0'));
                ADD_FAILURE() << Name << " took " << Size << " bytes";
            } catch (const std::invalid_argument& Error) {
                // Every function must give the very same message, so a reader sees one rule
                // whichever function caught it.
                EXPECT_EQ(std::string(Error.what()),
                          "the firmware region must be 65536 bytes, not " + std::to_string(Size))
                    << Name;
            }
        }
        // The right size is taken by each, even all zeros.
        EXPECT_NO_THROW(Function(std::string(FirmwareRegionSize, '\0'))) << Name;
    }
}

// Uppercase hex with only the digits the value needs: 0 gives "0x0", and the full 32 bits give
// eight digits.
TEST(FirmwareAddressText, GivesTheDigitsTheAddressNeeds)
{
    EXPECT_EQ(FirmwareAddressText(0xF3000), "0xF3000");
    EXPECT_EQ(FirmwareAddressText(0), "0x0");
    EXPECT_EQ(FirmwareAddressText(0xFFFFFFFF), "0xFFFFFFFF");
}

}  // namespace

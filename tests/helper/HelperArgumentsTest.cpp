// The helper's command line in process: which ranges it accepts, with what
// values, and the one line it gives for every other input.
#include "HelperArguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds argv as main receives it: the program name first, the words after, and a null pointer at
// argv[argc]. Words is a copy, so the insert leaves the caller's vector alone. It is not changed
// after the pointers are taken, so they stay valid through the call.
THelperRequest Parse(std::vector<std::string> Words)
{
    Words.insert(Words.begin(), "fwreport-read-firmware");
    std::vector<const char*> Arguments;
    for (const std::string& Word : Words)
        Arguments.push_back(Word.c_str());
    Arguments.push_back(nullptr);
    // The count is taken after the insert, so two words give an argc of 3.
    return ParseHelperArguments(static_cast<int>(Words.size()), Arguments.data());
}

// Decimal 983040 is 0xF0000, the segment's first byte, and 0xFFFFF with a count of 1 is its last
// byte. The prefix may be upper case, and leading zeros are allowed in either base.
TEST(HelperArguments, AcceptsRangesWithinTheSegmentInEitherBase)
{
    const struct {
        std::string Address, Count;
        std::uint32_t WantAddress, WantCount;
    } Cases[] = {
        {"983040", "65536", 0xF0000, 0x10000},
        {"0xF0000", "0x10000", 0xF0000, 0x10000},
        {"0XfE000", "0X2000", 0xFE000, 0x2000},
        {"0xFFFFF", "1", 0xFFFFF, 1},
        {"0x000F0000", "00001", 0xF0000, 1},
    };
    for (const auto& Case : Cases) {
        const THelperRequest Request = Parse({Case.Address, Case.Count});
        // An empty Refusal marks an accepted request.
        EXPECT_EQ(Request.Refusal, "") << Case.Address << " " << Case.Count;
        EXPECT_EQ(Request.Address, Case.WantAddress) << Case.Address;
        EXPECT_EQ(Request.Count, Case.WantCount) << Case.Count;
    }
}

// Each expected text need only occur somewhere in the refusal, so a short one such as "usage:"
// covers the whole usage line. For the same reason '99999999999999999999' passes with either of
// the two not-a-number messages.
TEST(HelperArguments, RefusesEverythingElseWithOneLineThatSaysWhy)
{
    const struct {
        std::vector<std::string> Words;
        std::string Refusal;
    } Cases[] = {
        {{}, "usage: fwreport-read-firmware ADDRESS COUNT (two numbers, decimal or 0x-hexadecimal)"},
        {{"0xF0000"}, "usage:"},
        {{"0xF0000", "1", "2"}, "usage:"},
        {{"", "1"}, "the address '' is not a number"},
        {{"0x", "1"}, "the address '0x' is not a number"},
        {{"-1", "1"}, "the address '-1' is not a number"},
        {{" 983040", "1"}, "the address ' 983040' is not a number"},
        {{"0xF0000", "+1"}, "the count '+1' is not a number"},
        {{"0x100000000", "1"}, "the address '0x100000000' is not a number of at most 32 bits"},
        {{"99999999999999999999", "1"}, "the address '99999999999999999999' is not a number"},
        {{"0xF0000", "0"}, "the count is 0: there is nothing to read"},
        {{"0xEFFFF", "1"}, "1 bytes from 0xEFFFF do not lie within the firmware segment 0xF0000-0xFFFFF"},
        {{"0xFFFFF", "2"}, "2 bytes from 0xFFFFF do not lie within the firmware segment"},
        {{"0xFFFFFFFF", "0xFFFFFFFF"}, "do not lie within the firmware segment"},
    };
    for (const auto& Case : Cases) {
        const THelperRequest Request = Parse(Case.Words);
        EXPECT_NE(Request.Refusal.find(Case.Refusal), std::string::npos) << Request.Refusal;
        EXPECT_EQ(Request.Refusal.find('\n'), std::string::npos) << Request.Refusal;
    }
}

}  // namespace

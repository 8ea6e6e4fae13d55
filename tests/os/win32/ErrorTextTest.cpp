// The system's error texts as the window and fwreport-cli both give them:
// the system's words without their full stop and line break, then the code.

#include "Win32Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

TEST(SystemErrorText, IsTheSystemsSentenceWithoutItsEndThenTheCode)
{
    for (const DWORD Code : {DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_FILE_NOT_FOUND},
                             DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_INVALID_WINDOW_HANDLE}}) {
        SCOPED_TRACE(Code);
        char Raw[512] = {};
        ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0, Raw,
                                 sizeof Raw, nullptr),
                  0u)
            << "the system has no text for this code";
        const std::string Words(Raw, std::string(Raw).find_last_not_of(". \r\n") + 1);

        const std::string Text = SystemErrorText(Code);
        EXPECT_EQ(Text, Words + " (error " + std::to_string(Code) + ")");
        EXPECT_THAT(Text, Not(HasSubstr(". (")));
        EXPECT_THAT(Text, Not(HasSubstr("\n")));
    }
}

TEST(SystemErrorText, ACodeWithoutTextIsStillNamed)
{
    // Bit 29 marks a code defined by an application: the system has no text.
    EXPECT_EQ(SystemErrorText(0x20000123), "unknown error (error 536871203)");
}

TEST(EWin32Error, NamesWhatFailedThenTheSystemsText)
{
    const EWin32Error Error("Could not move the window Form1", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Error.Code(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(std::string(Error.what()), "Could not move the window Form1: " + SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_THAT(Error.what(), EndsWith(" (error 5)"));
}

}  // namespace

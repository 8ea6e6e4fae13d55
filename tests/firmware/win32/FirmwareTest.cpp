// SPDX-License-Identifier: MIT
// ReadFirmware for Windows: both readers on stand-ins for the system (a fake
// GetSystemFirmwareTable, memory of this process with a page taken away), and
// the real one under Wine in an NT-family and in a Windows 98 prefix.

#include "firmware/Firmware.h"
#include "FirmwareTexts.h"
#include "Win32Firmware.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

// Bytes that differ from address to address and are never all zero.
std::string Pattern(std::size_t Size, unsigned Seed)
{
    std::string Bytes(Size, '\0');
    for (std::size_t I = 0; I < Size; ++I)
        Bytes[I] = static_cast<char>((I * 131 + (I >> 8) * 7 + Seed) & 0xFF);
    return Bytes;
}

std::string MessageOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const std::exception& Error) {
        return Error.what();
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

// ---- The firmware table interface, faked ----

struct TTableCall {
    DWORD Provider;
    DWORD Table;
    bool WithBuffer;
    DWORD Size;
};

struct TFakeFirmwareTable {
    std::string Content = Pattern(FirmwareTableSize, 3);
    UINT SizeAnswer = FirmwareTableSize;  // returned by the first call
    DWORD SizeError = ERROR_SUCCESS;
    UINT CopyAnswer = FirmwareTableSize;  // returned by the second call
    DWORD CopyError = ERROR_SUCCESS;
    std::vector<TTableCall> Calls;
};

TFakeFirmwareTable Fake;

UINT WINAPI FakeGetSystemFirmwareTable(DWORD Provider, DWORD Table, PVOID Buffer, DWORD Size)
{
    Fake.Calls.push_back({Provider, Table, Buffer != nullptr, Size});
    if (!Buffer) {
        SetLastError(Fake.SizeError);
        return Fake.SizeAnswer;
    }
    if (Fake.CopyAnswer != 0)
        std::memcpy(Buffer, Fake.Content.data(), std::min<std::size_t>(Size, Fake.Content.size()));
    SetLastError(Fake.CopyError);
    return Fake.CopyAnswer;
}

class FirmwareTable : public testing::Test {
protected:
    void SetUp() override { Fake = TFakeFirmwareTable(); }
};

TEST_F(FirmwareTable, AsksForTheSizeFirstThenReturnsTheUpperHalf)
{
    const std::string Segment = ReadSegmentFromFirmwareTable(&FakeGetSystemFirmwareTable);

    EXPECT_EQ(Segment, Fake.Content.substr(0x10000));
    ASSERT_EQ(Fake.Calls.size(), 2u);
    EXPECT_EQ(Fake.Calls[0].Provider, 0x4649524Du);  // 'FIRM'
    EXPECT_EQ(Fake.Calls[0].Table, 0xE0000u);
    EXPECT_FALSE(Fake.Calls[0].WithBuffer);
    EXPECT_EQ(Fake.Calls[0].Size, 0u);
    EXPECT_EQ(Fake.Calls[1].Provider, 0x4649524Du);
    EXPECT_EQ(Fake.Calls[1].Table, 0xE0000u);
    EXPECT_TRUE(Fake.Calls[1].WithBuffer);
    EXPECT_EQ(Fake.Calls[1].Size, 0x20000u);
}

TEST_F(FirmwareTable, MissingInterfaceIsNamedWithTheWindowsThatHaveIt)
{
    const std::string Message = MessageOf([] { ReadSegmentFromFirmwareTable(nullptr); });
    EXPECT_THAT(Message, HasSubstr("The firmware could not be read"));
    EXPECT_THAT(Message, HasSubstr("does not offer GetSystemFirmwareTable"));
    EXPECT_THAT(Message, HasSubstr("Windows Vista"));
}

struct TTableFailure {
    const char* Case;
    UINT SizeAnswer;
    DWORD SizeError;
    UINT CopyAnswer;
    DWORD CopyError;
    std::vector<std::string> Said;
    std::vector<std::string> NotSaid;
};

TEST_F(FirmwareTable, EachFailureSaysWhatCouldNotBeReadAndWhy)
{
    const TTableFailure Failures[] = {
        {"no such provider (Wine, UEFI without legacy BIOS)", 0, ERROR_INVALID_FUNCTION, FirmwareTableSize, 0,
         {"'FIRM'", "not supported", "UEFI", "(error 1)"}, {}},
        {"provider reported as not supported", 0, ERROR_NOT_SUPPORTED, FirmwareTableSize, 0,
         {"'FIRM'", "not supported", "(error 50)"}, {}},
        {"any other system error", 0, ERROR_ACCESS_DENIED, FirmwareTableSize, 0,
         {"GetSystemFirmwareTable('FIRM', 0xE0000) failed", "(error 5)"}, {"UEFI"}},
        {"table of the wrong size", 0x10000, 0, FirmwareTableSize, 0,
         {"65536 bytes", "131072"}, {}},
        {"copy fails", FirmwareTableSize, 0, 0, ERROR_GEN_FAILURE,
         {"GetSystemFirmwareTable('FIRM', 0xE0000) failed", "(error 31)"}, {}},
        {"copy falls short", FirmwareTableSize, 0, FirmwareTableSize - 1, 0,
         {"returned 131071 bytes", "instead of 131072"}, {}},
    };
    for (const TTableFailure& Failure : Failures) {
        SCOPED_TRACE(Failure.Case);
        Fake = TFakeFirmwareTable();
        Fake.SizeAnswer = Failure.SizeAnswer;
        Fake.SizeError = Failure.SizeError;
        Fake.CopyAnswer = Failure.CopyAnswer;
        Fake.CopyError = Failure.CopyError;
        const std::string Message = MessageOf([] { ReadSegmentFromFirmwareTable(&FakeGetSystemFirmwareTable); });
        EXPECT_THAT(Message, HasSubstr("The firmware could not be read: "));
        for (const std::string& Words : Failure.Said)
            EXPECT_THAT(Message, HasSubstr(Words));
        for (const std::string& Words : Failure.NotSaid)
            EXPECT_THAT(Message, Not(HasSubstr(Words)));
    }
}

TEST_F(FirmwareTable, OnlyTheUpperHalfIsTheSegment)
{
    // Firmware below 0xF0000 does not make zeros above it firmware: the
    // reader gives the zeros as found, and ReadMachineFirmware (tested with
    // the shared rules) refuses them on every platform alike.
    Fake.Content = Pattern(0x10000, 5) + std::string(0x10000, '\0');
    EXPECT_EQ(ReadSegmentFromFirmwareTable(&FakeGetSystemFirmwareTable), std::string(0x10000, '\0'));
}

// ---- The in-place reader, on memory of this process ----

class InPlace : public testing::Test {
protected:
    void SetUp() override
    {
        Memory = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(Memory, nullptr) << "VirtualAlloc failed with error " << GetLastError();
    }
    void TearDown() override
    {
        if (Memory)
            VirtualFree(Memory, 0, MEM_RELEASE);
    }
    char* Memory = nullptr;
};

TEST_F(InPlace, ReadsTheWholeSegmentAsMapped)
{
    const std::string Bytes = Pattern(0x10000, 9);
    std::memcpy(Memory, Bytes.data(), Bytes.size());
    EXPECT_EQ(ReadSegmentInPlace(Memory), Bytes);
}

TEST_F(InPlace, UnreadablePageRaisesAnErrorNamingItsPhysicalAddress)
{
    const std::string Bytes = Pattern(0x10000, 11);
    std::memcpy(Memory, Bytes.data(), Bytes.size());
    DWORD Old;
    ASSERT_TRUE(VirtualProtect(Memory + 0x3000, 0x1000, PAGE_NOACCESS, &Old));

    const std::string Message = MessageOf([this] { ReadSegmentInPlace(Memory); });
    EXPECT_THAT(Message, HasSubstr("The firmware could not be read"));
    EXPECT_THAT(Message, HasSubstr("0xF3000"));
    EXPECT_THAT(Message, HasSubstr("cannot be read"));
}

// ---- ReadFirmware ----

TEST(ReadFirmwareRange, RejectsRangesOutsideTheSegment)
{
    const struct {
        std::uint32_t Address, Count;
    } Outside[] = {{0xEFFFF, 1}, {0xF0000, 0x10001}, {0xFFFFF, 2}, {0x100001, 0}, {0xFFFFFFFF, 2}};
    for (const auto& Range : Outside) {
        SCOPED_TRACE(testing::Message() << std::hex << Range.Address << "+" << Range.Count);
        EXPECT_THROW(ReadFirmware(Range.Address, Range.Count), std::out_of_range);
    }
}

// Wine's default prefix reports an NT-family Windows and has no 'FIRM'
// provider, like a machine that starts by UEFI without a legacy BIOS.
TEST(RealFirmwareNT, SaysTheFirmwareTableProviderIsNotSupported)
{
    ASSERT_FALSE(IsWindows9x()) << "this test needs an NT-family Windows (Wine's default prefix)";
    EXPECT_THAT(FirmwareSourceName(), HasSubstr("GetSystemFirmwareTable"));
    for (const auto& [Address, Count] : {std::pair{0xFE000u, 0x2000u}, std::pair{0xF0000u, 0x10000u}}) {
        const std::string Message = MessageOf([&] { ReadFirmware(Address, Count); });
        EXPECT_THAT(Message, HasSubstr("The firmware could not be read"));
        EXPECT_THAT(Message, HasSubstr("'FIRM'"));
        EXPECT_THAT(Message, HasSubstr("not supported"));
    }
}

// A prefix set to Windows 98 maps a small firmware segment in place, as
// Windows 9x maps the real one.
TEST(RealFirmware9x, ReadsTheSegmentInPlace)
{
    ASSERT_TRUE(IsWindows9x()) << "this test needs a prefix set to Windows 98 (FWREPORT_WINE_WINDOWS=win98)";
    EXPECT_THAT(FirmwareSourceName(), HasSubstr("0xF0000"));

    const std::string Top = ReadFirmware(0xFE000, 0x2000);
    ASSERT_EQ(Top.size(), 0x2000u);
    EXPECT_THAT(BuildFirmwareListing(FindFirmwareTexts(Top, 0xFE000), "\r\n"), HasSubstr("13/01/99"));

    const std::string Segment = ReadFirmware(0xF0000, 0x10000);
    ASSERT_EQ(Segment.size(), 0x10000u);
    // The date sits at its usual place below the reset vector.
    EXPECT_EQ(Segment.substr(0xFFF5, 8), "13/01/99");
}

}  // namespace

// SPDX-License-Identifier: MIT
// The main window on known firmware bytes, through the window layer on a
// recording toolkit.
#include "FakeFirmware.h"
#include "FakeWidgets.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

std::string OpenSslFingerprint(const std::string& Region)
{
    unsigned char Digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(Region.data()), Region.size(), Digest);
    unsigned char Text[29];
    EVP_EncodeBlock(Text, Digest, sizeof Digest);
    return reinterpret_cast<const char*>(Text);
}

class Unit1Test : public testing::Test {
protected:
    void SetUp() override
    {
        Toolkit.Reset();
        FakeFirmware.Reset();
    }

    TFakeControl& Native(const char* Name)
    {
        TFakeControl* Control = Toolkit.Find(Name);
        if (!Control)
            throw std::logic_error(std::string("no native control ") + Name);
        return *Control;
    }

    // Creates Form1 as the program does, without running the loop.
    void CreateForm1()
    {
        App.Initialize();
        App.CreateForm(Form1);
    }

    TApplication App;
};

TEST_F(Unit1Test, LoadsTheDesignedWindowWithItsDesignTexts)
{
    TForm1 Form;
    Form.Load();  // no OnCreate yet

    EXPECT_EQ(Form.Name, "Form1");
    EXPECT_EQ(Form.Caption, "Form1");
    EXPECT_EQ(Form.Bounds, (TRect{120, 145, 648, 304}));
    EXPECT_EQ(Form.Color, TColor::clBtnFace);
    EXPECT_EQ(Form.Font.Name, "MS Sans Serif");
    EXPECT_EQ(Form.Font.Height, -11);
    EXPECT_EQ(Form.Font.Charset, FontDefaultCharset);
    EXPECT_EQ(Form.Font.Color, TColor::clWindowText);
    EXPECT_EQ(Form.Font.Style, 0u);
    EXPECT_FALSE(Form.OldCreateOrder);
    EXPECT_EQ(Form.PixelsPerInch, 96);
    EXPECT_EQ(Form.TextHeight, 13);

    ASSERT_NE(Form.Memo1, nullptr);
    ASSERT_NE(Form.Edit1, nullptr);
    EXPECT_EQ(Native("Memo1").Text, "Memo1");
    EXPECT_EQ(Native("Edit1").Text, "Edit1");
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{4, 5, 631, 234}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{6, 248, 629, 21}));
    EXPECT_EQ(Form.Memo1->Anchors, akLeft | akTop | akRight | akBottom);
    EXPECT_EQ(Form.Edit1->Anchors, akLeft | akRight | akBottom);
    EXPECT_TRUE(Native("Memo1").ReadOnly);
    EXPECT_EQ(Native("Memo1").ScrollBars, TScrollStyle::ssBoth);
    EXPECT_FALSE(Native("Memo1").WordWrap);
    EXPECT_EQ(Toolkit.TabOrder, (std::vector<TNativeControl*>{&Native("Memo1"), &Native("Edit1")}));
    EXPECT_TRUE(FakeFirmware.Calls.empty());
}

// Form1 on screens of other densities, worked out by hand: each edge is
// scaled by the screen's pixels per inch over the designed 96, rounded to
// the nearest with halves away from zero.
struct TScreenCase {
    const char* Name;
    int PixelsPerInch;
    TRect Form, Memo, Edit;
    int FontHeight;
};

class Unit1OnAScreen : public Unit1Test, public testing::WithParamInterface<TScreenCase> {};

TEST_P(Unit1OnAScreen, ScalesTheWindowTheControlsAndTheFont)
{
    const TScreenCase& Case = GetParam();
    Toolkit.PixelsPerInch = Case.PixelsPerInch;
    TForm1 Form;
    Form.Load();

    EXPECT_EQ(Form.PixelsPerInch, Case.PixelsPerInch);
    EXPECT_EQ(Form.Bounds, Case.Form);
    EXPECT_EQ(Native("Form1").Bounds, Case.Form);
    EXPECT_EQ(Form.Font.Height, Case.FontHeight);
    EXPECT_EQ(Native("Form1").Font.Height, Case.FontHeight);
    EXPECT_EQ(Native("Form1").Font.Name, "MS Sans Serif");  // the font keeps its points, not its pixels
    EXPECT_EQ(Native("Memo1").Bounds, Case.Memo);
    EXPECT_EQ(Native("Edit1").Bounds, Case.Edit);
    EXPECT_EQ(Form.TextHeight, 13);  // a measure of the designed font, not scaled
}

INSTANTIATE_TEST_SUITE_P(
    Table, Unit1OnAScreen,
    testing::Values(
        TScreenCase{"At96", 96, {120, 145, 648, 304}, {4, 5, 631, 234}, {6, 248, 629, 21}, -11},
        // 150, 181.25, 960 - 150, 561.25 - 181; font -13.75.
        TScreenCase{"At120", 120, {150, 181, 810, 380}, {5, 6, 789, 293}, {8, 310, 786, 26}, -14},
        // 180, 217.5, 1152 - 180, 673.5 - 218; font -16.5.
        TScreenCase{"At144", 144, {180, 218, 972, 456}, {6, 8, 947, 351}, {9, 372, 944, 32}, -17},
        // Twice 96: every value doubles.
        TScreenCase{"At192", 192, {240, 290, 1296, 608}, {8, 10, 1262, 468}, {12, 496, 1258, 42}, -22}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Unit1Test, AResizeAt144AnchorsTheScaledControls)
{
    Toolkit.PixelsPerInch = 144;
    Toolkit.ClientSize = {962, 420};  // what the frame leaves of 972 by 456
    TForm1 Form;
    Form.Load();
    Form.ClientResized({1062, 470});
    // The memo stretches by 100 by 50; the edit box widens by 100 and moves down 50.
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{6, 8, 1047, 401}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{9, 422, 1044, 32}));
    Form.ClientResized({962, 420});
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{6, 8, 947, 351}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{9, 372, 944, 32}));
}

TEST_F(Unit1Test, AChangeOfScreenRescalesFromTheDesignAndComesBackToItExactly)
{
    Toolkit.ClientSize = {640, 277};  // a frame of 8 by 27 at 96
    TForm1 Form;
    Form.Load();
    TFakeControl& Window = Native("Form1");

    // To 144, where the frame is 12 by 40: anchored from 972 - 12 by 456 - 40.
    Toolkit.ClientSize = {960, 416};
    Form.ScreenPixelsPerInchChanged(144, {12, 40});
    EXPECT_EQ(Form.PixelsPerInch, 144);
    EXPECT_EQ(Form.Bounds, (TRect{180, 218, 972, 456}));
    EXPECT_EQ(Window.Font.Height, -17);
    EXPECT_EQ(Window.FontSets, 1);
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{6, 8, 947, 351}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{9, 372, 944, 32}));
    // Anchored from there on.
    Form.ClientResized({1000, 426});
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{6, 8, 987, 361}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{9, 382, 984, 32}));

    // Through 120 and back to 96: the designed values, not 96/120 of 120/144 of them.
    Toolkit.ClientSize = {800, 350};
    Form.ScreenPixelsPerInchChanged(120, {10, 30});
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{5, 6, 789, 293}));
    EXPECT_EQ(Window.Font.Height, -14);
    Toolkit.ClientSize = {640, 277};
    Form.ScreenPixelsPerInchChanged(96, {8, 27});
    EXPECT_EQ(Form.Bounds, (TRect{120, 145, 648, 304}));
    EXPECT_EQ(Form.PixelsPerInch, 96);
    EXPECT_EQ(Window.Font.Height, -11);
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{4, 5, 631, 234}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{6, 248, 629, 21}));

    // The window kept a larger size through the change: anchored from the design.
    Toolkit.ClientSize = {1060, 466};
    Form.ScreenPixelsPerInchChanged(144, {12, 40});
    EXPECT_EQ(Native("Memo1").Bounds, (TRect{6, 8, 1047, 401}));
    EXPECT_EQ(Native("Edit1").Bounds, (TRect{9, 422, 1044, 32}));
}

TEST_F(Unit1Test, FillsTheMemoWithTheListingThenTheEditWithTheFingerprint)
{
    FakeFirmware.Place(0xFE100, std::string("BIOS v1.0 (c) 1999\0", 19));
    FakeFirmware.Place(0xFE200, std::string("Line one\rLine two\nLine three\r\nend\0", 34));
    FakeFirmware.Place(0xF0000, "bytes outside the listing window");
    FakeFirmware.OnRead = [](std::uint32_t Address) { Toolkit.Log.push_back("read " + std::to_string(Address)); };
    CreateForm1();
    App.Run();

    EXPECT_EQ(Native("Memo1").Text, "BIOS v1.0 (c) 1999\r\nLine one\r\nLine two\r\nLine three\r\nend");
    EXPECT_EQ(Native("Edit1").Text, OpenSslFingerprint(FakeFirmware.Region));
    EXPECT_TRUE(Toolkit.Errors.empty());
    // Each text is computed once, the listing shown before the region is
    // read for the fingerprint, and both before the window appears.
    EXPECT_EQ(Toolkit.Log, (std::vector<std::string>{"read " + std::to_string(0xFE000), "text Memo1",
                                                     "read " + std::to_string(0xF0000), "text Edit1",
                                                     "show Form1", "run"}));
}

TEST_F(Unit1Test, AnEmptyListingEmptiesTheMemo)
{
    FakeFirmware.Place(0xFE000, std::string("short\0\x01unterminated text at the end"));
    FakeFirmware.Place(0x100000 - 12, "no end here!");
    CreateForm1();
    EXPECT_EQ(Native("Memo1").Text, "");
    EXPECT_EQ(Native("Edit1").Text.size(), 28u);
}

TEST_F(Unit1Test, AFailedListingLeavesBothDesignTexts)
{
    FakeFirmware.FailAt = 0xFE000;
    FakeFirmware.Failure = "Reading physical memory needs root.";
    CreateForm1();

    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    EXPECT_EQ(Toolkit.Errors[0].Message, "Reading physical memory needs root.");
    EXPECT_EQ(Toolkit.Errors[0].Title, App.Title);
    EXPECT_EQ(Native("Memo1").Text, "Memo1");
    EXPECT_EQ(Native("Edit1").Text, "Edit1");
    EXPECT_EQ(FakeFirmware.ReadAddresses(), std::vector<std::uint32_t>{0xFE000});
}

TEST_F(Unit1Test, AFailedFingerprintLeavesTheListingAndTheEditDesignText)
{
    FakeFirmware.Place(0xFFFF0, std::string("13/01/99\0", 9));
    FakeFirmware.FailAt = 0xF0000;
    FakeFirmware.Failure = "The firmware cannot be read here.";
    CreateForm1();

    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    EXPECT_EQ(Toolkit.Errors[0].Message, *FakeFirmware.Failure);
    EXPECT_EQ(Native("Memo1").Text, "13/01/99");
    EXPECT_EQ(Native("Edit1").Text, "Edit1");
}

TEST_F(Unit1Test, AShortReadIsAnErrorNotAShorterScan)
{
    FakeFirmware.ShortBy = 1;
    CreateForm1();
    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    EXPECT_NE(Toolkit.Errors[0].Message.find("8191 bytes instead of 8192"), std::string::npos)
        << Toolkit.Errors[0].Message;
    EXPECT_EQ(Native("Memo1").Text, "Memo1");
}

// Zeros are what a machine without a legacy segment, or a kernel that hides
// it, shows: the listing's read is refused before the fingerprint's is made.
TEST_F(Unit1Test, AnAllZeroSegmentIsAnErrorNotAnEmptyListing)
{
    CreateForm1();
    ASSERT_EQ(Toolkit.Errors.size(), 1u);
    EXPECT_NE(Toolkit.Errors[0].Message.find("fake firmware reader holds only zero bytes at 0xFE000-0xFFFFF"),
              std::string::npos)
        << Toolkit.Errors[0].Message;
    EXPECT_EQ(Native("Memo1").Text, "Memo1");
    EXPECT_EQ(Native("Edit1").Text, "Edit1");
    EXPECT_EQ(FakeFirmware.ReadAddresses(), std::vector<std::uint32_t>{0xFE000});
}

}  // namespace

// The main window on known firmware bytes, through the window layer on a
// recording toolkit.
#include "FakeFirmware.h"
#include "FakeWidgets.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

// Computes the fingerprint Edit1 must show without the program's own code: OpenSSL's SHA-1 of the
// region, then OpenSSL's Base64 of the 20-byte digest.
std::string OpenSslFingerprint(const std::string& Region)
{
    unsigned char Digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(Region.data()), Region.size(), Digest);
    // Base64 turns 20 bytes into 7 groups of 4, which is 28 characters, and EVP_EncodeBlock adds a
    // terminating NUL, so the buffer needs 29 bytes.
    unsigned char Text[29];
    EVP_EncodeBlock(Text, Digest, sizeof Digest);
    return reinterpret_cast<const char*>(Text);
}

// Toolkit and FakeFirmware are shared by every test, so SetUp resets both; otherwise one test's
// logs, errors and placed bytes would carry into the next.
class Unit1Test : public testing::Test {
protected:
    void SetUp() override
    {
        Toolkit.Reset();
        FakeFirmware.Reset();
    }

    // Throws instead of returning null, so a control the window never created fails the test with
    // its name rather than crashing it.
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

    // Only Load runs here, so these are the design values alone; the last check then shows that
    // loading by itself never reads the firmware.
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

TEST_F(Unit1Test, FillsTheMemoWithTheListingThenTheEditWithTheFingerprint)
{
    // The length argument keeps the trailing NUL, which converting the plain literal would drop:
    // 18 characters plus the terminator make 19, and the next line's 34 counts its \r, \n and \r\n
    // too.
    FakeFirmware.Place(0xFE100, std::string("BIOS v1.0 (c) 1999\0", 19));
    FakeFirmware.Place(0xFE200, std::string("Line one\rLine two\nLine three\r\nend\0", 34));
    // Placed below the listing's first read at 0xFE000, so this text never reaches the memo.
    FakeFirmware.Place(0xF0000, "bytes outside the listing window");
    // Reads are written into the toolkit's own log, so the order check below sees reads and window
    // calls in one sequence.
    FakeFirmware.OnRead = [](std::uint32_t Address) { Toolkit.Log.push_back("read " + std::to_string(Address)); };
    CreateForm1();
    App.Run();

    // A lone \r, a lone \n and \r\n inside a text all become \r\n, and the texts are joined by
    // \r\n in address order.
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
    // The 12 characters end exactly at 0xFFFFF, so this text has no terminator after it.
    FakeFirmware.Place(0x100000 - 12, "no end here!");
    CreateForm1();
    EXPECT_EQ(Native("Memo1").Text, "");
    // 28 characters is the length of a Base64 SHA-1, so the fingerprint is still shown when the
    // listing is empty.
    EXPECT_EQ(Native("Edit1").Text.size(), 28u);
}

TEST_F(Unit1Test, AFailedListingLeavesBothDesignTexts)
{
    // The read at 0xFE000 fails with Failure's text: one recorded error titled with App.Title,
    // and, as the address list shows, no later read.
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
    // ShortBy makes the fake return one byte fewer than asked; 8192 is 0x100000 - 0xFE000, the
    // listing's span, so 8191 bytes arrive and are reported as an error, not scanned.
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
    // Nothing is placed, so the fake holds zeros everywhere.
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

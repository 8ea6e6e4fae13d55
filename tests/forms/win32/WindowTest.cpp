// SPDX-License-Identifier: MIT
// The real Win32 window code with Form1, on firmware regions the tests
// supply: what a user would see, read back through the Windows API.

#include "FakeFirmware.h"
#include "FirmwareTexts.h"
#include "NativeWidgets.h"
#include "Unit1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// How GoogleTest shows a rectangle that differs.
void PrintTo(const TRect& Rect, std::ostream* Out)
{
    *Out << "{" << Rect.Left << ", " << Rect.Top << ", " << Rect.Width << " x " << Rect.Height << "}";
}

namespace {

using testing::HasSubstr;

// ---- Reading windows back ----

std::string WindowText(HWND Window)
{
    const int Length = GetWindowTextLengthA(Window);
    std::string Text(static_cast<std::size_t>(Length) + 1, '\0');
    Text.resize(static_cast<std::size_t>(GetWindowTextA(Window, Text.data(), Length + 1)));
    return Text;
}

std::string ClassOf(HWND Window)
{
    char Name[256];
    return std::string(Name, static_cast<std::size_t>(GetClassNameA(Window, Name, sizeof Name)));
}

// A control's rectangle in its parent's client coordinates.
TRect ChildRect(HWND Child)
{
    RECT Rect;
    GetWindowRect(Child, &Rect);
    MapWindowPoints(nullptr, GetParent(Child), reinterpret_cast<POINT*>(&Rect), 2);
    return {Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top};
}

TSize ClientSize(HWND Window)
{
    RECT Rect;
    GetClientRect(Window, &Rect);
    return {Rect.right, Rect.bottom};
}

BOOL CALLBACK FindForm(HWND Window, LPARAM Found)
{
    if (ClassOf(Window) == "TForm1") {
        *reinterpret_cast<HWND*>(Found) = Window;
        return FALSE;
    }
    return TRUE;
}

void Pump()
{
    MSG Message;
    while (PeekMessageA(&Message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&Message);
        DispatchMessageA(&Message);
    }
}

// Keys as the keyboard sends them, through the system's input queue.
void PressTab(bool WithShift)
{
    std::vector<INPUT> Keys;
    auto Key = [&](WORD Code, DWORD Flags) {
        INPUT Input = {};
        Input.type = INPUT_KEYBOARD;
        Input.ki.wVk = Code;
        Input.ki.dwFlags = Flags;
        Keys.push_back(Input);
    };
    if (WithShift)
        Key(VK_SHIFT, 0);
    Key(VK_TAB, 0);
    Key(VK_TAB, KEYEVENTF_KEYUP);
    if (WithShift)
        Key(VK_SHIFT, KEYEVENTF_KEYUP);
    ASSERT_EQ(SendInput(static_cast<UINT>(Keys.size()), Keys.data(), sizeof(INPUT)), Keys.size())
        << "SendInput failed with error " << GetLastError();
    Pump();
}

// ---- The error box, found and closed by the test ----

struct TBoxSeen {
    std::string Title;
    std::string Text;
    HICON Icon = nullptr;
    std::vector<int> Buttons;
};

// Watches this thread for message boxes with a CBT hook: each box is read
// when it is about to be activated, then closed with its OK button.
class TBoxWatcher {
public:
    TBoxWatcher()
    {
        Current = this;
        Hook = SetWindowsHookExA(WH_CBT, &CbtProc, nullptr, GetCurrentThreadId());
    }
    ~TBoxWatcher()
    {
        if (Hook)
            UnhookWindowsHookEx(Hook);
        Current = nullptr;
    }
    bool Installed() const { return Hook != nullptr; }
    std::vector<TBoxSeen> Boxes;

private:
    static LRESULT CALLBACK CbtProc(int Code, WPARAM WParam, LPARAM LParam)
    {
        if (Code == HCBT_ACTIVATE && Current)
            Current->Activated(reinterpret_cast<HWND>(WParam));
        return CallNextHookEx(nullptr, Code, WParam, LParam);
    }

    void Activated(HWND Window)
    {
        if (ClassOf(Window) != "#32770" || std::find(Seen.begin(), Seen.end(), Window) != Seen.end())
            return;
        Seen.push_back(Window);
        TBoxSeen Box;
        Box.Title = WindowText(Window);
        for (HWND Child = GetWindow(Window, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
            const std::string Class = ClassOf(Child);
            const LONG Style = GetWindowLongA(Child, GWL_STYLE);
            if (Class == "Button")
                Box.Buttons.push_back(GetDlgCtrlID(Child));
            else if (Class == "Static" && (Style & SS_TYPEMASK) == SS_ICON)
                Box.Icon = reinterpret_cast<HICON>(SendMessageA(Child, STM_GETICON, 0, 0));
            else if (Class == "Static" && !WindowText(Child).empty())
                Box.Text = WindowText(Child);
        }
        Boxes.push_back(Box);
        PostMessageA(Window, WM_COMMAND, IDOK, 0);
    }

    static inline TBoxWatcher* Current = nullptr;
    HHOOK Hook = nullptr;
    std::vector<HWND> Seen;
};

// ---- Fixture: an application with Form1 on the test's firmware ----

class Form1Test : public testing::Test {
protected:
    void SetUp() override
    {
        FakeFirmware.Reset();
        FakeFirmware.PlaceResetVector();
    }
    void TearDown() override
    {
        Program.reset();
        Form1 = nullptr;
        FakeFirmware.Reset();
    }

    // Initialize and CreateForm, as the program's entry does.
    void CreateForm1()
    {
        Program = std::make_unique<TApplication>();
        Application->Initialize();
        Application->CreateForm(Form1);
        EnumThreadWindows(GetCurrentThreadId(), &FindForm, reinterpret_cast<LPARAM>(&Form));
        ASSERT_NE(Form, nullptr) << "no TForm1 window was created";
        for (HWND Child = GetWindow(Form, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
            (GetWindowLongA(Child, GWL_STYLE) & ES_MULTILINE ? Memo : Edit) = Child;
        ASSERT_NE(Memo, nullptr);
        ASSERT_NE(Edit, nullptr);
    }

    std::unique_ptr<TApplication> Program;
    HWND Form = nullptr;
    HWND Memo = nullptr;
    HWND Edit = nullptr;
};

// The design rectangles of the controls, in the form's client area.
constexpr TRect MemoDesigned{4, 5, 631, 234};
constexpr TRect EditDesigned{6, 248, 629, 21};

using Form1Window = Form1Test;

TEST_F(Form1Window, OpensHiddenAtItsDesignedRectangleWithCaptionClassAndColour)
{
    CreateForm1();
    RECT Outer;
    ASSERT_TRUE(GetWindowRect(Form, &Outer));
    EXPECT_EQ((TRect{Outer.left, Outer.top, Outer.right - Outer.left, Outer.bottom - Outer.top}),
              (TRect{120, 145, 648, 304}));
    EXPECT_EQ(WindowText(Form), "Form1");
    EXPECT_EQ(ClassOf(Form), "TForm1");
    EXPECT_EQ(GetClassLongPtrA(Form, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
    EXPECT_FALSE(IsWindowVisible(Form)) << "the window is shown by Run, not while it is created";
    const LONG Style = GetWindowLongA(Form, GWL_STYLE);
    EXPECT_EQ(Style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW) << "a sizeable window with caption and buttons";
}

// This test program carries the program's icon as resource 1, as
// fwreport.exe does (tests/app/win32/CMakeLists.txt).
TEST_F(Form1Window, ShowsTheProgramsOwnIconNotWindowsStandardOne)
{
    CreateForm1();
    const auto Shown = reinterpret_cast<HICON>(GetClassLongPtrA(Form, GCLP_HICON));
    const HICON Own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    ASSERT_NE(Own, nullptr) << "this test program has no icon resource 1";
    EXPECT_EQ(Shown, Own);
    EXPECT_NE(Shown, LoadIcon(nullptr, IDI_APPLICATION));
}

TEST_F(Form1Window, CaptionOfAnyLengthIsReadBackWhole)
{
    CreateForm1();
    // Around the 1,024 bytes a fixed buffer would hold, and well past them.
    for (const std::size_t Length : {std::size_t{1023}, std::size_t{1024}, std::size_t{5000}}) {
        SCOPED_TRACE(Length);
        std::string Caption;
        for (std::size_t Index = 0; Index < Length; ++Index)
            Caption += static_cast<char>('A' + Index % 26);
        Form1->Native()->SetText(Caption);
        EXPECT_EQ(WindowText(Form), Caption) << "the window holds the whole caption";
        EXPECT_EQ(Form1->Native()->GetText(), Caption);
    }
}

TEST_F(Form1Window, ControlsAreEditControlsWithTheDescribedStylesRectanglesAndFont)
{
    CreateForm1();
    const struct {
        const char* Name;
        HWND Control;
        LONG StylesSet;
        LONG StylesClear;
        TRect Bounds;
    } Controls[] = {
        {"Memo1", Memo,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL,
         0, MemoDesigned},
        {"Edit1", Edit, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
         ES_MULTILINE | ES_READONLY | WS_HSCROLL | WS_VSCROLL, EditDesigned},
    };
    for (const auto& Control : Controls) {
        SCOPED_TRACE(Control.Name);
        EXPECT_EQ(ClassOf(Control.Control), "Edit");
        const LONG Style = GetWindowLongA(Control.Control, GWL_STYLE);
        EXPECT_EQ(Style & Control.StylesSet, Control.StylesSet) << std::hex << Style;
        EXPECT_EQ(Style & Control.StylesClear, 0) << std::hex << Style;
        EXPECT_TRUE(GetWindowLongA(Control.Control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        EXPECT_EQ(ChildRect(Control.Control), Control.Bounds);

        const auto Font = reinterpret_cast<HFONT>(SendMessageA(Control.Control, WM_GETFONT, 0, 0));
        ASSERT_NE(Font, nullptr) << "the control has the system font, not the form's";
        LOGFONTA Described = {};
        ASSERT_EQ(GetObjectA(Font, sizeof Described, &Described), static_cast<int>(sizeof Described));
        EXPECT_STREQ(Described.lfFaceName, "MS Sans Serif");
        EXPECT_EQ(Described.lfHeight, -11);
        EXPECT_EQ(Described.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(Described.lfWeight, FW_NORMAL);
        EXPECT_FALSE(Described.lfItalic || Described.lfUnderline || Described.lfStrikeOut);
    }
}

using Form1Texts = Form1Test;

TEST_F(Form1Texts, DesignTextsUntilFormCreateThenTheListingThenTheFingerprint)
{
    FakeFirmware.Place(0xFE100, std::string("FWREPORT TEST FIRMWARE\0", 23));
    FakeFirmware.Place(0xFFF00, std::string("Second text here\0", 17));
    FakeFirmware.Place(0xF1000, std::string("Outside the listed window\0", 26));
    struct TSeen {
        std::uint32_t Address;
        std::string Memo, Edit;
    };
    std::vector<TSeen> Seen;
    FakeFirmware.OnRead = [&](std::uint32_t Address) {
        HWND Found = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &FindForm, reinterpret_cast<LPARAM>(&Found));
        ASSERT_NE(Found, nullptr) << "FormCreate ran before the window existed";
        std::string MemoText, EditText;
        for (HWND Child = GetWindow(Found, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
            (GetWindowLongA(Child, GWL_STYLE) & ES_MULTILINE ? MemoText : EditText) = WindowText(Child);
        Seen.push_back({Address, MemoText, EditText});
    };

    CreateForm1();

    const std::string Listing = "FWREPORT TEST FIRMWARE\r\nSecond text here";
    // Base64 of the SHA-1 of this region, computed independently.
    const std::string Fingerprint = "EbdDxCD6OP0BJPuGqIqGVb1iZ48=";
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Address, 0xFE000u);
    EXPECT_EQ(Seen[0].Memo, "Memo1");
    EXPECT_EQ(Seen[0].Edit, "Edit1");
    EXPECT_EQ(Seen[1].Address, 0xF0000u);
    EXPECT_EQ(Seen[1].Memo, Listing) << "the listing is shown before the fingerprint is computed";
    EXPECT_EQ(Seen[1].Edit, "Edit1");
    EXPECT_EQ(WindowText(Memo), Listing);
    EXPECT_EQ(WindowText(Edit), Fingerprint);
}

TEST_F(Form1Texts, CopyrightBytesA9AndB8AreShownUnchanged)
{
    ASSERT_EQ(GetACP(), 1252u) << "the expected characters below are those of code page 1252";
    const std::string Text = "Copyright \xA9 1999 \xB8 Firmware";
    FakeFirmware.Place(0xFE800, Text + '\0');
    CreateForm1();

    EXPECT_EQ(WindowText(Memo), Text) << "the bytes went through the ANSI functions unchanged";
    wchar_t Wide[64] = {};
    ASSERT_GT(GetWindowTextW(Memo, Wide, 64), 0);
    EXPECT_EQ(std::wstring(Wide), L"Copyright \u00A9 1999 \u00B8 Firmware");
}

TEST_F(Form1Texts, LineBreaksInsideTextsAreShownAsLines)
{
    FakeFirmware.Place(0xFE400, std::string("FIRST LINE\rSECOND LINE\nTHIRD\r\nFOURTH\0", 37));
    FakeFirmware.Place(0xFE500, std::string("NEXT TEXT\0", 10));
    CreateForm1();

    const std::vector<std::string> Lines = {"FIRST LINE", "SECOND LINE", "THIRD", "FOURTH", "NEXT TEXT"};
    ASSERT_EQ(SendMessageA(Memo, EM_GETLINECOUNT, 0, 0), static_cast<LRESULT>(Lines.size()));
    for (std::size_t Index = 0; Index < Lines.size(); ++Index) {
        char Line[64] = {};
        *reinterpret_cast<WORD*>(Line) = sizeof Line - 1;  // EM_GETLINE reads the buffer size from it
        const auto Length = SendMessageA(Memo, EM_GETLINE, Index, reinterpret_cast<LPARAM>(Line));
        EXPECT_EQ(std::string(Line, static_cast<std::size_t>(Length)), Lines[Index]) << "line " << Index;
    }
}

using Form1Layout = Form1Test;

TEST_F(Form1Layout, ResizingMovesAndStretchesTheControlsAsAnchored)
{
    CreateForm1();
    // The client size the controls were designed in, as this system's frame
    // leaves it inside the 648 x 304 window.
    const TSize Design = ClientSize(Form);
    const TSize OuterSizes[] = {{800, 500}, {700, 330}, {500, 260}, {648, 304}};
    for (const TSize& Outer : OuterSizes) {
        SCOPED_TRACE(testing::Message() << Outer.Width << " x " << Outer.Height);
        ASSERT_TRUE(SetWindowPos(Form, nullptr, 0, 0, Outer.Width, Outer.Height,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
        const TSize Client = ClientSize(Form);
        const int Wider = Client.Width - Design.Width;
        const int Taller = Client.Height - Design.Height;
        // Memo1 keeps all four distances to the edges; Edit1 its height and
        // its distances to the left, right and bottom edges.
        EXPECT_EQ(ChildRect(Memo), (TRect{4, 5, 631 + Wider, 234 + Taller}));
        EXPECT_EQ(ChildRect(Edit), (TRect{6, 248 + Taller, 629 + Wider, 21}));
    }
}

// ---- The screen's density ----
//
// Run in the default prefix at Wine's 96 pixels per inch and in prefixes
// set to 120 and 144 (FWREPORT_WINE_DPI, which tests/win32/CMakeLists.txt
// gives these runs). The values are worked out by hand: each edge scaled by
// the density over the designed 96 and rounded to the nearest, halves away
// from zero; the font keeps its 8 points.

struct TDensity {
    int PixelsPerInch;
    TRect Outer, Memo, Edit;
    int FontHeight;
};

constexpr TDensity Densities[] = {
    {96, {120, 145, 648, 304}, {4, 5, 631, 234}, {6, 248, 629, 21}, -11},
    // 150, 181.25, 960 - 150, 561.25 - 181; 5, 6.25, 793.75, 298.75; 7.5, 310,
    // 793.75, 336.25; -13.75.
    {120, {150, 181, 810, 380}, {5, 6, 789, 293}, {8, 310, 786, 26}, -14},
    // 180, 217.5, 1152 - 180, 673.5 - 218; 6, 7.5, 952.5, 358.5; 9, 372,
    // 952.5, 403.5; -16.5.
    {144, {180, 218, 972, 456}, {6, 8, 947, 351}, {9, 372, 944, 32}, -17},
};

const TDensity& DensityOf(int PixelsPerInch)
{
    for (const TDensity& Density : Densities)
        if (Density.PixelsPerInch == PixelsPerInch)
            return Density;
    throw std::invalid_argument("no worked-out values for " + std::to_string(PixelsPerInch) + " pixels per inch");
}

// What the prefix was set to; Wine's own 96 where it was not.
int PrefixPixelsPerInch()
{
    const char* Set = std::getenv("FWREPORT_WINE_DPI");
    return Set && *Set ? std::atoi(Set) : 96;
}

TRect OuterRect(HWND Window)
{
    RECT Rect;
    GetWindowRect(Window, &Rect);
    return {Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top};
}

int FontHeightOf(HWND Control)
{
    const auto Font = reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0));
    LOGFONTA Described = {};
    if (!Font || GetObjectA(Font, sizeof Described, &Described) != static_cast<int>(sizeof Described))
        return 0;
    return Described.lfHeight;
}

class Form1Density : public Form1Test {
protected:
    void ExpectLaidOutFor(const TDensity& Density)
    {
        SCOPED_TRACE(testing::Message() << Density.PixelsPerInch << " pixels per inch");
        EXPECT_EQ(OuterRect(Form), Density.Outer);
        EXPECT_EQ(ChildRect(Memo), Density.Memo);
        EXPECT_EQ(ChildRect(Edit), Density.Edit);
        EXPECT_EQ(FontHeightOf(Memo), Density.FontHeight);
        EXPECT_EQ(FontHeightOf(Edit), Density.FontHeight);
    }

    // WM_DPICHANGED as Windows sends it: the new density in both halves of
    // wParam, the suggested outer rectangle in lParam.
    void SendDensityChange(const TDensity& Density)
    {
        const TRect& Outer = Density.Outer;
        RECT Suggested{Outer.Left, Outer.Top, Outer.Left + Outer.Width, Outer.Top + Outer.Height};
        SendMessageA(Form, 0x02E0, MAKEWPARAM(Density.PixelsPerInch, Density.PixelsPerInch),
                     reinterpret_cast<LPARAM>(&Suggested));
        Pump();
    }
};

TEST_F(Form1Density, TheScreenReportsThePrefixsDensity)
{
    const HDC Screen = GetDC(nullptr);
    ASSERT_NE(Screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(Screen, LOGPIXELSY), PrefixPixelsPerInch());
    ReleaseDC(nullptr, Screen);
    EXPECT_EQ(NativePixelsPerInch(), PrefixPixelsPerInch());
}

TEST_F(Form1Density, TheWindowItsControlsAndTheFontAreScaledToTheScreen)
{
    const TDensity& Density = DensityOf(PrefixPixelsPerInch());
    CreateForm1();
    EXPECT_EQ(Form1->PixelsPerInch, Density.PixelsPerInch);
    ExpectLaidOutFor(Density);
    Form1->Show();
    Pump();
    ExpectLaidOutFor(Density);
}

TEST_F(Form1Density, AResizeKeepsTheAnchorsOfTheScaledControls)
{
    const TDensity& Density = DensityOf(PrefixPixelsPerInch());
    CreateForm1();
    const TSize Design = ClientSize(Form);
    // Within the screen (Wine's is 1024 x 768), which no window outgrows.
    for (const TSize Larger : {TSize{40, 60}, TSize{-40, -20}, TSize{0, 0}}) {
        SCOPED_TRACE(testing::Message() << Larger.Width << " x " << Larger.Height << " larger");
        ASSERT_TRUE(SetWindowPos(Form, nullptr, 0, 0, Density.Outer.Width + Larger.Width,
                                 Density.Outer.Height + Larger.Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
        const TSize Client = ClientSize(Form);
        ASSERT_EQ(Client.Width - Design.Width, Larger.Width);
        ASSERT_EQ(Client.Height - Design.Height, Larger.Height);
        const TRect& Memo1 = Density.Memo;
        const TRect& Edit1 = Density.Edit;
        EXPECT_EQ(ChildRect(Memo),
                  (TRect{Memo1.Left, Memo1.Top, Memo1.Width + Larger.Width, Memo1.Height + Larger.Height}));
        EXPECT_EQ(ChildRect(Edit), (TRect{Edit1.Left, Edit1.Top + Larger.Height, Edit1.Width + Larger.Width, Edit1.Height}));
    }
}

// Wine cannot move a window to a screen of another density, so the test
// sends what Windows would: to another density and back, which must give
// the designed bounds exactly, not the roundings of two scalings.
TEST_F(Form1Density, ADensityChangeAndBackGivesTheBoundsOfEachDensityExactly)
{
    const TDensity& Start = DensityOf(PrefixPixelsPerInch());
    const TDensity& Other = DensityOf(Start.PixelsPerInch == 144 ? 96 : 144);
    CreateForm1();
    Form1->Show();
    Pump();
    SendDensityChange(Other);
    EXPECT_EQ(Form1->PixelsPerInch, Other.PixelsPerInch);
    ExpectLaidOutFor(Other);
    SendDensityChange(Start);
    EXPECT_EQ(Form1->PixelsPerInch, Start.PixelsPerInch);
    ExpectLaidOutFor(Start);
    // Anchored from the design there, as before.
    ASSERT_TRUE(SetWindowPos(Form, nullptr, 0, 0, Start.Outer.Width + 30, Start.Outer.Height + 20,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(ChildRect(Memo), (TRect{Start.Memo.Left, Start.Memo.Top, Start.Memo.Width + 30, Start.Memo.Height + 20}));
}

// The manifest (resource 24, which this test program carries as
// fwreport.exe does) gives the controls of common controls 6, which alone
// know a cue banner; the EDIT of Windows' USER does not.
TEST_F(Form1Window, TheControlsAreThoseOfCommonControls6)
{
    CreateForm1();
    constexpr UINT SetCueBanner = 0x1501;  // EM_SETCUEBANNER
    EXPECT_TRUE(SendMessageW(Edit, SetCueBanner, FALSE, reinterpret_cast<LPARAM>(L"fingerprint")))
        << "Edit1 is the EDIT of USER, not of common controls 6: no manifest in effect";
}

using Form1Keyboard = Form1Test;

TEST_F(Form1Keyboard, TabAndShiftTabMoveBetweenMemoAndEditBothWays)
{
    FakeFirmware.Place(0xFE100, std::string("FWREPORT TEST FIRMWARE\0", 23));
    CreateForm1();
    const std::string MemoText = WindowText(Memo);
    const std::string EditText = WindowText(Edit);
    Form1->Show();
    SetForegroundWindow(Form);
    Pump();
    ASSERT_EQ(GetFocus(), Memo) << "the first control in the tab order has the focus";

    const struct {
        bool Shift;
        HWND Focused;
    } Steps[] = {{false, Edit}, {false, Memo}, {true, Edit}, {true, Memo}, {true, Edit}};
    for (std::size_t Step = 0; Step < std::size(Steps); ++Step) {
        SCOPED_TRACE(testing::Message() << "step " << Step << (Steps[Step].Shift ? ": Shift+Tab" : ": Tab"));
        PressTab(Steps[Step].Shift);
        EXPECT_EQ(GetFocus(), Steps[Step].Focused) << (GetFocus() == Memo ? "in Memo1" : "elsewhere");
    }
    // Tabbing into Edit1 selects the fingerprint, ready to be copied.
    DWORD Start = 1, End = 0;
    SendMessageA(Edit, EM_GETSEL, reinterpret_cast<WPARAM>(&Start), reinterpret_cast<LPARAM>(&End));
    EXPECT_EQ(Start, 0u);
    EXPECT_EQ(End, EditText.size());
    EXPECT_EQ(WindowText(Memo), MemoText) << "Tab is no character for Memo1";
    EXPECT_EQ(WindowText(Edit), EditText) << "Tab is no character for Edit1";
}

using Form1Errors = Form1Test;

TEST_F(Form1Errors, FailureIsShownInAnErrorBoxAndWhatWasAssignedStays)
{
    const std::string Listed = "FWREPORT TEST FIRMWARE";
    const struct {
        const char* Case;
        std::uint32_t FailAt;
        std::string Memo;
    } Failures[] = {
        {"the listing fails: both design texts stay", 0xFE000, "Memo1"},
        {"only the fingerprint fails: the listing is shown", 0xF0000, Listed},
    };
    for (const auto& Failure : Failures) {
        SCOPED_TRACE(Failure.Case);
        FakeFirmware.Reset();
        FakeFirmware.Place(0xFE100, Listed + '\0');
        FakeFirmware.FailAt = Failure.FailAt;
        FakeFirmware.Failure = "The firmware could not be read: a test said no.";

        TBoxWatcher Watcher;
        ASSERT_TRUE(Watcher.Installed()) << "SetWindowsHookEx failed with error " << GetLastError();
        CreateForm1();

        ASSERT_EQ(Watcher.Boxes.size(), 1u) << "one message box";
        const TBoxSeen& Box = Watcher.Boxes[0];
        EXPECT_EQ(Box.Title, "fwreport_win32_window_tests") << "the application's title: the executable's name";
        EXPECT_EQ(Box.Text, *FakeFirmware.Failure);
        EXPECT_EQ(Box.Icon, LoadIcon(nullptr, IDI_ERROR));
        EXPECT_EQ(Box.Buttons, std::vector<int>{IDOK});
        EXPECT_EQ(WindowText(Memo), Failure.Memo);
        EXPECT_EQ(WindowText(Edit), "Edit1");
        TearDown();
    }
}

TEST_F(Form1Errors, AnAllZeroSegmentIsShownInAnErrorBox)
{
    FakeFirmware.Reset();
    TBoxWatcher Watcher;
    ASSERT_TRUE(Watcher.Installed()) << "SetWindowsHookEx failed with error " << GetLastError();
    CreateForm1();

    ASSERT_EQ(Watcher.Boxes.size(), 1u) << "one message box";
    EXPECT_THAT(Watcher.Boxes[0].Text,
                HasSubstr("The firmware could not be read: fake firmware reader holds only zero bytes at 0xFE000-0xFFFFF"));
    EXPECT_EQ(Watcher.Boxes[0].Icon, LoadIcon(nullptr, IDI_ERROR));
    EXPECT_EQ(WindowText(Memo), "Memo1");
    EXPECT_EQ(WindowText(Edit), "Edit1");
    EXPECT_EQ(FakeFirmware.ReadAddresses(), std::vector<std::uint32_t>{0xFE000});
}

// The one failure a test can cause inside a window procedure: Memo1's window
// destroyed behind the window layer's back, so that anchoring it on WM_SIZE
// fails. The error must reach the caller whose Windows call ran the
// procedure, once, in the form every Windows error is given.
TEST_F(Form1Errors, AWindowProceduresErrorReachesTheCallThatRanItOnce)
{
    CreateForm1();
    ASSERT_TRUE(DestroyWindow(Memo));

    try {
        Form1->Native()->SetBounds({120, 145, 700, 350});
        ADD_FAILURE() << "the error raised while handling WM_SIZE was held back";
    } catch (const std::exception& Error) {
        const std::string Message = Error.what();
        EXPECT_THAT(Message, testing::StartsWith("Could not move the control Memo1: "));
        EXPECT_THAT(Message, HasSubstr(" (error "));
        EXPECT_THAT(Message, testing::EndsWith(")"));
        EXPECT_THAT(Message, testing::Not(HasSubstr(". (error"))) << "no full stop before the code";
    }
    EXPECT_NO_THROW(Form1->Native()->SetText("Form1")) << "the error is thrown once, then forgotten";
}

using Form1Run = Form1Test;

struct TRunSeen {
    HWND Form = nullptr;
    HWND Memo = nullptr;
    HWND Edit = nullptr;
    bool Ran = false;
    bool Visible = false;
    bool MemoFocused = false;
    bool Rescued = false;
    UINT_PTR RescueTimer = 0;
} RunSeen;

// A loop that goes on after Form1 is closed is ended here, so that the test
// fails instead of hanging.
void CALLBACK RescueTheLoop(HWND, UINT, UINT_PTR Timer, DWORD)
{
    KillTimer(nullptr, Timer);
    RunSeen.Rescued = true;
    PostQuitMessage(0);
}

// Runs inside the message loop: sees the shown window, then closes it as the
// user does, from its system menu.
void CALLBACK InsideTheLoop(HWND, UINT, UINT_PTR Timer, DWORD)
{
    KillTimer(nullptr, Timer);
    RunSeen.Ran = true;
    RunSeen.Visible = IsWindowVisible(RunSeen.Form);
    RunSeen.MemoFocused = GetFocus() == RunSeen.Memo;
    PostMessageA(RunSeen.Form, WM_SYSCOMMAND, SC_CLOSE, 0);
    RunSeen.RescueTimer = SetTimer(nullptr, 0, 10000, &RescueTheLoop);
}

TEST_F(Form1Run, ShowsForm1AndEndsTheLoopWhenForm1IsClosed)
{
    CreateForm1();
    RunSeen = {Form, Memo};
    ASSERT_NE(SetTimer(nullptr, 0, 1, &InsideTheLoop), 0u);

    Application->Run();  // returns only once Form1 is closed
    if (RunSeen.RescueTimer)
        KillTimer(nullptr, RunSeen.RescueTimer);

    EXPECT_FALSE(RunSeen.Rescued) << "the message loop went on after Form1 was closed";
    EXPECT_TRUE(RunSeen.Ran);
    EXPECT_TRUE(RunSeen.Visible);
    EXPECT_TRUE(RunSeen.MemoFocused);
    EXPECT_FALSE(IsWindowVisible(Form));
}

// Inside the loop: Edit1's window goes behind the window layer's back (it
// does not have the focus, which would be handed back to it), then the
// window is resized as by the user, so that WM_SIZE fails; then it is closed.
void CALLBACK FailInsideTheLoop(HWND, UINT, UINT_PTR Timer, DWORD)
{
    KillTimer(nullptr, Timer);
    RunSeen.Ran = true;
    DestroyWindow(RunSeen.Edit);
    SetWindowPos(RunSeen.Form, nullptr, 0, 0, 700, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageA(RunSeen.Form, WM_CLOSE, 0, 0);
    RunSeen.RescueTimer = SetTimer(nullptr, 0, 10000, &RescueTheLoop);
}

TEST_F(Form1Run, AnErrorInAMessageHandlerIsShownInAnErrorBoxAndTheLoopGoesOn)
{
    CreateForm1();
    TBoxWatcher Watcher;
    ASSERT_TRUE(Watcher.Installed()) << "SetWindowsHookEx failed with error " << GetLastError();
    RunSeen = {Form, Memo};
    RunSeen.Edit = Edit;
    ASSERT_NE(SetTimer(nullptr, 0, 1, &FailInsideTheLoop), 0u);

    Application->Run();  // returns only once Form1 is closed
    if (RunSeen.RescueTimer)
        KillTimer(nullptr, RunSeen.RescueTimer);

    EXPECT_TRUE(RunSeen.Ran);
    EXPECT_FALSE(RunSeen.Rescued) << "the message loop did not go on to the closing of Form1";
    ASSERT_EQ(Watcher.Boxes.size(), 1u) << "one message box";
    EXPECT_THAT(Watcher.Boxes[0].Text, testing::StartsWith("Could not move the control Edit1: "));
    EXPECT_EQ(Watcher.Boxes[0].Icon, LoadIcon(nullptr, IDI_ERROR));
}

}  // namespace

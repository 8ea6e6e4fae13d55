// The real fwreport.exe, started as a user starts it and watched from
// outside through its windows: in an NT-family prefix (no firmware table
// under Wine: the error box, then the window with its design texts) and in a
// prefix set to Windows 98 (the listing and the fingerprint of the segment).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

// FWREPORT_PROGRAM names the program as the build knows it, a Unix path
// under Wine: Wine's drive Z: is the Unix root. FWREPORT_ICON names the icon
// file the build gives it the same way.
std::string PathFromEnvironment(const char* Variable)
{
    const char* Path = std::getenv(Variable);
    if (!Path)
        return {};
    std::string Windows = Path;
    if (!Windows.empty() && Windows[0] == '/') {
        Windows = "Z:" + Windows;
        for (char& C : Windows)
            if (C == '/')
                C = '\\';
    }
    return Windows;
}

std::string ProgramPath()
{
    return PathFromEnvironment("FWREPORT_PROGRAM");
}

std::string ClassOf(HWND Window)
{
    char Name[256];
    return std::string(Name, static_cast<std::size_t>(GetClassNameA(Window, Name, sizeof Name)));
}

// WM_GETTEXT crosses into the program's process; a hung program fails the
// call instead of the test. The bound is generous, and Windows' own idea of a
// hung program (no message taken for 5 s) is not used: under an emulated CPU
// a busy start can take that long.
std::string TextOf(HWND Window)
{
    std::vector<char> Text(65536);
    DWORD_PTR Length = 0;
    if (!SendMessageTimeoutA(Window, WM_GETTEXT, Text.size(), reinterpret_cast<LPARAM>(Text.data()),
                             SMTO_NORMAL, 120000, &Length))
        return "<no answer to WM_GETTEXT>";
    return std::string(Text.data(), Length);
}

struct TFind {
    DWORD ProcessId;
    const char* ClassName;
    HWND Found = nullptr;
};

BOOL CALLBACK FindVisibleWindow(HWND Window, LPARAM Parameter)
{
    auto& Find = *reinterpret_cast<TFind*>(Parameter);
    DWORD ProcessId = 0;
    GetWindowThreadProcessId(Window, &ProcessId);
    if (ProcessId == Find.ProcessId && IsWindowVisible(Window) && ClassOf(Window) == Find.ClassName) {
        Find.Found = Window;
        return FALSE;
    }
    return TRUE;
}

// The program under test, ended when the test is done with it.
class TProgram {
public:
    bool Start()
    {
        const std::string Path = ProgramPath();
        if (Path.empty())
            return false;
        std::string CommandLine = "\"" + Path + "\"";
        STARTUPINFOA Startup = {};
        Startup.cb = sizeof Startup;
        return CreateProcessA(Path.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &Startup, &Process) != 0;
    }
    ~TProgram()
    {
        if (Process.hProcess) {
            if (WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(Process.hProcess, 99);
            CloseHandle(Process.hThread);
            CloseHandle(Process.hProcess);
        }
    }

    // The program's visible top-level window of this class, waited for: a
    // bound on a hang, not a measure of speed.
    HWND WaitForWindow(const char* ClassName)
    {
        WaitForInputIdle(Process.hProcess, 120000);
        for (int Try = 0; Try < 2400; ++Try) {
            TFind Find{Process.dwProcessId, ClassName};
            EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&Find));
            if (Find.Found)
                return Find.Found;
            if (WaitForSingleObject(Process.hProcess, 50) == WAIT_OBJECT_0)
                return nullptr;  // it ended instead
        }
        return nullptr;
    }

    bool HasVisibleWindow(const char* ClassName) const
    {
        TFind Find{Process.dwProcessId, ClassName};
        EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&Find));
        return Find.Found != nullptr;
    }

    // Waits for the end of the process; its exit code, or -1 if it went on.
    long WaitForExit()
    {
        if (WaitForSingleObject(Process.hProcess, 120000) != WAIT_OBJECT_0)
            return -1;
        DWORD Code = 0;
        GetExitCodeProcess(Process.hProcess, &Code);
        return static_cast<long>(Code);
    }

private:
    PROCESS_INFORMATION Process = {};
};

struct TFormSeen {
    std::string Caption, Memo, Edit;
};

TFormSeen ReadForm(HWND Form)
{
    TFormSeen Seen{TextOf(Form), {}, {}};
    for (HWND Child = GetWindow(Form, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
        (GetWindowLongA(Child, GWL_STYLE) & ES_MULTILINE ? Seen.Memo : Seen.Edit) = TextOf(Child);
    return Seen;
}

bool IsWindows9x()
{
    return (GetVersion() & 0x80000000u) != 0;
}

TEST(Program, CarriesItsVersionForExplorer)
{
    const std::string Path = ProgramPath();
    ASSERT_FALSE(Path.empty()) << "FWREPORT_PROGRAM names no program";
    const char* Version = std::getenv("FWREPORT_VERSION");
    ASSERT_NE(Version, nullptr) << "FWREPORT_VERSION is not set";

    DWORD Ignored = 0;
    const DWORD Size = GetFileVersionInfoSizeA(Path.c_str(), &Ignored);
    ASSERT_GT(Size, 0u) << Path << " has no version resource (error " << GetLastError() << ")";
    std::vector<char> Info(Size);
    ASSERT_TRUE(GetFileVersionInfoA(Path.c_str(), 0, Size, Info.data()));
    const auto Value = [&](const char* Name) {
        char* Text = nullptr;
        UINT Length = 0;
        const std::string Query = std::string("\\StringFileInfo\\040904E4\\") + Name;
        if (!VerQueryValueA(Info.data(), Query.c_str(), reinterpret_cast<void**>(&Text), &Length) || !Text)
            return std::string("<missing>");
        return std::string(Text);
    };
    EXPECT_EQ(Value("FileVersion"), Version);
    EXPECT_EQ(Value("ProductVersion"), Version);
    EXPECT_EQ(Value("OriginalFilename"), "fwreport.exe");
    VS_FIXEDFILEINFO* Fixed = nullptr;
    UINT Length = 0;
    ASSERT_TRUE(VerQueryValueA(Info.data(), "\\", reinterpret_cast<void**>(&Fixed), &Length));
    EXPECT_EQ(Fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(std::to_string(HIWORD(Fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(Fixed->dwFileVersionMS)) +
                  "." + std::to_string(HIWORD(Fixed->dwFileVersionLS)),
              Version);
}

// A little-endian field of an icon directory.
unsigned LoadLittle(const unsigned char* Bytes, int Count)
{
    unsigned Value = 0;
    for (int Index = Count - 1; Index >= 0; --Index)
        Value = (Value << 8) | Bytes[Index];
    return Value;
}

// Explorer shows the first icon group: it must hold every image of the
// committed .ico file, byte for byte, in the same order.
TEST(Program, CarriesItsIconForExplorer)
{
    const std::string Path = ProgramPath();
    ASSERT_FALSE(Path.empty()) << "FWREPORT_PROGRAM names no program";
    const std::string IconPath = PathFromEnvironment("FWREPORT_ICON");
    ASSERT_FALSE(IconPath.empty()) << "FWREPORT_ICON names no icon file";
    std::ifstream IconFile(IconPath, std::ios::binary);
    ASSERT_TRUE(IconFile) << "cannot open " << IconPath;
    const std::vector<unsigned char> Ico{std::istreambuf_iterator<char>(IconFile), {}};
    ASSERT_GE(Ico.size(), 6u);
    const unsigned Count = LoadLittle(&Ico[4], 2);
    ASSERT_EQ(Count, 3u) << "16, 32 and 48 pixels";
    ASSERT_GE(Ico.size(), 6u + 16u * Count);

    const HMODULE Module = LoadLibraryExA(Path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(Module, nullptr) << "cannot load " << Path << " as data (error " << GetLastError() << ")";
    const auto Resource = [&](LPCSTR Name, LPCSTR Type) {
        const HRSRC Found = FindResourceA(Module, Name, Type);
        const HGLOBAL Loaded = Found ? LoadResource(Module, Found) : nullptr;
        const auto* Bytes = static_cast<const unsigned char*>(Loaded ? LockResource(Loaded) : nullptr);
        return Bytes ? std::vector<unsigned char>(Bytes, Bytes + SizeofResource(Module, Found))
                     : std::vector<unsigned char>();
    };
    const std::vector<unsigned char> Group = Resource(MAKEINTRESOURCEA(1), RT_GROUP_ICON);
    ASSERT_GE(Group.size(), 6u + 14u * Count) << "no icon group 1 of " << Count << " images";
    EXPECT_EQ(LoadLittle(&Group[4], 2), Count);
    for (unsigned Index = 0; Index < Count; ++Index) {
        const unsigned char* InFile = &Ico[6 + 16 * Index];
        const unsigned char* InGroup = &Group[6 + 14 * Index];
        // Width, height, colours, reserved, planes and bits a pixel.
        EXPECT_EQ(std::memcmp(InFile, InGroup, 8), 0) << "image " << Index;
        const unsigned Size = LoadLittle(InFile + 8, 4), Offset = LoadLittle(InFile + 12, 4);
        ASSERT_LE(std::uint64_t{Offset} + Size, Ico.size()) << "image " << Index;
        const std::vector<unsigned char> Image =
            Resource(MAKEINTRESOURCEA(LoadLittle(InGroup + 12, 2)), RT_ICON);
        EXPECT_TRUE(Image == std::vector<unsigned char>(Ico.begin() + Offset, Ico.begin() + Offset + Size))
            << "image " << Index << " differs from " << IconPath;
    }
    FreeLibrary(Module);
}

// Wine's NT-family prefix has no 'FIRM' provider, like a computer that starts
// by UEFI without a legacy BIOS.
TEST(ProgramOnNT, ReportsTheUnsupportedFirmwareTableThenShowsItsWindow)
{
    ASSERT_FALSE(IsWindows9x()) << "this test needs an NT-family Windows (Wine's default prefix)";
    TProgram Program;
    ASSERT_TRUE(Program.Start()) << "could not start " << ProgramPath() << " (error " << GetLastError() << ")";

    const HWND Box = Program.WaitForWindow("#32770");
    ASSERT_NE(Box, nullptr) << "no error box appeared";
    EXPECT_EQ(TextOf(Box), "fwreport");
    std::string Text;
    bool IconShown = false;
    std::vector<int> Buttons;
    for (HWND Child = GetWindow(Box, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT)) {
        const LONG Style = GetWindowLongA(Child, GWL_STYLE);
        if (ClassOf(Child) == "Button")
            Buttons.push_back(GetDlgCtrlID(Child));
        else if ((Style & SS_TYPEMASK) == SS_ICON)
            IconShown = SendMessageA(Child, STM_GETICON, 0, 0) != 0;
        else if (!TextOf(Child).empty())
            Text = TextOf(Child);
    }
    EXPECT_THAT(Text, HasSubstr("The firmware could not be read"));
    EXPECT_THAT(Text, HasSubstr("'FIRM'"));
    EXPECT_THAT(Text, HasSubstr("not supported"));
    EXPECT_TRUE(IconShown);
    EXPECT_EQ(Buttons, std::vector<int>{IDOK});
    EXPECT_FALSE(Program.HasVisibleWindow("TForm1")) << "the window is shown after the box is dismissed";

    PostMessageA(Box, WM_COMMAND, IDOK, 0);
    const HWND Form = Program.WaitForWindow("TForm1");
    ASSERT_NE(Form, nullptr) << "the window did not appear after the box was dismissed";
    const TFormSeen Seen = ReadForm(Form);
    EXPECT_EQ(Seen.Caption, "Form1");
    EXPECT_EQ(Seen.Memo, "Memo1");
    EXPECT_EQ(Seen.Edit, "Edit1");

    PostMessageA(Form, WM_CLOSE, 0, 0);
    EXPECT_EQ(Program.WaitForExit(), 0) << "closing Form1 ends the program";
}

// A prefix set to Windows 98 maps a small firmware segment in place.
TEST(ProgramOn9x, ShowsTheListingAndTheFingerprintOfTheSegment)
{
    ASSERT_TRUE(IsWindows9x()) << "this test needs a prefix set to Windows 98 (FWREPORT_WINE_WINDOWS=win98)";
    TProgram Program;
    ASSERT_TRUE(Program.Start()) << "could not start " << ProgramPath() << " (error " << GetLastError() << ")";

    const HWND Form = Program.WaitForWindow("TForm1");
    ASSERT_NE(Form, nullptr) << "the window did not appear";
    EXPECT_FALSE(Program.HasVisibleWindow("#32770")) << "no error box";
    const TFormSeen Seen = ReadForm(Form);
    EXPECT_EQ(Seen.Caption, "Form1");
    EXPECT_THAT(Seen.Memo, HasSubstr("13/01/99"));
    // 28 characters of Base64 for 20 bytes: one "=", and before it a
    // character that carries the digest's last four bits and two zero bits.
    ASSERT_EQ(Seen.Edit.size(), 28u) << Seen.Edit;
    EXPECT_EQ(Seen.Edit.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), 27u)
        << Seen.Edit;
    EXPECT_EQ(Seen.Edit[27], '=');
    EXPECT_NE(std::string("AEIMQUYcgkosw048").find(Seen.Edit[26]), std::string::npos) << Seen.Edit;

    PostMessageA(Form, WM_CLOSE, 0, 0);
    EXPECT_EQ(Program.WaitForExit(), 0) << "closing Form1 ends the program";
}

}  // namespace

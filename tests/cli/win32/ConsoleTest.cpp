// SPDX-License-Identifier: MIT
// fwreport-cli.exe writing to a real Windows console: the text must arrive
// as UTF-16 characters (through WriteConsoleW), whatever the console's code
// page, so 0xA9 in the firmware shows as the copyright sign.
#include "StructureFixtures.h"
#include "TestSupport.h"

#include "Win32Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// The exit code as Windows reports it, along with the rows left on the console screen.
struct TConsoleRun {
    DWORD ExitStatus = 0;
    std::vector<std::wstring> Lines;  // the screen's rows up to the cursor, right-trimmed
};

// Runs the program in a console of this process's own, so that its standard
// handles are console handles, and reads what it left on the screen.
TConsoleRun RunInConsole(const std::vector<std::string>& Arguments)
{
    // AllocConsole points the process's standard handles at the new console, so the old ones are
    // kept here and put back at the end.
    const HANDLE SavedHandles[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                   GetStdHandle(STD_ERROR_HANDLE)};
    // A process is attached to at most one console and AllocConsole fails while one is attached,
    // so any current console is released first.
    FreeConsole();
    if (!AllocConsole())
        throw std::runtime_error("AllocConsole: " + Win32ErrorText(GetLastError()));
    // Wide enough that no line of the program's wraps.
    const HANDLE Screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    // 400 columns by 200 rows.
    if (Screen == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(Screen, COORD{400, 200}))
        throw std::runtime_error("cannot widen the console: " + Win32ErrorText(GetLastError()));

    TConsoleRun Run;
    // No inherited handles and no STARTF_USESTDHANDLES: the child, a console program created
    // without flags, attaches to this console, so its standard handles are console handles.
    std::wstring CommandLine = L"\"" + HostFile(FWREPORT_CLI_PATH).wstring() + L"\"";
    for (const std::string& Argument : Arguments)
        CommandLine += L" \"" + Utf8ToWide(Argument) + L"\"";
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Process{};
    const bool Started =
        CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process);
    // Taken at once, before later calls overwrite it, and reported only after the console is
    // released and the handles are restored.
    const DWORD StartError = GetLastError();
    if (Started) {
        WaitForSingleObject(Process.hProcess, INFINITE);
        GetExitCodeProcess(Process.hProcess, &Run.ExitStatus);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);

        CONSOLE_SCREEN_BUFFER_INFO Info{};
        if (GetConsoleScreenBufferInfo(Screen, &Info)) {
            // Every row from 0 to the cursor's row inclusive is read, so output of n lines that
            // each end in a newline gives n+1 rows, the last one empty.
            for (SHORT Row = 0; Row <= Info.dwCursorPosition.Y; ++Row) {
                std::wstring Line(static_cast<std::size_t>(Info.dwSize.X), L' ');
                DWORD Read = 0;
                ReadConsoleOutputCharacterW(Screen, Line.data(), Info.dwSize.X, COORD{0, Row}, &Read);
                Line.resize(Read);
                // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the
                // whole row is erased and the row reads as empty.
                Line.erase(Line.find_last_not_of(L' ') + 1);
                Run.Lines.push_back(Line);
            }
        }
    }
    CloseHandle(Screen);

    // Also reached when CreateProcessW failed, so the console is released and the handles restored
    // before that failure throws.
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, SavedHandles[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, SavedHandles[1]);
    SetStdHandle(STD_ERROR_HANDLE, SavedHandles[2]);
    if (!Started)
        throw std::runtime_error("CreateProcessW: " + Win32ErrorText(StartError));
    return Run;
}

// Splits at each '\n' and converts every piece from UTF-8; text after the last newline is dropped,
// so "a\nb\n" gives {"a", "b"}.
std::vector<std::wstring> WideLines(const std::string& Utf8)
{
    std::vector<std::wstring> Lines;
    std::size_t Start = 0;
    for (std::size_t End = Utf8.find('\n'); End != std::string::npos; End = Utf8.find('\n', Start)) {
        Lines.push_back(Utf8ToWide(Utf8.substr(Start, End - Start)));
        Start = End + 1;
    }
    return Lines;
}

TEST(CliConsole, TheListingReachesTheConsoleAsCharacters)
{
    const TTempDir Dir;
    const std::string Path = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const TConsoleRun Run = RunInConsole({"--strings", "--image", Path});
    EXPECT_EQ(Run.ExitStatus, 0u);

    std::vector<std::wstring> Expected = WideLines(SampleListing("\n"));
    ASSERT_EQ(Expected[1], L"(C)\u00A9 1984-2024 Example");
    Expected.push_back(L"");  // the cursor rests on the line after the last
    EXPECT_EQ(Run.Lines, Expected);
}

TEST(CliConsole, TheStructuresOfACraftedImageReachTheConsoleLineByLine)
{
    const TTempDir Dir;
    const std::string Path = PathArgument(Dir.Write("structures.bin", StructuresRegion()));
    const TConsoleRun Run = RunInConsole({"--structures", "--image", Path});
    EXPECT_EQ(Run.ExitStatus, 0u) << "its bad MP checksum is the answer, not a failure";

    std::vector<std::wstring> Expected = WideLines(StructuresListing("\n"));
    // Confirms that row 4 of the expected text carries the BAD checksum before the screen is
    // compared with it.
    ASSERT_EQ(Expected[4], L"0xF5A50 ! MP floating pointer 1.4  checksum BAD  configuration table at 0x000F5A60");
    Expected.push_back(L"");  // the cursor rests on the line after the last
    EXPECT_EQ(Run.Lines, Expected);
}

TEST(CliConsole, AnErrorReachesTheConsoleAsCharactersToo)
{
    const TTempDir Dir;
    // The name holds é and €, which no single-byte code page has both of, and the file is never
    // created, so opening it fails.
    const std::string Missing = PathArgument(Dir.PathOf("r\u00E9sum\u00E9 \u20AC.bin"));
    const TConsoleRun Run = RunInConsole({"--image", Missing});
    EXPECT_EQ(Run.ExitStatus, 1u);
    ASSERT_EQ(Run.Lines.size(), 2u) << "one line, and the cursor after it";
    const std::wstring Expected = L"fwreport-cli: the image file '" + Utf8ToWide(Missing) + L"' cannot be opened: ";
    // Only the start is compared, since the rest is the system's wording for the error.
    EXPECT_EQ(Run.Lines[0].substr(0, Expected.size()), Expected);
}

TEST(CliConsole, AComparisonReachesTheConsoleWithItsExitStatus)
{
    using namespace std::string_literals;
    const TTempDir Dir;
    const std::string Old = PathArgument(Dir.Write("old.bin", SampleRegion()));
    // The report is made by RunProgram into a file rather than on the console, so it holds the
    // program's JSON bytes as written.
    const TProcessResult Saved = RunProgram({"--json", "--image", Old});
    ASSERT_EQ(Saved.ExitStatus, 0) << Saved.Errors;
    const std::string Report = PathArgument(Dir.Write("old.json", Saved.Output));
    // The fingerprint is taken from the report, so the expectations below do not hard-code its
    // value.
    const std::string Fingerprint = nlohmann::json::parse(Saved.Output).at("fingerprint");

    const TConsoleRun Same = RunInConsole({"--compare", Report, "--image", Old});
    EXPECT_EQ(Same.ExitStatus, 0u);
    EXPECT_EQ(Same.Lines, (std::vector<std::wstring>{L"unchanged: " + Utf8ToWide(Fingerprint), L""}));

    // The copyright sign, 0xA9 in the firmware, changes its year.
    std::string NewRegion = SampleRegion();
    // 0xFE100 - 0xF0000 = 0xE100 turns the address into an offset in the region. 22 bytes are
    // replaced by a 22-byte string, so only the year's last digit changes and the region keeps its
    // size.
    NewRegion.replace(0xFE100 - 0xF0000, 22, "(C)\xA9 1984-2025 Example"s);
    const std::string New = PathArgument(Dir.Write("new.bin", NewRegion));
    const TConsoleRun Changed = RunInConsole({"--compare", Report, "--image", New});
    // Exit 3 reports a difference, where the same image gave 0.
    EXPECT_EQ(Changed.ExitStatus, 3u);
    ASSERT_EQ(Changed.Lines.size(), 6u);
    EXPECT_EQ(Changed.Lines[0], L"old fingerprint: " + Utf8ToWide(Fingerprint));
    EXPECT_EQ(Changed.Lines[1].substr(0, 17), L"new fingerprint: ");
    EXPECT_NE(Changed.Lines[1], L"new fingerprint: " + Utf8ToWide(Fingerprint));
    // The year lies in the block at 0xFE100, inside the listed window.
    const std::wstring Range = L"changed 0xFE100-0xFE1FF (256 bytes): ";
    EXPECT_EQ(Changed.Lines[2].substr(0, Range.size()), Range) << Changed.Lines[2];
    EXPECT_NE(Changed.Lines[2].find(L"the top 8 KiB"), std::wstring::npos) << Changed.Lines[2];
    EXPECT_EQ(Changed.Lines[3], L"- 0xFE100  (C)\u00A9 1984-2024 Example");
    EXPECT_EQ(Changed.Lines[4], L"+ 0xFE100  (C)\u00A9 1984-2025 Example");
    EXPECT_EQ(Changed.Lines[5], L"");
}

}  // namespace

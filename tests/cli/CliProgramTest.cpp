// SPDX-License-Identifier: MIT
// The built fwreport-cli, run as a separate process on image files.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Nl returns, as a string, the line end the program is expected to write on this platform, so
// expected texts can be built from it.
std::string Nl()
{
    return std::string(ExpectedNewline());
}

// The 20 digest bytes a fingerprint of Region must decode to.
std::string DigestBytes(const std::string& Region)
{
    // The digest comes from IndependentSha1 rather than from the program, so each fingerprint
    // check compares against a separately computed value. Its 20 raw bytes are copied into a
    // string to match the decoded base64.
    const TSHA1Digest Digest = IndependentSha1(Region);
    return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

// The one line a failure writes: "fwreport-cli: ..." and the newline.
void ExpectOneErrorLine(const TProcessResult& Result, const std::string& Fragment)
{
    EXPECT_EQ(Result.Output, "") << "nothing on standard output on failure";
    // rfind from position 0 can only match at index 0, so the result is 0 exactly when Errors
    // begins with the prefix.
    EXPECT_EQ(Result.Errors.rfind("fwreport-cli: ", 0), 0u) << Result.Errors;
    EXPECT_NE(Result.Errors.find(Fragment), std::string::npos) << Result.Errors;
    // The first '\n' being the last byte means a single line. The next check then requires that
    // line to end in the platform's line end rather than a bare LF where that line end is CRLF.
    EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << "exactly one line: " << Result.Errors;
    EXPECT_EQ(Result.Errors.substr(Result.Errors.size() - Nl().size()), Nl());
}

TEST(CliProgram, PrintsTheListingABlankLineAndTheFingerprint)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    const TProcessResult Result = RunProgram({"--image", PathArgument(Dir.Write("dump.bin", Region))});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(Result.Errors, "");

    // Output is the listing, an empty line, the "fingerprint: " label, 28 base64 characters and a
    // line end. The 28 characters come from 20 digest bytes rounded up to 7 groups of 3 bytes,
    // each group giving 4 characters.
    const std::string Head = SampleListing(Nl()) + Nl() + "fingerprint: ";
    ASSERT_EQ(Result.Output.substr(0, Head.size()), Head);
    ASSERT_EQ(Result.Output.size(), Head.size() + 28 + Nl().size());
    EXPECT_EQ(DecodeBase64(Result.Output.substr(Head.size(), 28)), DigestBytes(Region));
    EXPECT_EQ(Result.Output.substr(Head.size() + 28), Nl());
}

TEST(CliProgram, EveryModeEndsItsLinesAsThePlatformDoesButTheMetricsInLf)
{
    // The views write LF; the program makes the platform's line ends where
    // it writes, on standard output and in --output's file alike, except
    // for the metrics, whose format wants LF everywhere.
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("dump.bin", SampleRegion()));
    const std::string Saved = PathArgument(Dir.Write("saved.json", RunProgram({"--json", "--image", Image}).Output));
    const std::vector<std::vector<std::string>> Runs = {
        {"--image", Image}, {"--strings", "--image", Image}, {"--fingerprint", "--image", Image},
        {"--structures", "--image", Image}, {"--json", "--image", Image}, {"--metrics", "--image", Image},
        {"--compare", Saved, "--image", Image}, {"--compare", Saved, "--json", "--image", Image},
        {"--compare", Saved, "--metrics", "--image", Image}, {"--help"}, {"--version"},
    };
    for (const std::vector<std::string>& Run : Runs) {
        // Only runs that contain --metrics expect LF line ends. Every other run expects Nl().
        const bool Metrics = std::find(Run.begin(), Run.end(), "--metrics") != Run.end();
        const std::string Newline = Metrics ? "\n" : Nl();
        std::vector<std::string> ToFile = Run;
        ToFile.insert(ToFile.end(), {"--output", PathArgument(Dir.PathOf("out.txt"))});
        const TProcessResult Printed = RunProgram(Run);
        // The --output run's status is not checked here. Only the file it writes is inspected.
        RunProgram(ToFile);
        for (const std::string& Text : {Printed.Output, ReadFile(Dir.PathOf("out.txt"))}) {
            SCOPED_TRACE(Run[0] + (Run.size() > 1 ? " " + Run[1] : ""));
            ASSERT_FALSE(Text.empty());
            std::size_t Ends = 0;
            // Each '\n' found must end a whole Newline, checked on the Newline.size() bytes that
            // end at it. Ends counts these line ends.
            for (std::size_t At = Text.find('\n'); At != std::string::npos; At = Text.find('\n', At + 1), ++Ends)
                EXPECT_EQ(Text.compare(At + 1 - Newline.size(), Newline.size(), Newline), 0) << "at " << At;
            // Counting '\r' over the whole text rules out stray CRs. With CRLF there is exactly
            // one CR per line end, and with LF there are none.
            EXPECT_EQ(static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\r')), Newline.size() == 2 ? Ends : 0);
            // For --help and --version the loop stops after standard output, so out.txt is never
            // read for them.
            if (Run[0] == "--help" || Run[0] == "--version")
                break;  // --output goes with a report only
        }
    }
}

TEST(CliProgram, AllModesAgreeOnARomImageLargerThan64KiB)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    // A 192 KiB image whose lower part would list texts of its own.
    const std::string Lower = TRegionBuilder().Put(0xFE000, std::string("LOWER COPY TEXT\0", 16)).Region();
    // The image is 0x10000 + 0x10000 + 0x10000 = 0x30000 bytes, with Region as its last 64 KiB.
    // Every mode must report only that top part and never the lower copy's text.
    const std::string Image = Lower + std::string(0x10000, '\0') + Region;
    const std::string Path = PathArgument(Dir.Write("rom.bin", Image));

    const TProcessResult Strings = RunProgram({"--strings", "--image", Path});
    // The --image=PATH spelling, placed before the mode, must behave like "--image PATH".
    const TProcessResult Fingerprint = RunProgram({"--image=" + Path, "--fingerprint"});
    const TProcessResult Json = RunProgram({"--json", "--image", Path});
    for (const TProcessResult* Result : {&Strings, &Fingerprint, &Json}) {
        ASSERT_EQ(Result->ExitStatus, 0) << Result->Errors;
        EXPECT_EQ(Result->Errors, "");
    }
    EXPECT_EQ(Strings.Output, SampleListing(Nl()));
    ASSERT_EQ(Fingerprint.Output.size(), 28 + Nl().size());
    EXPECT_EQ(DecodeBase64(Fingerprint.Output.substr(0, 28)), DigestBytes(Region));

    const auto Object = nlohmann::json::parse(Json.Output);
    // source is the path exactly as it was passed.
    EXPECT_EQ(Object.at("source").get<std::string>(), Path);
    EXPECT_EQ(Object.at("fingerprint").get<std::string>() + Nl(), Fingerprint.Output);
    EXPECT_EQ(Object.at("sha1").get<std::string>(), HexOf(IndependentSha1(Region)));
    // The JSON texts, broken into lines as the plain listing breaks them,
    // are the --strings output.
    std::string Listing;
    // Each JSON text is rebuilt into listing lines. A CRLF pair gives one line end because its CR
    // is skipped, a lone CR or LF gives one line end, and every entry ends with one more. For
    // example, "A\r\nB" becomes "A", Nl, "B", Nl.
    for (const auto& Entry : Object.at("strings")) {
        const std::string Text = Entry.at("text").get<std::string>();
        for (std::size_t Index = 0; Index < Text.size(); ++Index) {
            if (Text[Index] == '\r' && Index + 1 < Text.size() && Text[Index + 1] == '\n')
                continue;
            Listing += Text[Index] == '\r' || Text[Index] == '\n' ? Nl() : std::string(1, Text[Index]);
        }
        Listing += Nl();
    }
    EXPECT_EQ(Listing, Strings.Output);
    const auto Expected = SampleTexts();
    ASSERT_EQ(Object.at("strings").size(), Expected.size());
    // Addresses are compared in order with SampleTexts, so the JSON keeps the listing's order.
    for (std::size_t Index = 0; Index < Expected.size(); ++Index)
        EXPECT_EQ(Object.at("strings")[Index].at("address").get<std::uint32_t>(), Expected[Index].Address);
}

TEST(CliProgram, AFileNameBeyondAsciiIsOpenedAndReportedAsUtf8)
{
    const TTempDir Dir;
    // The name mixes two-byte and three-byte UTF-8 characters. The check on Path makes sure
    // PathArgument kept them unchanged.
    const std::string Name = "r\u00E9sum\u00E9 \u20AC \u00A9.bin";
    const std::string Path = PathArgument(Dir.Write(Name, SampleRegion()));
    ASSERT_NE(Path.find(Name), std::string::npos);
    const TProcessResult Result = RunProgram({"--json", "--image", Path});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(nlohmann::json::parse(Result.Output).at("source").get<std::string>(), Path);
}

TEST(CliProgram, AnImageWithoutTextsGivesAnEmptyListing)
{
    const TTempDir Dir;
    const std::string Path = PathArgument(Dir.Write("empty.bin", RegionWithoutTexts()));
    const TProcessResult Strings = RunProgram({"--strings", "--image", Path});
    EXPECT_EQ(Strings.ExitStatus, 0);
    EXPECT_EQ(Strings.Output, "");
    EXPECT_EQ(Strings.Errors, "");
    const TProcessResult Full = RunProgram({"--image", Path});
    EXPECT_EQ(Full.ExitStatus, 0);
    // With no texts, the full output starts directly with the line end that precedes the
    // fingerprint label.
    EXPECT_EQ(Full.Output.rfind(Nl() + "fingerprint: ", 0), 0u) << Full.Output;
}

TEST(CliProgram, EachUnusableImageGivesStatus1AndOneLineOnStandardError)
{
    const TTempDir Dir;
    const std::string Missing = PathArgument(Dir.Path() / "missing.bin");
    const std::string Directory = PathArgument(Dir.Path());
    // 0xFFFF bytes is one byte short of a 64 KiB segment. The message must state this as 65535
    // against 65536.
    const std::string Short = PathArgument(Dir.Write("short.bin", std::string(0xFFFF, 'A')));
    const std::string Unpositionable = UnpositionablePath(Dir);
    // Only this case is run with TRunAs::OrdinaryUser. All the others run as the caller.
    const TUnreadableFile Unreadable(Dir, "locked.bin");
    const std::string Locked = PathArgument(Unreadable.Path());

    const struct {
        std::string Path;
        std::string Fragment;
        TRunAs RunAs;
    } Cases[] = {
        {Missing, "'" + Missing + "' cannot be opened: ", TRunAs::Caller},
        {Directory, "'" + Directory + "' is a directory", TRunAs::Caller},
        {Short, "'" + Short + "' holds 65535 bytes, fewer than the 65536", TRunAs::Caller},
        {Unpositionable, "'" + Unpositionable + "' cannot be positioned", TRunAs::Caller},
        {Locked, "'" + Locked + "' cannot be opened: ", TRunAs::OrdinaryUser},
    };
    for (const auto& Case : Cases) {
        // The plain listing and the JSON mode must fail alike for each path, with status 1 and one
        // error line naming it.
        for (const char* Mode : {"--strings", "--json"}) {
            SCOPED_TRACE(Case.Path + " " + Mode);
            const TProcessResult Result = RunProgram({Mode, "--image", Case.Path}, Case.RunAs);
            EXPECT_EQ(Result.ExitStatus, 1);
            ExpectOneErrorLine(Result, Case.Fragment);
        }
    }
}

TEST(CliProgram, UsageErrorsGiveStatus2AndTheSynopsis)
{
    // Each list is a usage error: two modes together, --image without its value, a bare word, and
    // --version combined with a mode.
    for (const std::vector<std::string>& Arguments :
         {std::vector<std::string>{"--strings", "--fingerprint"}, {"--image"}, {"stray"}, {"--version", "--json"}}) {
        SCOPED_TRACE(Arguments.front());
        const TProcessResult Result = RunProgram(Arguments);
        EXPECT_EQ(Result.ExitStatus, 2);
        EXPECT_EQ(Result.Output, "");
        const std::string Usage = "usage: fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | "
                                  "--json | --metrics] [--output FILE]";
        EXPECT_EQ(Result.Errors.rfind("fwreport-cli: ", 0), 0u) << Result.Errors;
        // The synopsis must stand on a line of its own, framed by platform line ends, after the
        // first line that gives the reason.
        EXPECT_NE(Result.Errors.find(Nl() + Usage + Nl()), std::string::npos) << Result.Errors;
    }
}

// Whether Errors, line ends aside, holds printable ASCII only, as every
// message of these cases must once its control bytes are shown as hex.
bool HoldsNoControlByte(const std::string& Errors)
{
    for (std::size_t Index = 0; Index < Errors.size(); ++Index) {
        const auto Byte = static_cast<unsigned char>(Errors[Index]);
        // Only LF, or a CR directly followed by LF, is allowed. A lone CR counts as a control
        // byte.
        if (Byte == '\n' || (Byte == '\r' && Index + 1 < Errors.size() && Errors[Index + 1] == '\n'))
            continue;
        // Bytes of 0x80 and above are refused too, so any UTF-8 sequence must appear escaped.
        if (Byte < 0x20 || Byte == 0x7F || Byte >= 0x80)
            return false;
    }
    return true;
}

TEST(CliProgram, AControlByteFromTheCommandLineReachesStandardErrorAsHex)
{
    const TTempDir Dir;
    // A window title, a bell, a screen clear, and the C1 CSI in UTF-8.
    const std::string Hostile = "\x1B]0;PWNED\x07\x1B[2J\xC2\x9B" "2J";
    // Shown is the expected rendering: each byte below 0x20, at 0x7F or above 0x7F appears as \x
    // plus two uppercase hex digits, and printable bytes stay as they are.
    const std::string Shown = "\\x1B]0;PWNED\\x07\\x1B[2J\\xC2\\x9B2J";
    const std::string Image = PathArgument(Dir.Write("image.bin", SampleRegion()));
    const std::string Metrics = PathArgument(Dir.PathOf("fwreport.prom"));
    // Windows refuses control characters in a file name: the watch's folder
    // is one that cannot exist there, and cannot be made.
    const std::string Folder = PathArgument(Dir.PathOf("state")) + "/" + Hostile + "/inside";

    const struct {
        const char* Name;
        std::vector<std::string> Arguments;
        // None for the watch: whether its folder cannot be looked at (Windows:
        // an invalid name) or written (POSIX: no such folder) decides its status.
        std::optional<int> ExitStatus;
    } Cases[] = {
        {"--compare", {"--compare", Hostile, "--image", Image}, 2},
        {"--image", {"--image", Hostile}, 1},
        {"an unknown option", {"--" + Hostile}, 2},
        {"an argument", {Hostile}, 2},
        {"--output", {"--image", Image, "--output", Folder}, 1},
        {"--watch", {"--watch", Folder, "--image", Image, "--metrics-file", Metrics}, std::nullopt},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TProcessResult Result = RunProgram(Case.Arguments);
        // With no fixed status, the watch case only has to fail.
        if (Case.ExitStatus) {
            EXPECT_EQ(Result.ExitStatus, *Case.ExitStatus) << Result.Errors;
        } else {
            EXPECT_NE(Result.ExitStatus, 0) << Result.Errors;
        }
        EXPECT_EQ(Result.Output, "");
        EXPECT_EQ(Result.Errors.rfind("fwreport-cli: ", 0), 0u) << Result.Errors;
        // Whatever the status, the message must carry the text in its hex form and no raw control
        // byte.
        EXPECT_NE(Result.Errors.find(Shown), std::string::npos) << Result.Errors;
        EXPECT_TRUE(HoldsNoControlByte(Result.Errors)) << Result.Errors;
    }
}

TEST(CliProgram, TheWatchLogsAFolderWithControlBytesInItsNameAsHex)
{
    const TTempDir Dir;
    const std::filesystem::path State = Dir.PathOf("state \x1B[2J\xC2\x9B");
    std::error_code Error;
    // If this system refuses such a name, the test is skipped instead of failing.
    if (!std::filesystem::create_directory(State, Error))
        GTEST_SKIP() << "this system refuses control characters in a file name: " << Error.message();
    // owner_all gives the owner read, write and search permission on the state folder.
    std::filesystem::permissions(State, std::filesystem::perms::owner_all);
    const TProcessResult Result =
        RunProgram({"--watch", PathArgument(State), "--image", PathArgument(Dir.Write("image.bin", SampleRegion())),
                    "--metrics-file", PathArgument(Dir.PathOf("fwreport.prom"))});
    // An empty state folder has no baseline yet. The run must still succeed and log this, naming
    // the folder in its hex form.
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_NE(Result.Errors.find("no baseline yet"), std::string::npos) << Result.Errors;
    EXPECT_NE(Result.Errors.find("state \\x1B[2J\\xC2\\x9B"), std::string::npos) << Result.Errors;
    EXPECT_TRUE(HoldsNoControlByte(Result.Errors)) << Result.Errors;
}

TEST(CliProgram, HelpAndVersionGoToStandardOutput)
{
    const TProcessResult Help = RunProgram({"--help"});
    EXPECT_EQ(Help.ExitStatus, 0);
    EXPECT_EQ(Help.Output.rfind("usage: fwreport-cli [--image FILE]", 0), 0u);
    EXPECT_EQ(Help.Errors, "");
    const TProcessResult Version = RunProgram({"--version"});
    EXPECT_EQ(Version.ExitStatus, 0);
    // FWREPORT_VERSION is joined to "fwreport-cli " by adjacent string literal concatenation, so
    // it must expand to a string literal.
    EXPECT_EQ(Version.Output, "fwreport-cli " FWREPORT_VERSION + Nl());
}

TEST(CliProgram, ReadingTheMachineEitherReportsOrFailsCleanly)
{
    // Where the firmware is readable (root, a device that allows it) this is
    // a report; elsewhere the reader's refusal.
    const TProcessResult Result = RunProgram({"--json"});
    if (Result.ExitStatus == 0) {
        const auto Object = nlohmann::json::parse(Result.Output);
        // 28 is the base64 length of a 20-byte digest.
        EXPECT_EQ(Object.at("fingerprint").get<std::string>().size(), 28u);
        EXPECT_FALSE(Object.at("source").get<std::string>().empty());
    } else {
        EXPECT_EQ(Result.ExitStatus, 1);
        ExpectOneErrorLine(Result, "");
        // Beyond the one-line shape, the line must hold more than the prefix and the line end.
        EXPECT_GT(Result.Errors.size(), std::string("fwreport-cli: ").size() + Nl().size()) << "a message";
    }
}

TEST(CliProgram, ATerabyteSparseImageIsReadFromItsEnd)
{
    const TTempDir Dir;
    const std::string Region = SampleRegion();
    const std::string Path =
        PathArgument(WriteSparseFile(Dir, "huge.bin", std::uint64_t{1} << 40, Region));
    // The expected digest is the one of Region, written at the end of the 2^40-byte file, so only
    // those final bytes may count.
    const TProcessResult Result = RunProgram({"--fingerprint", "--image", Path});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    EXPECT_EQ(DecodeBase64(Result.Output.substr(0, 28)), DigestBytes(Region));
}

TEST(CliProgram, MatchesStandardToolsOnARealFirmwareImage)
{
    // Debian's seabios package ships real legacy firmware images.
    const std::filesystem::path Bios = HostFile("/usr/share/seabios/bios.bin");
    std::ifstream File(Bios, std::ios::binary);
    if (!File)
        GTEST_SKIP() << Bios << " is not installed";
    const std::string Image{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    ASSERT_GE(Image.size(), 0x10000u);
    // The program reports on the last 64 KiB of a larger image, so Region is cut from the image's
    // end.
    const std::string Region = Image.substr(Image.size() - 0x10000);

    const TProcessResult Result = RunProgram({"--json", "--image", PathArgument(Bios)});
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
    const auto Object = nlohmann::json::parse(Result.Output);
    EXPECT_EQ(Object.at("sha1").get<std::string>(), HexOf(IndependentSha1(Region)));
    EXPECT_EQ(DecodeBase64(Object.at("fingerprint").get<std::string>()), DigestBytes(Region));
    for (const auto& Entry : Object.at("strings")) {
        const auto Address = Entry.at("address").get<std::uint32_t>();
        const std::string Text = Entry.at("text").get<std::string>();
        SCOPED_TRACE(Text);
        // Every listed text must lie within 0xFE000 to 0xFFFFF. Region starts at 0xF0000, so
        // address A is found at offset A - 0xF0000; for example, 0xFE010 is at offset 0xE010.
        ASSERT_GE(Address, 0xFE000u);
        ASSERT_LE(Address + Text.size(), 0x100000u);
        // Plain ASCII texts stand byte for byte at their address.
        if (std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
            EXPECT_EQ(Region.substr(Address - 0xF0000, Text.size()), Text);
        }
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// fwreport-cli --compare, run as a separate process on image files and on
// reports the program itself wrote with --json.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The newline the program is expected to end each output line with on this platform; Lines splits
// on it and the error checks require it at the end.
std::string Nl()
{
    return std::string(ExpectedNewline());
}

// Raw digest bytes from the tests' own SHA-1, compared with decoded Base64 so a fingerprint is
// checked by its value, not by how the program encodes it.
std::string DigestBytes(const std::string& Region)
{
    const TSHA1Digest Digest = IndependentSha1(Region);
    return std::string(reinterpret_cast<const char*>(Digest.data()), Digest.size());
}

// Splits Text on Nl and demands that every line end with it, the last included: "a" Nl "b" Nl
// gives {"a", "b"} with Start at the end, while text after the last newline is left out and
// flagged.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::size_t Start = 0;
    for (std::size_t End = Text.find(Nl()); End != std::string::npos; End = Text.find(Nl(), Start)) {
        Result.push_back(Text.substr(Start, End - Start));
        Start = End + Nl().size();
    }
    EXPECT_EQ(Start, Text.size()) << "the last line is ended too: " << Text;
    return Result;
}

// What fwreport-cli --json prints for the image at Path, as the file a user
// would keep.
std::string ReportOf(const std::string& ImagePath)
{
    // A report is only kept when writing it succeeded: a nonzero status fails the calling test and
    // shows standard error.
    const TProcessResult Result = RunProgram({"--json", "--image", ImagePath});
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
    return Result.Output;
}

// One expected entry of the JSON removed or added lists: the text's address and its text as UTF-8.
struct TText {
    std::uint32_t Address;
    std::string Utf8;
};

// The images every pair starts from: three texts, one of them on two lines.
TRegionBuilder BaseImage()
{
    // Returned as a builder so each case can Put more over it; the s literals keep each
    // terminating NUL, and the byte \xA9 comes back in reports as U+00A9 in UTF-8.
    TRegionBuilder Builder;
    Builder.Put(0xFE100, "(C)\xA9 1984-2024 Example\0"s)
        .Put(0xFE200, "Line one\r\nLine two\0"s)
        .Put(0xFFFF5, "06/23/99\0"s);
    return Builder;
}

TEST(CliCompare, TellsWhatChangedBetweenTwoImages)
{
    const std::string Base = BaseImage().Region();
    std::string OneByte = Base;
    // Region offset 0x20 is address 0xF0020, so the region starts at 0xF0000, and a one-bit change
    // there shows as the 256-byte block 0xF0000-0xF00FF.
    OneByte[0x20] ^= 0x01;  // 0xF0020: no text there
    // An image holding only the date, so that removing it leaves an image with no texts at all.
    const std::string OnlyText = TRegionBuilder().Put(0xFFFF5, "06/23/99\0"s).Region();
    // What each changed block holds, by hand from the bytes Put.
    const std::string Window = "(256 bytes): the top 8 KiB, where the texts are listed";
    const std::string Top = Window + "; reset vector, BIOS date and model byte";

    // Plain holds the expected output lines after the two fingerprint lines; Removed and Added
    // hold the expected JSON entries, in order.
    const struct {
        const char* Name;
        std::string Old, New;
        std::vector<std::string> Plain;  // the lines after the two fingerprints
        std::vector<TText> Removed, Added;
    } Cases[] = {
        {"same image", Base, Base, {}, {}, {}},
        // Each change's block, then the texts.
        {"one byte outside any text", Base, OneByte,
         {"changed 0xF0000-0xF00FF (256 bytes): no known structure",
          "the texts are the same: the code or data changed, not the texts"}, {}, {}},
        {"text changed in place", Base, BaseImage().Put(0xFFFF5, "04/01/14\0"s).Region(),
         {"changed 0xFFF00-0xFFFFF " + Top,
          "- 0xFFFF5  06/23/99", "+ 0xFFFF5  04/01/14"},
         {{0xFFFF5, "06/23/99"}},
         {{0xFFFF5, "04/01/14"}}},
        {"text moved", Base,
         BaseImage().Put(0xFE100, std::string(24, '\xFF')).Put(0xFE400, "(C)\xA9 1984-2024 Example\0"s).Region(),
         {"changed 0xFE100-0xFE1FF " + Window,
          "changed 0xFE400-0xFE4FF " + Window,
          "- 0xFE100  (C)\u00A9 1984-2024 Example", "+ 0xFE400  (C)\u00A9 1984-2024 Example"},
         {{0xFE100, "(C)\u00A9 1984-2024 Example"}},
         {{0xFE400, "(C)\u00A9 1984-2024 Example"}}},
        {"text added", Base, BaseImage().Put(0xFE180, "ADDED IN THE MIDDLE\0"s).Region(),
         {"changed 0xFE100-0xFE1FF " + Window, "+ 0xFE180  ADDED IN THE MIDDLE"},
         {},
         {{0xFE180, "ADDED IN THE MIDDLE"}}},
        // A text of two lines keeps its second under its first.
        {"text removed", Base, BaseImage().Put(0xFE200, std::string(20, '\xFF')).Region(),
         {"changed 0xFE200-0xFE2FF " + Window, "- 0xFE200  Line one", "           Line two"},
         {{0xFE200, "Line one\r\nLine two"}},
         {}},
        {"the only text gone", OnlyText, TRegionBuilder().Region(),
         {"changed 0xFFF00-0xFFFFF " + Top, "- 0xFFFF5  06/23/99"},
         {{0xFFFF5, "06/23/99"}},
         {}},
    };
    // Each case writes the old image, keeps the program's own --json report of it as old.json, and
    // compares the new image against that file.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TTempDir Dir;
        const std::string Report = PathArgument(Dir.Write("old.json", ReportOf(PathArgument(Dir.Write("old.bin", Case.Old)))));
        const std::string NewImage = PathArgument(Dir.Write("new.bin", Case.New));
        // Changed is judged by bytes, so the same image must give status 0 and one unchanged line,
        // and any difference status 3.
        const bool Changed = Case.Old != Case.New;

        const TProcessResult Plain = RunProgram({"--image", NewImage, "--compare", Report});
        EXPECT_EQ(Plain.ExitStatus, Changed ? 3 : 0) << Plain.Errors;
        EXPECT_EQ(Plain.Errors, "");
        const std::vector<std::string> Got = Lines(Plain.Output);
        if (!Changed) {
            ASSERT_EQ(Got.size(), 1u) << Plain.Output;
            // rfind with position 0 tests for a prefix; 11 is the length of "unchanged: ", and 17
            // below is that of "old fingerprint: " and "new fingerprint: ".
            ASSERT_EQ(Got[0].rfind("unchanged: ", 0), 0u) << Got[0];
            EXPECT_EQ(DecodeBase64(Got[0].substr(11)), DigestBytes(Case.New));
        } else {
            ASSERT_EQ(Got.size(), 2 + Case.Plain.size()) << Plain.Output;
            ASSERT_EQ(Got[0].rfind("old fingerprint: ", 0), 0u) << Got[0];
            ASSERT_EQ(Got[1].rfind("new fingerprint: ", 0), 0u) << Got[1];
            EXPECT_EQ(DecodeBase64(Got[0].substr(17)), DigestBytes(Case.Old));
            EXPECT_EQ(DecodeBase64(Got[1].substr(17)), DigestBytes(Case.New));
            EXPECT_EQ(std::vector<std::string>(Got.begin() + 2, Got.end()), Case.Plain);
        }

        // The same comparison, with the = forms and another argument order, must end with the same
        // status.
        const TProcessResult Json = RunProgram({"--compare=" + Report, "--json", "--image=" + NewImage});
        EXPECT_EQ(Json.ExitStatus, Plain.ExitStatus) << Json.Errors;
        // ordered_json keeps members in the order printed, so the key list checks their order too.
        const auto Object = nlohmann::ordered_json::parse(Json.Output);
        std::vector<std::string> Keys;
        for (const auto& Item : Object.items())
            Keys.push_back(Item.key());
        EXPECT_EQ(Keys, (std::vector<std::string>{"changed", "old", "new", "removed", "added", "ranges"}));
        EXPECT_EQ(Object.at("changed"), Changed);
        // Each side gives the same digest twice: as hex in sha1 and as Base64 in fingerprint.
        for (const auto& [Side, Region] : {std::pair{"old", &Case.Old}, std::pair{"new", &Case.New}}) {
            EXPECT_EQ(Object.at(Side).at("sha1"), HexOf(IndependentSha1(*Region))) << Side;
            EXPECT_EQ(DecodeBase64(Object.at(Side).at("fingerprint").get<std::string>()), DigestBytes(*Region)) << Side;
        }
        for (const auto& [Member, Expected] : {std::pair{"removed", &Case.Removed}, std::pair{"added", &Case.Added}}) {
            const auto& Entries = Object.at(Member);
            ASSERT_TRUE(Entries.is_array()) << Member;
            ASSERT_EQ(Entries.size(), Expected->size()) << Member;
            for (std::size_t Index = 0; Index < Expected->size(); ++Index) {
                EXPECT_EQ(Entries[Index].size(), 2u);
                EXPECT_EQ(Entries[Index].at("address").get<std::uint32_t>(), (*Expected)[Index].Address);
                EXPECT_EQ(Entries[Index].at("text").get<std::string>(), (*Expected)[Index].Utf8);
            }
        }
    }
}

// The one line on standard error and nothing on standard output.
void ExpectReportFileError(const TProcessResult& Result, const std::string& Path, const std::string& Problem)
{
    EXPECT_EQ(Result.ExitStatus, 2);
    EXPECT_EQ(Result.Output, "");
    const std::string Head = "fwreport-cli: the report file '" + Path + "' ";
    EXPECT_EQ(Result.Errors.rfind(Head + Problem, 0), 0u) << Result.Errors;
    // The first \n being the last character means the message is exactly one line; the next check
    // makes that line end with the platform newline.
    EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << "exactly one line: " << Result.Errors;
    EXPECT_EQ(Result.Errors.substr(Result.Errors.size() - Nl().size()), Nl());
}

// Which files are refused, and with which words, is the report reader's
// (tests/report/ReportJsonTest.cpp); the program gives each status 2, the
// one line naming the file, and nothing else.
TEST(CliCompare, RefusesABadReportFileWithStatus2)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("image.bin", BaseImage().Region()));
    const std::string GoodReport = ReportOf(Image);
    const nlohmann::json Good = nlohmann::json::parse(GoodReport);

    nlohmann::json Edited = Good;
    // A listed text holding ESC characters, which the reader refuses as U+001B.
    Edited["strings"][0]["text"] = "\x1B[2K\x1B[1Gunchanged: all is well";
    // The first content swaps the report's opening brace for one followed by a member whose
    // number, 1e400, is beyond the range of a double.
    const struct {
        std::string Content;
        std::string Problem;
    } Cases[] = {
        {"{\"note\": 1e400, " + GoodReport.substr(1), "is not a report: it holds a number too large to read"},
        {Edited.dump(), "is not a report: \"strings\"[0].text holds U+001B, a character no firmware listing holds"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Problem);
        const std::string Report = PathArgument(Dir.Write("report.json", Case.Content));
        // Each bad file is given to a plain comparison and to a JSON one; both must fail the same
        // way and print nothing on standard output.
        for (const char* Mode : {"--compare", "--json"}) {
            std::vector<std::string> Arguments{"--image", Image, "--compare", Report};
            // Mode is a pointer, so it is turned into a std::string to compare the text rather
            // than the address.
            if (Mode == std::string("--json"))
                Arguments.push_back(Mode);
            ExpectReportFileError(RunProgram(Arguments), Report, Case.Problem);
        }
    }

    // The unedited report is accepted, whitespace, member order, members of
    // its own and brackets inside strings and all.
    nlohmann::json Annotated = Good;
    // dump escapes the quote and the backslash, so the file holds them inside a string next to
    // twenty unmatched '[', and the object is framed by newlines and spaces.
    Annotated["note"] = "\"" + std::string(20, '[') + "\\";
    const std::string Path = PathArgument(Dir.Write("report.json", "\n " + Annotated.dump() + " \n"));
    const TProcessResult Result = RunProgram({"--image", Image, "--compare", Path});
    // The report was written from this very image, so the comparison finds no change.
    EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
}

TEST(CliCompare, AReportFileThatCannotBeReadGivesStatus2)
{
    const TTempDir Dir;
    const std::string Image = PathArgument(Dir.Write("image.bin", BaseImage().Region()));
    // Never written; a later case passes the temporary directory itself as the report.
    const std::string Missing = PathArgument(Dir.Path() / "missing.json");
    const std::string Directory = PathArgument(Dir.Path());
    // A sparse file one byte over 16 MiB: 16 << 20 is 16777216, plus 1 gives the 16777217 the
    // message names.
    const std::string Huge = PathArgument(WriteSparseFile(Dir, "huge.json", (16u << 20) + 1, "}"));
    const TUnreadableFile Unreadable(Dir, "locked.json");
    const std::string Locked = PathArgument(Unreadable.Path());

    const struct {
        std::string Path;
        std::string Problem;
        // Only the locked file is read as TRunAs::OrdinaryUser; the other cases run as the caller.
        TRunAs RunAs;
    } Cases[] = {
        {Missing, "cannot be opened: ", TRunAs::Caller},
        {Directory, "is a directory, not a report", TRunAs::Caller},
        {Huge, "is larger than 16 MiB (16777217 bytes)", TRunAs::Caller},
        {Locked, "cannot be opened: ", TRunAs::OrdinaryUser},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Path);
        ExpectReportFileError(RunProgram({"--compare", Case.Path, "--image", Image}, Case.RunAs), Case.Path,
                              Case.Problem);
    }
}

TEST(CliCompare, AnUnreadableImageIsStatus1AndABadReportWinsOverIt)
{
    const TTempDir Dir;
    // A valid report of the base image, so only the missing image can fail.
    const std::string Report = PathArgument(Dir.Write("old.json", ReportOf(PathArgument(
        Dir.Write("old.bin", BaseImage().Region())))));
    const std::string Missing = PathArgument(Dir.Path() / "missing.bin");

    const TProcessResult Result = RunProgram({"--compare", Report, "--image", Missing});
    EXPECT_EQ(Result.ExitStatus, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors.rfind("fwreport-cli: the image file '" + Missing + "' cannot be opened: ", 0), 0u)
        << Result.Errors;

    // The report is checked first: the caller's mistake, whatever the image.
    const std::string Bad = PathArgument(Dir.Write("bad.json", "[]"));
    // "[]" is JSON but not a report; with it the status is 2, not the image's 1.
    ExpectReportFileError(RunProgram({"--compare", Bad, "--image", Missing}), Bad, "is not a report");
}

}  // namespace

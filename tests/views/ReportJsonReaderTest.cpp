// SPDX-License-Identifier: MIT
// The report's JSON: what the writer gives read back as the same report,
// and every kind of file that is not a report refused with its own message.
#include "ReportJsonReader.h"
#include "RegionReport.h"
#include "ReportJsonWriter.h"

#include "PcrValuesText.h"
#include "RegionFixtures.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using namespace std::string_literals;

// Three texts make up the base region. The one at 0xFE100 takes 0xFE100-0xFE116 with its zero. A
// two-line text sits at 0xFE200. An eight-character date at 0xFFFF5 has its zero at 0xFFFFD. The
// refusal cases edit these as strings[0], [1] and [2].
std::string BaseRegion()
{
    return TRegionBuilder()
        .Put(0xFE100, "(C)\xA9 1984-2024 Example\0"s)
        .Put(0xFE200, "Line one\r\nLine two\0"s)
        .Put(0xFFFF5, "06/23/99\0"s)
        .Region();
}

std::string GoodReport()
{
    // The writer's report of the base region, with no measured part. Every refusal case starts
    // from it, so the indices and addresses those cases name come from what it holds.
    return ReportJson({ReportOfRegion("image.bin", BaseRegion()), std::nullopt});
}

// The problem's message; empty when the text is read as a report.
std::string Problem(std::string_view Json)
{
    // Only ESavedReportError is caught, so any other exception escapes and fails the test instead
    // of passing as a refusal.
    try {
        ParseSavedReport(Json);
    } catch (const ESavedReportError& Error) {
        return Error.what();
    }
    return {};
}

// Good's text with Before replaced by After, once.
std::string Replaced(std::string Text, const std::string& Before, const std::string& After)
{
    // Only the first occurrence is swapped. If Before is missing, a test failure is recorded and
    // the text comes back as it was.
    const std::size_t At = Text.find(Before);
    EXPECT_NE(At, std::string::npos) << Before;
    return At == std::string::npos ? Text : Text.replace(At, Before.size(), After);
}

// A report whose strings are Count texts from 0xFE000 on, each "TextNNNN"
// and its zero, as tightly as a listing can hold them.
std::string ReportWithTexts(std::size_t Count)
{
    // Each text is "Text" and four digits, eight characters, the fewest a listed text takes, plus
    // its zero: 9 bytes, so entries sit 9 apart. With 910 texts the last starts at 0xFE000 + 9 *
    // 909 = 0xFFFF5 and its zero falls on 0xFFFFD. Numbering from 1000 keeps every number four
    // digits wide.
    nlohmann::json Report = nlohmann::json::parse(GoodReport());
    nlohmann::json Strings = nlohmann::json::array();
    for (std::size_t Index = 0; Index < Count; ++Index)
        Strings.push_back({{"address", 0xFE000 + 9 * Index}, {"text", "Text" + std::to_string(1000 + Index)}});
    Report["strings"] = Strings;
    return Report.dump();
}

TEST(ReportJson, ReadsBackWhatItWroteAndSkipsMembersOfItsOwn)
{
    const TFirmwareReport Today = ReportOfRegion("image.bin", BaseRegion());
    const std::string Written = ReportJson({Today, std::nullopt});
    // The second copy puts an unknown member ahead of the others. It holds brackets and quotes
    // inside a string, a large but finite number and a nested "strings". The reader must skip all
    // of it and still find the real top-level members.
    for (const std::string& Json : {Written, Replaced(Written, "{", "{\"note\": [\"[[[\\\"\", 1e300, {\"strings\": 1}],")}) {
        const TSavedSegment Saved = ParseSavedReport(Json).Segment.value();
        EXPECT_EQ(Saved.Fingerprint, Today.Fingerprint);
        EXPECT_EQ(Saved.Digest, Today.Digest);
        EXPECT_EQ(Saved.Texts, SavedSegmentOf(Today).Texts);
        // The comparison must see no change, so the round trip keeps everything CompareReports
        // looks at, not only the three members checked above.
        EXPECT_FALSE(CompareReports(Saved, Today).Changed);
    }
}

// The first check fills the window to the limit: 8192 bytes at 9 per text hold 910 texts, with 2
// bytes left over.
TEST(ReportJson, TakesEveryTextAListingCanHold)
{
    // The most texts the top 8 KiB holds; a text of every character a
    // listing holds; one of three characters, whose blanks the listing took
    // off; and one that ends with its zero at 0xFFFFF.
    EXPECT_EQ(ParseSavedReport(ReportWithTexts(MaxListedTexts)).Segment.value().Texts.size(), 910u);

    // © and ¸ take two UTF-8 bytes each, so the 99 characters (those two, CR, LF and the 95
    // printable ASCII ones) come to 101 bytes.
    std::string Every = "\u00A9\u00B8\r\n";
    for (char Character = 0x20; Character <= 0x7E; ++Character)
        Every.push_back(Character);
    ASSERT_EQ(Every.size(), 101u);  // 99 characters: 0xFE000-0xFE063 with the zero
    nlohmann::json Report = nlohmann::json::parse(GoodReport());
    // Every takes 0xFE000-0xFE062 with its zero at 0xFE063. "ABC" at 0xFE064 counts as 8 bytes, so
    // its zero is at 0xFE06C. The long text starts at 0xFE06D with 0xFFFFF - 0xFE06D characters,
    // so its zero lands on 0xFFFFF. The entries are out of address order, and Texts[1] being Every
    // shows they are kept as listed.
    Report["strings"] = {{{"address", 0xFE06D}, {"text", std::string(0xFFFFF - 0xFE06D, 'x')}},
                         {{"address", 0xFE000}, {"text", Every}},
                         {{"address", 0xFE064}, {"text", "ABC"}}};
    const TSavedSegment Saved = ParseSavedReport(Report.dump()).Segment.value();
    ASSERT_EQ(Saved.Texts.size(), 3u);
    EXPECT_EQ(Saved.Texts[1].Text, Every);
}

TEST(ReportJson, ReadsBackTheTightestLayoutsTheScannerGives)
{
    // Texts one zero apart, a short text made at least 8 bytes by the
    // blanks the listing takes off, and a text whose zero is the last byte.
    const std::string Region = TRegionBuilder()
                                   .Put(0xFE000, "AAAAAAAA\0BBBBBBBB\0Cc\r\n  \r\n\0"s)
                                   .Put(0xFFFF7, "ABC     \0"s)
                                   .Region();
    // AAAAAAAA and BBBBBBBB take 9 bytes each with their zeros, so the third text starts at
    // 0xFE012. Its "Cc" reaches 8 bytes only through the CR LF and blanks. "ABC" and five blanks
    // at 0xFFFF7 put the zero on 0xFFFFF. The asserts show the scanner trimmed both to their
    // visible characters.
    const TFirmwareReport Today = ReportOfRegion("image.bin", Region);
    ASSERT_EQ(Today.Texts.size(), 4u);
    EXPECT_EQ(Today.Texts[2].Text, "Cc");
    EXPECT_EQ(Today.Texts[3].Text, "ABC");
    // The second form writes every line break as CR LF and adds trailing white space; the reader
    // must take it as the same report.
    for (const std::string& Json : {ReportJson({Today, std::nullopt}), NormaliseLineBreaks(ReportJson({Today, std::nullopt}), "\r\n") + " \r\n\t\n"}) {
        const TSavedSegment Saved = ParseSavedReport(Json).Segment.value();
        EXPECT_EQ(Saved.Texts, SavedSegmentOf(Today).Texts);
        EXPECT_FALSE(CompareReports(Saved, Today).Changed);
    }
}

TEST(ReportJson, RefusesEachKindOfFileThatIsNotAReport)
{
    const nlohmann::json Good = nlohmann::json::parse(GoodReport());
    // A fingerprint taken from a blank region is well formed but belongs to another image, so only
    // the check against the sha1 can catch it.
    const std::string OtherFingerprint =
        ReportOfRegion("other", TRegionBuilder().Region()).Fingerprint;
    // Pretty-printed with indent 2, so snippets searched below match its spacing. One such snippet
    // is the first text's address 0xFE100, written in decimal as 1040640.
    const std::string GoodText = Good.dump(2);

    using TEdit = std::function<void(nlohmann::json&)>;
    // Each case edits its own copy of Good, so no edit leaks into the next case.
    const auto Edited = [&](const TEdit& Edit) {
        nlohmann::json Report = Good;
        Edit(Report);
        return Report.dump(2);
    };
    // Edits the second entry, the text at 0xFE200. A text of 0x2000 characters there would need
    // bytes up to 0x100200 for its zero, past 0xFFFFF.
    const auto Text = [&](const std::string& Utf8) {
        return Edited([&](nlohmann::json& R) { R["strings"][1]["text"] = Utf8; });
    };
    // Quoted exactly as dump(2) writes the member, so repeating this text makes a second sha1.
    const std::string Sha1 = "\"sha1\": \"" + Good["sha1"].get<std::string>() + "\"";
    const std::string Strings = "\"strings\": [";
    // Columns count characters, not bytes: in the é-€ case the @ is the 8th character but the 11th
    // byte. Addresses in the messages are decimal: 983039 is 0xEFFFF, 1040383 is 0xFDFFF and
    // 1048576 is 0x100000. Because strings[0] takes 0xFE100-0xFE116, 0xFE10A lands inside it and
    // 0xFE116 lands on its zero. The date at 0xFFFF8 would need 0x100000 for its zero.
    const struct {
        // Shown by SCOPED_TRACE when the case fails.
        const char* Name;
        // The bytes handed to the reader; literals with the s suffix keep their embedded zeros.
        std::string Content;
        std::string Problem;  // how the message begins
    } Cases[] = {
        {"empty", "", "is empty, not a report"},
        {"syntax error", "{\n  \"fingerprint\": @\n}", "is not JSON: line 2, column 18: "},
        {"syntax error after CR LF", "{\r\n  \"sha1\": @", "is not JSON: line 2, column 11: "},
        {"columns count characters", "{\"\u00E9\u20AC\": @}", "is not JSON: line 1, column 8: "},
        {"cut short", "{\"sha1\": \"abc\", ", "is not JSON: line 1, column 17: "},
        {"not UTF-8", "{\"text\": \"\xC3\"}", "is not JSON: line 1, column 12: "},
        {"syntax error after a fault", "[1, 2", "is not JSON: line 1, column 6: "},
        // The parser echoes the cut-off string, which here looks like the
        // tail the parser itself adds and holds DEL and CSI.
        {"echo that mimics the parser", "{\"a\": \"x'; expected \x7F\xC2\x9B" "2K",
         "is not JSON: line 1, column 25: "},
        {"UTF-16", "\xFF\xFE{\0}\0"s, "is UTF-16 text"},
        {"nested too deep", std::string(17, '[') + std::string(17, ']'),
         "is not a report: its values nest more than 16 deep (at line 1, column 17)"},
        {"not an object", "[1, 2]", "is not a report: it holds an array, not an object"},
        {"a string", "\"report\"", "is not a report: it holds a string, not an object"},
        {"no fingerprint", Edited([](nlohmann::json& R) { R.erase("fingerprint"); }), "is not a report: it has no \"fingerprint\""},
        {"no sha1", Edited([](nlohmann::json& R) { R.erase("sha1"); }), "is not a report: it has no \"sha1\""},
        {"no strings", Edited([](nlohmann::json& R) { R.erase("strings"); }), "is not a report: it has no \"strings\""},
        {"fingerprint a number", Edited([](nlohmann::json& R) { R["fingerprint"] = 28; }),
         "is not a report: \"fingerprint\" is a number, not a string"},
        {"sha1 null", Edited([](nlohmann::json& R) { R["sha1"] = nullptr; }),
         "is not a report: \"sha1\" is null, not a string of 40 hex digits"},
        {"sha1 too short", Edited([](nlohmann::json& R) { R["sha1"] = R["sha1"].get<std::string>().substr(1); }),
         "is not a report: \"sha1\" has 39 characters, not 40 hex digits"},
        {"sha1 not hex", Edited([](nlohmann::json& R) { R["sha1"] = "g" + R["sha1"].get<std::string>().substr(1); }),
         "is not a report: \"sha1\" holds a character that is not a hex digit"},
        {"sha1 with a sign", Edited([](nlohmann::json& R) { R["sha1"] = "+" + R["sha1"].get<std::string>().substr(1); }),
         "is not a report: \"sha1\" holds a character that is not a hex digit"},
        {"strings an object", Edited([](nlohmann::json& R) { R["strings"] = nlohmann::json::object(); }),
         "is not a report: \"strings\" is an object, not an array"},
        {"entry a string", Edited([](nlohmann::json& R) { R["strings"][1] = "Line one"; }),
         "is not a report: \"strings\"[1] is a string, not an object"},
        {"entry without address", Edited([](nlohmann::json& R) { R["strings"][2].erase("address"); }),
         "is not a report: \"strings\"[2] has no \"address\""},
        {"entry without text", Edited([](nlohmann::json& R) { R["strings"][0].erase("text"); }),
         "is not a report: \"strings\"[0] has no \"text\""},
        {"address a string", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = "0xFE100"; }),
         "is not a report: \"strings\"[0].address is a string, not a number"},
        {"address below the segment", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = 0xEFFFF; }),
         "is not a report: \"strings\"[0].address 983039 is not an address in 0xFE000-0xFFFFF"},
        {"address below the listed window", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = 0xFDFFF; }),
         "is not a report: \"strings\"[0].address 1040383 is not an address in 0xFE000-0xFFFFF"},
        {"address above the segment", Edited([](nlohmann::json& R) { R["strings"][2]["address"] = 0x100000; }),
         "is not a report: \"strings\"[2].address 1048576 is not an address in 0xFE000-0xFFFFF"},
        {"address negative", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = -1; }),
         "is not a report: \"strings\"[0].address -1 is not an address"},
        {"address not whole", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = 1040640.5; }),
         "is not a report: \"strings\"[0].address 1040640.5 is not an address"},
        {"text a number", Edited([](nlohmann::json& R) { R["strings"][1]["text"] = 1; }),
         "is not a report: \"strings\"[1].text is a number, not a string"},
        // The sha1 is believed over the fingerprint only when they agree.
        {"fingerprint of another image", Edited([&](nlohmann::json& R) { R["fingerprint"] = OtherFingerprint; }),
         "is inconsistent: its \"fingerprint\" is not the Base64 form of its \"sha1\""},
        {"sha1 of another image", Edited([](nlohmann::json& R) { R["sha1"] = std::string(40, '0'); }),
         "is inconsistent: "},

        // Numbers past what a double holds, wherever they stand.
        {"1e400 in a member of its own", Replaced(GoodText, "{", "{\"note\": 1e400,"),
         "is not a report: it holds a number too large to read (at line 1, column "},
        {"400 digits as an address", Replaced(GoodText, "1040640", std::string(400, '9')),
         "is not a report: it holds a number too large to read (at line "},
        {"-1e400 deep inside", Replaced(GoodText, "{", "{\"note\": [[{\"x\": -1e400}]],"),
         "is not a report: it holds a number too large to read"},

        // Members twice: the last would win, unseen.
        {"strings twice", Replaced(GoodText, Strings, Strings + "], " + Strings), "is not a report: it has \"strings\" twice"},
        {"strings twice, the first holding another text",
         Replaced(GoodText, "{", "{\"strings\": [{\"address\": 1040384, \"text\": \"EVIL TEXT\"}],"),
         "is not a report: it has \"strings\" twice"},
        {"sha1 twice", Replaced(GoodText, Sha1, Sha1 + ", " + Sha1), "is not a report: it has \"sha1\" twice"},
        {"a member of its own twice", Replaced(GoodText, "{", "{\"note\": 1, \"note\": 2,"),
         "is not a report: it has \"note\" twice"},
        {"a name twice that would upset the terminal", Replaced(GoodText, "{", "{\"\\u001b[2K\": 1, \"\\u001b[2K\": 2,"),
         "is not a report: it has \"\\u001b[2K\" twice"},
        {"text twice in an entry", Replaced(GoodText, "\"text\": \"06/23/99\"", "\"text\": \"06/23/99\", \"text\": \"x\""),
         "is not a report: \"strings\"[2] has \"text\" twice"},

        // Texts no listing holds.
        {"terminal controls", Text("\x1B[2K\x1B[1Gunchanged: all is well"),
         "is not a report: \"strings\"[1].text holds U+001B, a character no firmware listing holds"},
        {"a tab", Text("tab\there"), "is not a report: \"strings\"[1].text holds U+0009, "},
        {"DEL", Text("del\x7F"), "is not a report: \"strings\"[1].text holds U+007F, "},
        {"a zero", Text("zero\0 inside"s), "is not a report: \"strings\"[1].text holds U+0000, "},
        {"Latin-1 but not a listing's", Text("caf\u00E9"), "is not a report: \"strings\"[1].text holds U+00E9, "},
        {"the euro sign of 0x80", Text("\u20AC"), "is not a report: \"strings\"[1].text holds U+20AC, "},
        {"beyond the BMP", Text("\U0001F600"), "is not a report: \"strings\"[1].text holds U+1F600, "},
        {"longer than the window", Text(std::string(0x2001, 'x')),
         "is not a report: \"strings\"[1].text is 8193 characters long, longer than the 8192 bytes"},
        {"longer than the window in two-byte characters", Text(std::string(0x2001 * 2, 'x').replace(0, 2, "\u00A9")),
         "is not a report: \"strings\"[1].text is 16385 characters long"},

        {"empty", Text(""), "is not a report: \"strings\"[1].text is empty, and a listed text never is"},
        {"all blanks", Text("  \r\n "), "is not a report: \"strings\"[1].text begins with U+0020, where a listed text "
                                        "begins with a visible character"},
        {"a line break first", Text("\r\nLine two"), "is not a report: \"strings\"[1].text begins with U+000D, "},
        {"a blank last", Text("Line one "), "is not a report: \"strings\"[1].text ends with U+0020, a blank that the "
                                           "listing takes off the end of a text"},
        {"a line break last", Text("Line one\n"), "is not a report: \"strings\"[1].text ends with U+000A, "},

        // Texts that no window holds, or that share bytes.
        {"its zero past 0xFFFFF", Edited([](nlohmann::json& R) { R["strings"][2]["address"] = 0xFFFF8; }),
         "is not a report: \"strings\"[2] at 0xFFFF8 runs past 0xFFFFF: a listed text takes its characters, at least "
         "8 bytes, and a terminating zero"},
        {"a short text without room for its blanks",
         Edited([](nlohmann::json& R) { R["strings"][2] = {{"address", 0xFFFF8}, {"text", "ABC"}}; }),
         "is not a report: \"strings\"[2] at 0xFFFF8 runs past 0xFFFFF"},
        {"as long as the window", Text(std::string(0x2000, 'x')), "is not a report: \"strings\"[1] at 0xFE200 runs past"},
        {"inside the text before it", Edited([](nlohmann::json& R) { R["strings"][1]["address"] = 0xFE10A; }),
         "is not a report: \"strings\"[1] at 0xFE10A overlaps \"strings\"[0], which takes 0xFE100-0xFE116 with its "
         "terminating zero: a listing's texts never share a byte"},
        {"on the zero of the text before it", Edited([](nlohmann::json& R) { R["strings"][1]["address"] = 0xFE116; }),
         "is not a report: \"strings\"[1] at 0xFE116 overlaps \"strings\"[0]"},
        {"a text listed twice", Edited([](nlohmann::json& R) { R["strings"].push_back(R["strings"][0]); }),
         "is not a report: \"strings\"[3] at 0xFE100 overlaps \"strings\"[0]"},
        {"overlapping, listed the other way round", Edited([](nlohmann::json& R) { R["strings"][0]["address"] = 0xFE205; }),
         "is not a report: \"strings\"[0] at 0xFE205 overlaps \"strings\"[1], which takes 0xFE200-0xFE212"},

        // Anything after the report but white space, a zero included: the
        // parser would stop at the zero and never see the rest.
        {"a letter after it", GoodText + "\nx", "is not JSON: line "},
        {"a zero after it", GoodText + "\n\0"s, "is not JSON: line "},
        {"junk after a zero", GoodText + "\0junk {{{"s, "is not JSON: line "},
        {"a zero before it", "\0"s + GoodText, "is not JSON: line 1, column 1: a zero byte, which no JSON text holds"},

        // More than a listing has room for.
        {"911 texts", ReportWithTexts(MaxListedTexts + 1),
         "is not a report: \"strings\" holds more than 910 texts, more than the firmware's top 8 KiB can hold"},
        {"257 members", Edited([](nlohmann::json& R) {
             // These 250 come on top of the report's own members, taking the count past 256.
             for (int Index = 0; Index < 250; ++Index)
                 R["member " + std::to_string(Index)] = Index;
         }),
         "is not a report: it has more than 256 members"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Message = Problem(Case.Content);
        // rfind from position 0 can match only at the very start, so this checks a prefix.
        EXPECT_EQ(Message.rfind(Case.Problem, 0), 0u) << Message;
        // One line of printable characters, whatever the file held: no C0
        // control, no DEL, no C1 control in its UTF-8 form.
        for (std::size_t Index = 0; Index < Message.size(); ++Index) {
            const auto Byte = static_cast<unsigned char>(Message[Index]);
            // A C1 control, U+0080-U+009F, is 0xC2 then 0x80-0x9F in UTF-8. Masking with 0xE0
            // leaves 0x80 only for that range, so \xC2\x9B is caught while \xC2\xA9 passes,
            // because 0xA9 & 0xE0 is 0xA0.
            const bool C1 = Byte == 0xC2 && Index + 1 < Message.size() &&
                            (static_cast<unsigned char>(Message[Index + 1]) & 0xE0) == 0x80;
            // Bytes from 0x80 up pass, apart from the C1 pairs, so printable characters beyond
            // ASCII may appear.
            EXPECT_TRUE(Byte >= 0x20 && Byte != 0x7F && !C1) << Message;
        }
    }
}

std::string ReadSample(const std::string& Name)
{
    // Opened in binary mode and read whole, so the bytes come through unchanged.
    std::ifstream File(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

TMeasuredReport SampleMeasured()
{
    // Builds the measured report from a sample image and its PCR value listing, both read from the
    // samples directory.
    return BuildMeasuredReport("ovmf-secboot-tpm2.bin", ReadSample("ovmf-secboot-tpm2.bin"),
                               ParsePcrValuesText(ReadSample("ovmf-secboot-tpm2.pcrs")));
}

TEST(ReportJson, TheMeasuredPartIsLastAndReadBackAsTheSameBoot)
{
    const TFirmwareReport Segment = ReportOfRegion("image.bin", BaseRegion());
    const TMeasuredReport Measured = SampleMeasured();
    const std::string Plain = ReportJson({Segment, std::nullopt});
    const std::string Json = ReportJson({Segment, Measured});
    // Without a log not a byte differs; with one, "measured" follows "blocks".
    EXPECT_EQ(Plain, GoodReport());
    // Leaving off the plain report's last three bytes, those that close it, means everything
    // before them must match; "measured" can only be appended after.
    ASSERT_EQ(Json.compare(0, Plain.size() - 3, Plain, 0, Plain.size() - 3), 0);
    // ordered_json keeps members in the order written, so back() is the last one.
    const auto Object = nlohmann::ordered_json::parse(Json);
    EXPECT_EQ(Object.back(), Object.at("measured"));
    EXPECT_EQ(Object["measured"]["secure_boot"], true);
    EXPECT_EQ(Object["measured"]["dbx_entries"], 1);
    EXPECT_EQ(Object["measured"]["pcrs"][7]["watched"], true);
    EXPECT_EQ(Object["measured"]["pcrs"][1]["watched"], false);

    // Both parts come back: the segment by its digest, the measured part by its log bytes and TPM
    // values. Comparing the two measured states then finds no change.
    const TSavedReport Saved = ParseSavedReport(Json);
    ASSERT_TRUE(Saved.Segment);
    EXPECT_EQ(Saved.Segment->Digest, Segment.Digest);
    ASSERT_TRUE(Saved.Measured);
    EXPECT_EQ(Saved.Measured->LogBytes(), Measured.LogBytes());
    EXPECT_EQ(Saved.Measured->Tpm.Values, Measured.Tpm.Values);
    EXPECT_FALSE(CompareMeasured(MeasuredStateOf(*Saved.Measured), MeasuredStateOf(Measured)).Changed());
    EXPECT_FALSE(ParseSavedReport(Plain).Measured);

    // A report of the measured part alone, as the watch saves it under lockdown.
    const std::string AloneJson = ReportJson({std::nullopt, Measured}, "/dev/mem", "refused");
    const auto AloneObject = nlohmann::ordered_json::parse(AloneJson);
    ASSERT_EQ(AloneObject.size(), 3u);
    EXPECT_EQ(AloneObject.begin().key(), "source");
    EXPECT_EQ(AloneObject["source"], "/dev/mem");
    EXPECT_EQ(AloneObject["segment_error"], "refused");
    EXPECT_EQ(AloneObject.back(), Object.at("measured"));
    const TSavedReport Alone = ParseSavedReport(AloneJson);
    EXPECT_FALSE(Alone.Segment);
    ASSERT_TRUE(Alone.Measured);
    EXPECT_EQ(Alone.Measured->LogBytes(), Measured.LogBytes());
}

TEST(ReportJson, RefusesEachMeasuredPartThatCannotBeTheBoot)
{
    const TMeasuredReport Measured = SampleMeasured();
    const std::string Json = ReportJson({ReportOfRegion("image.bin", BaseRegion()), Measured});
    const auto Object = nlohmann::ordered_json::parse(Json);
    // The saved log as hex and the first TPM line, a sha1 PCR 0 value as the messages below show.
    // The cases splice these into their edits.
    const std::string Log = Object["measured"]["event_log"];
    const std::string FirstLine = Object["measured"]["tpm_pcrs"][0];
    struct TCase {
        const char* What;
        std::function<void(nlohmann::ordered_json&)> Edit;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"not an object", [](auto& M) { M = 5; }, "\"measured\" is a number, not an object"},
        {"no log", [](auto& M) { M.erase("event_log"); }, "\"measured\" has no \"event_log\""},
        {"log not a string", [](auto& M) { M["event_log"] = nullptr; }, "\"measured\".event_log is null, not a string"},
        {"odd digits", [&](auto& M) { M["event_log"] = Log + "0"; }, "event_log has an odd number of hex digits"},
        {"not hex", [&](auto& M) { M["event_log"] = "zz" + Log.substr(2); }, "event_log holds a character that is not a hex"},
        {"truncated log", [&](auto& M) { M["event_log"] = Log.substr(0, Log.size() / 2); },
         "\"measured\".event_log is not an event log: "},
        {"empty log", [](auto& M) { M["event_log"] = ""; }, "\"measured\".event_log is not an event log: "},
        {"no source", [](auto& M) { M.erase("source"); }, "\"measured\" has no \"source\""},
        {"no TPM values", [](auto& M) { M.erase("tpm_pcrs"); }, "\"measured\" has no \"tpm_pcrs\""},
        {"TPM values not an array", [](auto& M) { M["tpm_pcrs"] = "sha256 0 00"; }, "tpm_pcrs is a string, not an array"},
        {"a bad line", [](auto& M) { M["tpm_pcrs"][3] = "md5 0 00"; }, "tpm_pcrs: line 4 is neither"},
        {"a number for a line", [](auto& M) { M["tpm_pcrs"][0] = 7; }, "tpm_pcrs[0] is not one 'BANK INDEX HEX' line"},
        {"a value longer than its bank's", [&](auto& M) { M["tpm_pcrs"][0] = FirstLine + "00"; },
         "tpm_pcrs: line 1 gives sha1 PCR 0 21 bytes, but a sha1 value has 20"},
        {"a PCR's value twice", [&](auto& M) { M["tpm_pcrs"][5] = FirstLine; },
         "tpm_pcrs: line 6 gives sha1 PCR 0 a second value (line 1 gave the first)"},
        {"two lines in one", [&](auto& M) { M["tpm_pcrs"][0] = FirstLine + "\nsha1 9 00"; },
         "tpm_pcrs[0] is not one 'BANK INDEX HEX' line"},
        {"too many values",
         [&](auto& M) {
             // 1100 lines on top of the existing ones pass the 1024 limit.
             for (int Index = 0; Index < 1100; ++Index)
                 M["tpm_pcrs"].push_back(FirstLine);
         },
         "holds more than 1024 values"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        // Each case edits a fresh copy and only its "measured" member, so the segment stays valid
        // and the refusal comes from the measured part.
        auto Edited = Object;
        Case.Edit(Edited["measured"]);
        const std::string Message = Problem(Edited.dump(2));
        // These messages are matched anywhere in the text, but each must still begin as a report
        // refusal.
        EXPECT_NE(Message.find(Case.Expected), std::string::npos) << Message;
        EXPECT_EQ(Message.rfind("is not a report: ", 0), 0u) << Message;
    }
    // "measured" twice is refused as any member twice is.
    std::string Twice = Json;
    // An empty "measured" goes in ahead of the real one. The refusal must name the duplicate, not
    // the empty part's missing members.
    Twice.insert(Twice.find("\"measured\""), "\"measured\": {},\n  ");
    EXPECT_NE(Problem(Twice).find("has \"measured\" twice"), std::string::npos) << Problem(Twice);
    // A report with neither a segment nor a measured part is none.
    EXPECT_NE(Problem("{\"source\": \"x\"}").find("has no \"fingerprint\""), std::string::npos);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "MeasuredJson.h"
#include "MeasuredText.h"
#include "Hex.h"
#include "PcrValuesText.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace LogBuilder;

namespace {

// Builds the report from the OVMF TPM 2.0 sample log, with the guest's saved PCR values when
// WithValues is set; otherwise an empty TTpmPcrValues gives the report nothing to compare the
// replayed PCRs against.
TMeasuredReport SampleReport(bool WithValues)
{
    return BuildMeasuredReport("ovmf-tpm2.bin", ReadSample("ovmf-tpm2.bin"),
                               WithValues ? ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs")) : TTpmPcrValues{});
}

TEST(MeasuredText, TheReportShowsVerdictsAndFacts)
{
    const std::string Text = FormatMeasuredText(SampleReport(true));
    // A PCR line shows the index, the digest the log's replay gives in hex, and a verdict;
    // "matches" means the saved TPM value agrees with it.
    EXPECT_NE(Text.find("PCRs (sha256):\n  PCR 0  6a2106d15ee55241b5259b5984af8dab149f40842ce7f18c1702ea732861db25  matches\n"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("EV_EFI_PLATFORM_FIRMWARE_BLOB, base 0x820000, length 0xE0000, sha256 96cb4eb9"), std::string::npos);
    EXPECT_NE(Text.find("Secure Boot: off\n"), std::string::npos);
    EXPECT_NE(Text.find("\"dbx\": 0 bytes, 0 entries, sha256 "), std::string::npos);
    // Log and values come from the same guest, so no PCR may be reported as different.
    EXPECT_EQ(Text.find("differs"), std::string::npos);
    // With no saved values each PCR still shows its replayed digest, but its verdict becomes "no
    // TPM values".
    EXPECT_NE(FormatMeasuredText(SampleReport(false)).find("  PCR 7  65caf8dd1e0ea7a6347b635d2b379c93b9a1351edc2afc3ecda700e534eb3068  no TPM values\n"),
              std::string::npos);
}

TEST(MeasuredText, AValueThatDiffersShowsBoth)
{
    TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs"));
    // Overwrites the sha256 PCR 2 value with 32 bytes of 0x01, so it can no longer equal what the
    // log replays to.
    Tpm.Values[{0x000B, 2}] = std::string(32, '\x01');
    const std::string Text = FormatMeasuredText(BuildMeasuredReport("x", ReadSample("ovmf-tpm2.bin"), Tpm));
    // The expression builds "01", the hex of the first 0x01 byte, so this checks that the TPM's
    // value is printed right after "PCR 2".
    EXPECT_NE(Text.find("  PCR 2  " + std::string(64, '0').replace(1, 1, "1").substr(0, 2)), std::string::npos);
    // The line goes on to name the log's own digest, so both values can be read side by side.
    EXPECT_NE(Text.find("differs, the log gives f3eac163fd7f75405529a8d923b80c90cf334eb9bb633ee6ba4c42cd619d0edc\n"),
              std::string::npos)
        << Text;
}

TEST(MeasuredJson, TheReportAsOneObject)
{
    const nlohmann::json Json = nlohmann::json::parse(FormatMeasuredJson(SampleReport(true)));
    EXPECT_EQ(Json["event_log"]["format"], "crypto-agile");
    EXPECT_EQ(Json["event_log"]["events"], 26);
    EXPECT_EQ(Json["tpm"]["banks"], nlohmann::json({"sha1", "sha256", "sha384", "sha512"}));
    // Exactly eight PCR entries are expected, and every one must carry the verdict "matches".
    ASSERT_EQ(Json["pcrs"].size(), 8u);
    for (const auto& Pcr : Json["pcrs"])
        EXPECT_EQ(Pcr["verdict"], "matches");
    EXPECT_EQ(Json["firmware_events"][1]["base"], 0x820000);
    EXPECT_EQ(Json["secure_boot"]["enabled"], false);
    EXPECT_EQ(Json["secure_boot"]["variables"][4]["name"], "dbx");
    EXPECT_EQ(Json["secure_boot"]["variables"][4]["entries"], 0);
    EXPECT_EQ(Json["drivers"][0]["device_path"], "PciRoot(0x0)/Pci(0x3,0x0)/Offset(0x12600,0x3CFFF)");

    // The version text holds an escape sequence and U+0085; Utf16 writes it as UTF-16 for the
    // event.
    const std::string Escape = AgileEvent(0, 8, {{0x000B, std::string(32, 's')}}, Utf16("\x1B[2J\x85"));
    const std::string Written = FormatMeasuredJson(BuildMeasuredReport("x", SpecId({{0x000B, 32}}) + Escape, {}));
    // Parsed back, the JSON keeps the text as it was, with U+0085 as its two-byte UTF-8 form.
    EXPECT_EQ(nlohmann::json::parse(Written)["firmware_events"][0]["version"], "\x1B[2J\xC2\x85");
    // Every byte written must be a newline or printable ASCII, so control and non-ASCII characters
    // have to come out escaped in the JSON text.
    for (char Character : Written)
        EXPECT_TRUE(Character == '\n' || (Character >= 0x20 && Character < 0x7F)) << "a raw byte " << int(Character);
}

TEST(MeasuredText, ATextThatTurnsTheLineIsEscapedInTheTextAndKeptInTheJson)
{
    // "Evil <RLO>AC<LS>" as the firmware's version text, in UTF-16LE.
    const std::string Version = Utf16("Evil ") + std::string("\x2E\x20", 2) + Utf16("AC") + std::string("\x28\x20", 2);
    // A log with one sha256 bank and a single event at PCR 0 that carries the version text.
    const std::string Log = SpecId({{0x000B, 32}}) + AgileEvent(0, 8, {{0x000B, std::string(32, 's')}}, Version);
    const TMeasuredReport Report = BuildMeasuredReport("x", Log, {});
    const std::string Text = FormatMeasuredText(Report);
    EXPECT_NE(Text.find("\"Evil \\u202EAC\\u2028\""), std::string::npos) << Text;
    // Both characters start with these two UTF-8 bytes, so their absence shows neither one is
    // written raw.
    EXPECT_EQ(Text.find("\xE2\x80"), std::string::npos) << "no raw separator or override";
    // The JSON keeps the characters themselves, in UTF-8.
    EXPECT_EQ(nlohmann::json::parse(FormatMeasuredJson(Report))["firmware_events"][0]["version"],
              "Evil \xE2\x80\xAE" "AC\xE2\x80\xA8");
}

}  // namespace

namespace {

// The Secure Boot guest's log shown: the boot chain by PCR with the files'
// paths, grub's commands and the command line; no raw event data; and, with
// the SecureBoot variable's byte flipped, no state but a problem, in both
// views.
TEST(MeasuredText, TheBootChainAndAnUnprovenFact)
{
    const std::string Log = ReadSample("ovmf-secboot-tpm2.bin");
    const std::string Text = FormatMeasuredText(BuildMeasuredReport("x", Log, {}));
    for (const char* Line : {
             "Secure Boot: on\n",
             "  PCR 4:\n    event 14, EV_EFI_ACTION \"Calling EFI Application from Boot Option\"\n"
             "    event 23, boot application \"\\\\EFI\\\\BOOT\\\\BOOTX64.EFI\", sha256 80a66d53",
             "    event 11, \"Boot0001\": \"UEFI Non-Block Boot Device\", \"PciRoot(0x0)/Pci(0x4,0x0)\"\n",
             "    event 40, kernel command line \"/vmlinuz console=ttyS0 quiet panic=-1 rdinit=/init\"\n",
             "  PCR 9:\n    event 34, file \"(hd0)/EFI/debian/grub.cfg\", sha256 ",
             "    event 24, MOK variable \"MokList\", sha256 ",
             "  \"SbatLevel\": 32 bytes, sha256 ",
             "separators: PCR 0, 1, 2, 3, 4, 5, 6, 7\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
    // SbatLevel is shown by its size and digest only, never as quoted text.
    EXPECT_EQ(Text.find("\"SbatLevel\": \""), std::string::npos) << "SbatLevel is no authority";
    EXPECT_EQ(Text.find("problems"), std::string::npos);
    // The hex of the event's raw bytes must not appear anywhere in the text.
    EXPECT_EQ(Text.find("010000001600550045004600"), std::string::npos) << "no raw event data";

    std::string Flipped = Log;
    // Event 4 is the SecureBoot variable's event; its Offset limits the search below to that
    // event's own bytes.
    const TLogEvent SecureBoot = ParseEventLog(Log).Events.at(4);
    // Zeroes the last byte of that event's data, so the data no longer matches any of the event's
    // digests.
    Flipped[Flipped.find(SecureBoot.Data, SecureBoot.Offset) + SecureBoot.Data.size() - 1] = '\0';
    const TMeasuredReport Report = BuildMeasuredReport("x", Flipped, {});
    const std::string Unproven = FormatMeasuredText(Report);
    EXPECT_NE(Unproven.find("Secure Boot: unknown, its variable is not proven (see the problems)\n"), std::string::npos)
        << Unproven;
    // The variable's digest is still the one the event records, but the fact is marked as
    // unproven.
    EXPECT_NE(Unproven.find("\"SecureBoot\": 1 byte, sha256 " + FormatHexBytes(*SecureBoot.DigestOf(0x000B)) + " (unproven)\n"),
              std::string::npos);
    // A single problem names the event and lists every bank whose digest the data fails to match.
    EXPECT_NE(Unproven.find("problems with event data:\n  event 4: \"EV_EFI_VARIABLE_DRIVER_CONFIG: its data is not "
                            "what its sha1, sha256, sha384 and sha512 digests are of, so no fact is read from it\"\n"),
              std::string::npos);
    const nlohmann::json Json = nlohmann::json::parse(FormatMeasuredJson(Report));
    // An unproven state is written as null, not as false.
    EXPECT_TRUE(Json["secure_boot"]["enabled"].is_null());
    EXPECT_EQ(Json["secure_boot"]["variables"][0]["proof"], "unproven");
    ASSERT_EQ(Json["problems"].size(), 1u);
    EXPECT_EQ(Json["problems"][0]["event"], 4);
    // The boot chain is taken from the unmodified log.
    const nlohmann::json Chain = nlohmann::json::parse(FormatMeasuredJson(BuildMeasuredReport("x", Log, {})))["boot_chain"];
    std::vector<std::string> Paths;
    for (const auto& Event : Chain)
        if (Event["kind"] == "boot_application")
            Paths.push_back(Event["file_path"].is_null() ? "" : Event["file_path"].get<std::string>());
    // Four boot application events are expected; the last two carry no file path and are recorded
    // as "".
    EXPECT_EQ(Paths, (std::vector<std::string>{"\\EFI\\BOOT\\BOOTX64.EFI", "\\EFI\\BOOT\\grubx64.efi", "", ""}));
}

}  // namespace

namespace {

// A driver event with neither a device path nor a text is named by its type,
// which the comparison carries and the view words.
TEST(MeasuredText, AnUnnamedDriverIsNamedByItsEventType)
{
    std::string Header = SpecId({{0x000B, 32}});
    // Builds the state from the same one-bank header followed by the given events.
    auto State = [&](const std::string& Events) {
        const TEventLog Log = ParseEventLog(Header + Events);
        return BuildMeasuredState(Log, ReplayEventLog(Log), nullptr);
    };
    // An event-tag event at PCR 2 whose data is only four 0x01 bytes, so it carries neither a
    // device path nor a text.
    const std::string Tag = AgileEvent(2, TcgEvent::EventTag, {{0x000B, std::string(32, '\x05')}}, std::string(4, '\x01'));
    // Comparing an empty log with one that holds the tag event should give exactly one change with
    // exactly one reason.
    const TMeasuredComparison Comparison = CompareMeasured(State(""), State(Tag));
    ASSERT_EQ(Comparison.Changes.size(), 1u);
    ASSERT_EQ(Comparison.Changes[0].Reasons.size(), 1u);
    EXPECT_EQ(MeasuredChangeText(Comparison.Changes[0].Reasons[0]), "a new driver or option ROM appeared: \"EV_EVENT_TAG\"");
}

}  // namespace

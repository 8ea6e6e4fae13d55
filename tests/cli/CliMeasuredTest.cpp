// SPDX-License-Identifier: MIT
// fwreport-cli --measured: its options, a saved log with and without saved
// PCR values, and each failure's status and one-line message. The machine's
// own log is read only where it cannot exist (under Wine, which has no TPM).
#include "EventLog.h"
#include "FakeFirmware.h"
#include "Options.h"
#include "Run.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gives the sample's path under FWREPORT_MEASURED_SAMPLES, through HostFile and PathArgument, in
// the form the command line is given it.
std::string Sample(const std::string& Name)
{
    return PathArgument(HostFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name));
}

TEST(CliMeasured, OptionsGoWithMeasuredOnly)
{
    // One valid run sets each measured field; "--pcr-values=p" shows the NAME=VALUE form is
    // accepted as well.
    const TOptions Options = ParseArguments({"--measured", "--json", "--event-log", "a.bin", "--pcr-values=p"});
    EXPECT_TRUE(Options.Measured);
    EXPECT_EQ(Options.Mode, TMode::Json);
    EXPECT_EQ(Options.EventLogPath, "a.bin");
    EXPECT_EQ(Options.PcrValuesPath, "p");
    // Each case must throw EUsageError whose message contains Reason. Reason may be only the start
    // of the message, as in "--esp is used with".
    const struct {
        std::vector<std::string> Arguments;
        const char* Reason;
    } Cases[] = {
        {{"--event-log", "a.bin"}, "--event-log is used with --measured, --json, --metrics, --compare or --watch only"},
        {{"--pcr-values", "p", "--strings"}, "--pcr-values is used with --measured, --json, --metrics, --compare or"},
        {{"--event-log", "a.bin", "--structures"}, "--event-log is used with --measured, --json,"},
        {{"--pcr-values", "p", "--json", "--image", "rom.bin"}, "--pcr-values with --image needs --event-log"},
        {{"--measured", "--measured"}, "--measured may be given only once"},
        {{"--measured", "--metrics"}, "--measured can be combined with --event-log, --pcr-values, --esp, --json and --output only"},
        {{"--json", "--esp", "esp"}, "--esp is used with --measured only"},
        {{"--esp", "esp"}, "--esp is used with --measured only"},
        {{"--strings", "--esp", "esp"}, "--esp is used with"},
        {{"--measured", "--image", "rom.bin"}, "--measured can be combined with"},
        {{"--measured", "--watch", "state"}, "--measured can be combined with"},
        {{"--measured", "--compare", "r.json"}, "--measured can be combined with"},
        {{"--measured", "--event-log"}, "--event-log needs a FILE name"},
    };
    for (const auto& Case : Cases) {
        try {
            ParseArguments(Case.Arguments);
            // Reached only when parsing accepted the arguments.
            ADD_FAILURE() << Case.Reason << ": accepted";
        } catch (const EUsageError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Reason), std::string::npos) << Error.what();
        }
    }
}

// A report with a guest's log and values, as --json writes it, in Dir.
// The segment both sides of a comparison hold, as an image in Dir.
std::string Image(const TTempDir& Dir)
{
    return PathArgument(Dir.Write("rom.bin", SampleRegion()));
}

// Runs --json on the sample image with the guest's log and PCR values, and saves the output as
// GUEST.json in Dir. It checks with EXPECT, so a failed run still writes a file and the comparison
// that follows reports too.
std::string SaveReport(const TTempDir& Dir, const std::string& Guest)
{
    const TRunResult Report = RunCommandLine({"--json", "--image", Image(Dir), "--event-log",
                                      Sample(Guest + ".bin"), "--pcr-values", Sample(Guest + ".pcrs")});
    EXPECT_EQ(Report.ExitStatus, ExitSuccess) << Report.Errors;
    return PathArgument(Dir.Write(Guest + ".json", Report.Output));
}

// The image is the one SaveReport used, so only the measured part can differ. More goes last, for
// a mode such as --json or --metrics.
TRunResult CompareWith(const TTempDir& Dir, const std::string& Saved, const std::string& Guest,
                       std::vector<std::string> More = {})
{
    std::vector<std::string> Arguments{"--image", Image(Dir), "--compare", Saved, "--event-log",
                                       Sample(Guest + ".bin"), "--pcr-values", Sample(Guest + ".pcrs")};
    Arguments.insert(Arguments.end(), More.begin(), More.end());
    return RunCommandLine(Arguments);
}

// The guests' pairs, through the report's JSON and --compare: another
// firmware build changes PCR 0 by a firmware volume; vars without keys
// change PCR 7 by Secure Boot and each key database. The segment (here a
// file standing in for an image) is the same on both sides.
TEST(CliMeasured, TheComparisonNamesTheWatchedPcrThatChangedAndWhy)
{
    const TTempDir Dir;
    const std::string Plain = SaveReport(Dir, "ovmf-tpm2");
    // The same guest on both sides must print a "measured: unchanged" line of its own.
    const TRunResult Same = CompareWith(Dir, Plain, "ovmf-tpm2");
    EXPECT_EQ(Same.ExitStatus, ExitSuccess) << Same.Errors;
    EXPECT_NE(Same.Output.find("\nmeasured: unchanged\n"), std::string::npos) << Same.Output;

    const TRunResult Build = CompareWith(Dir, Plain, "ovmf-ms-code-tpm2");
    EXPECT_EQ(Build.ExitStatus, ExitChanged) << Build.Errors;
    // The first line answers for the whole report, and names the segment unchanged.
    EXPECT_EQ(Build.Output.rfind("changed: the measured boot; the segment is unchanged: ", 0), 0u) << Build.Output;
    EXPECT_NE(Build.Output.find("\nPCR 0 changed: 6a2106d15ee55241"), std::string::npos) << Build.Output;
    EXPECT_NE(Build.Output.find("\n  the firmware volume at base 0x820000, length 0xE0000 has a new digest: "),
              std::string::npos)
        << Build.Output;
    // The build change reaches PCR 0 only; no PCR 7 line may appear.
    EXPECT_EQ(Build.Output.find("PCR 7 changed"), std::string::npos) << Build.Output;

    const TRunResult Json = CompareWith(Dir, Plain, "ovmf-ms-code-tpm2", {"--json"});
    EXPECT_EQ(Json.ExitStatus, ExitChanged);
    const auto Parsed = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Parsed["changed"], true);
    // The segment's SHA-1 is equal on both sides, so the change comes from the measured part
    // alone.
    EXPECT_EQ(Parsed["old"]["sha1"], Parsed["new"]["sha1"]) << "the segment is the same";
    EXPECT_EQ(Parsed["measured"]["changed"], true);
    EXPECT_EQ(Parsed["measured"]["bank"], "sha256");
    ASSERT_FALSE(Parsed["measured"]["pcrs"].empty());
    // The first listed PCR is 0, and its first reason names the firmware volume.
    EXPECT_EQ(Parsed["measured"]["pcrs"][0]["pcr"], 0);
    EXPECT_EQ(Parsed["measured"]["pcrs"][0]["reasons"][0].get<std::string>().rfind(
                  "the firmware volume at base 0x820000, length 0xE0000 has a new digest: ", 0),
              0u);

    const std::string Keys = SaveReport(Dir, "ovmf-secboot-tpm2");
    const TRunResult Vars = CompareWith(Dir, Keys, "ovmf-secboot-plain-vars-tpm2");
    EXPECT_EQ(Vars.ExitStatus, ExitChanged) << Vars.Errors;
    // Reasons are searched from the PCR 7 heading onward, so each must appear after it.
    const std::size_t Pcr7 = Vars.Output.find("\nPCR 7 changed: ");
    ASSERT_NE(Pcr7, std::string::npos) << Vars.Output;
    // Each change on one line, once, in words that count right.
    for (const char* Reason : {"\n  Secure Boot went from on to off\n", "\n  \"db\" lost 2 entries (2 before, 0 now)\n",
                               "\n  \"dbx\" lost 1 entry (1 before, 0 now)\n", "\n  \"PK\" lost 1 entry (1 before, 0 now)\n",
                               "\n  \"KEK\" lost 2 entries (2 before, 0 now)\n"})
        EXPECT_NE(Vars.Output.find(Reason, Pcr7), std::string::npos) << Reason << " in " << Vars.Output;
    // None of these may appear: they would show a wrong plural or a "PK" reason without its
    // counts.
    for (const char* Twice : {"entries to", "\"PK\" lost 1 entry\n", "1 entries", " 1 entries"})
        EXPECT_EQ(Vars.Output.find(Twice), std::string::npos) << Twice << " in " << Vars.Output;

    const TRunResult Metrics = CompareWith(Dir, Keys, "ovmf-secboot-plain-vars-tpm2", {"--metrics"});
    EXPECT_EQ(Metrics.ExitStatus, ExitChanged);
    // The leading and trailing newlines make each match a whole metric line: the measured part
    // changed, Secure Boot is off today, and the segment has not changed.
    for (const char* Line : {"\nfwreport_measured_changed 1\n", "\nfwreport_secure_boot_enabled 0\n",
                             "\nfwreport_firmware_changed 0\n", "\nfwreport_measured_read_success 1\n"})
        EXPECT_NE(Metrics.Output.find(Line), std::string::npos) << Line << " in " << Metrics.Output;
}

// A report from before the measured part, or one made without a log, is
// compared by its segment alone.
TEST(CliMeasured, AReportWithoutAMeasuredPartIsComparedByItsSegment)
{
    const TTempDir Dir;
    const TRunResult Report = RunCommandLine({"--json", "--image", Image(Dir)});
    ASSERT_EQ(Report.ExitStatus, ExitSuccess);
    // Without a log, the report has no "measured" key.
    EXPECT_EQ(Report.Output.find("\"measured\""), std::string::npos);
    const std::string Saved = PathArgument(Dir.Write("old.json", Report.Output));
    const TRunResult Compared = CompareWith(Dir, Saved, "ovmf-ms-code-tpm2");
    EXPECT_EQ(Compared.ExitStatus, ExitSuccess) << Compared.Errors;
    // A saved report without a measured part is compared by its segment. No PCR line is printed,
    // only the note.
    EXPECT_EQ(Compared.Output.find("PCR"), std::string::npos) << Compared.Output;
    EXPECT_NE(Compared.Output.find("\nmeasured: not compared, the saved report has no measured part\n"),
              std::string::npos)
        << Compared.Output;
    // And the other way: a saved measured part, today's image without a log.
    const std::string Measured = SaveReport(Dir, "ovmf-tpm2");
    // No --event-log here, so today's reading has no log to set against the saved measured part.
    const TRunResult Imaged = RunCommandLine({"--image", Image(Dir), "--compare", Measured});
    EXPECT_EQ(Imaged.ExitStatus, ExitSuccess) << Imaged.Errors;
    EXPECT_NE(Imaged.Output.find("\nmeasured: not compared, today's reading has no event log"), std::string::npos)
        << Imaged.Output;
}

// The PCR values file of Guest, each line through Edit (an empty result
// drops the line), then More.
std::string EditedValues(const TTempDir& Dir, const std::string& Guest, const std::string& Name,
                         const std::function<std::string(const std::string&)>& Edit, const std::string& More = {})
{
    // Reads the sample .pcrs file itself, not through Sample. Each kept line gets a "\n", and More
    // is appended as it is.
    std::istringstream Lines(ReadFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Guest + ".pcrs"));
    std::string Edited, Line;
    while (std::getline(Lines, Line)) {
        const std::string Kept = Edit(Line);
        if (!Kept.empty())
            Edited += Kept + "\n";
    }
    return PathArgument(Dir.Write(Guest + "-" + Name + ".pcrs", Edited + More));
}

// Line with its value's first hex digit changed, where it is BANK PCR's.
std::function<std::string(const std::string&)> Changed(const std::string& Bank, int Pcr)
{
    // The prefix ends with a space, so PCR 1 does not match a "sha1 10 " line.
    return [Prefix = Bank + " " + std::to_string(Pcr) + " "](const std::string& Line) {
        if (Line.rfind(Prefix, 0) != 0)
            return Line;
        std::string Edited = Line;
        // The character right after the prefix is the value's first hex digit. '0' becomes '1' and
        // anything else becomes '0', so the value always differs: "sha256 7 ab..." becomes "sha256
        // 7 0b...".
        char& Digit = Edited[Prefix.size()];
        Digit = Digit == '0' ? '1' : '0';
        return Edited;
    };
}

// Every guest's real log judged by its TPM's values changed in one bank at
// a time, and with a bank missing on either side: a PCR that differs in any
// bank is named with its bank and ends --measured with status 4; a bank one
// side alone has is named, and differs only where the TPM extended it.
TEST(CliMeasured, EveryBankIsJudged)
{
    const TTempDir Dir;
    const auto Same = [](const std::string& Line) { return Line; };
    // Eight sm3_256 lines, PCRs 0 to 7, each with 64 zeros; the lambda is called at once.
    const std::string Sm3Reset = [] {
        std::string Lines;
        for (int Pcr = 0; Pcr < 8; ++Pcr)
            Lines += "sm3_256 " + std::to_string(Pcr) + " " + std::string(64, '0') + "\n";
        return Lines;
    }();
    std::string Sm3Extended = Sm3Reset;
    // Position 10 is the first digit of PCR 0's value. Making it '9' leaves that bank no longer at
    // its reset value, hence "9000" in the expected line.
    Sm3Extended[std::string("sm3_256 0 ").size()] = '9';
    for (const char* Guest : {"seabios-tpm2", "ovmf-tpm2", "ovmf-secboot-tpm2", "seabios-tpm12"}) {
        // The TPM 1.2 guest's text uses the per-PCR form "  PCR 0  ...", and a sha256 edit leaves
        // its status at ExitSuccess.
        const bool Tpm12 = std::string(Guest) == "seabios-tpm12";
        const struct {
            std::string Name;
            std::string Values;
            int Status;
            std::vector<std::string> Lines;  // each in the text
        } Cases[] = {
            {"as given", EditedValues(Dir, Guest, "same", Same), ExitSuccess, {}},
            {"sha1 PCR 0", EditedValues(Dir, Guest, "sha1", Changed("sha1", 0)), ExitReplayDiffers,
             {Tpm12 ? "  PCR 0  " : "    differs in sha1: the TPM has "}},
            {"sha256 PCR 7", EditedValues(Dir, Guest, "sha256", Changed("sha256", 7)),
             Tpm12 ? ExitSuccess : ExitReplayDiffers, {Tpm12 ? "" : "  differs, the log gives "}},
            {"the TPM without sha1",
             EditedValues(Dir, Guest, "nosha1", [](const std::string& Line) { return Line.rfind("sha1 ", 0) == 0 ? "" : Line; },
                          Tpm12 ? "sha256 0 " + std::string(64, '0') + "\n" : ""),
             Tpm12 ? ExitSuccess : ExitSuccess,
             {"banks only the log has (the TPM gives no values): sha1\n"}},
            {"the TPM's sha1 bank left at its reset value, which the log extends",
             EditedValues(Dir, Guest, "sha1reset",
                          [](const std::string& Line) {
                              // Keeps "sha1 N " up to the last space and puts 40 zeros, an
                              // all-zero SHA-1 in hex, in place of the value.
                              return Line.rfind("sha1 ", 0) == 0 ? Line.substr(0, Line.rfind(' ') + 1) + std::string(40, '0')
                                                                 : Line;
                          }),
             ExitReplayDiffers, {Tpm12 ? "  PCR 0  0000000000000000000000000000000000000000  differs, the log gives "
                                       : "    differs in sha1: the TPM has 0000000000000000000000000000000000000000, "}},
            {"a TPM bank the log lacks, at its reset value", EditedValues(Dir, Guest, "sm3", Same, Sm3Reset),
             ExitSuccess, {"banks only the TPM gives (the log does not list them): sm3_256\n"}},
            {"a TPM bank the log lacks, extended", EditedValues(Dir, Guest, "sm3x", Same, Sm3Extended),
             ExitReplayDiffers, {"differs in sm3_256: the TPM has 9000"}},
        };
        // Each case runs as text and as JSON, and both must end with the same status.
        for (const auto& Case : Cases) {
            SCOPED_TRACE(std::string(Guest) + ": " + Case.Name);
            const TRunResult Text =
                RunCommandLine({"--measured", "--event-log", Sample(std::string(Guest) + ".bin"), "--pcr-values", Case.Values});
            EXPECT_EQ(Text.ExitStatus, Case.Status) << Text.Errors << Text.Output;
            for (const std::string& Line : Case.Lines)
                EXPECT_NE(Text.Output.find(Line), std::string::npos) << Line << " in " << Text.Output;
            const TRunResult Json = RunCommandLine({"--measured", "--json", "--event-log", Sample(std::string(Guest) + ".bin"),
                                            "--pcr-values", Case.Values});
            EXPECT_EQ(Json.ExitStatus, Case.Status);
            const auto Parsed = nlohmann::json::parse(Json.Output);
            // Counts the problems that carry a "bank" key, adding each bool as 0 or 1. Some must
            // exist exactly when the status is ExitReplayDiffers.
            std::size_t Differs = 0;
            for (const auto& Problem : Parsed["problems"])
                Differs += Problem.contains("bank");
            EXPECT_EQ(Differs != 0, Case.Status == ExitReplayDiffers) << Parsed["problems"].dump();
        }
    }
}

// PCR 4, 8 and 9 watched: a kernel with another digest and another command
// line, in the Secure Boot guest's real log, are named by path and text.
TEST(CliMeasured, TheWatchedBootChainNamesWhatChanged)
{
    const TTempDir Dir;
    // Bytes is edited in place, and Log's event offsets still point into it because every edit
    // keeps lengths: bit flips, and replacements of equal length.
    std::string Bytes = ReadFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/ovmf-secboot-tpm2.bin");
    const TEventLog Log = ParseEventLog(Bytes);
    // Flips each digest of the event in the file; Text, where given, is
    // replaced by Other of the same length.
    auto Edit = [&](const TLogEvent& Event, const std::string& Text = {}, const std::string& Other = {}) {
        for (const TEventDigest& Digest : Event.Digests)
            Bytes[Bytes.find(Digest.Digest, Event.Offset)] ^= 1;
        if (!Text.empty())
            Bytes.replace(Bytes.find(Text, Event.Offset), Other.size(), Other);
    };
    // Points into Log.Events. When several PCR 4 boot-application events match, the last one is
    // the one edited.
    const TLogEvent* Kernel = nullptr;
    for (const TLogEvent& Event : Log.Events) {
        if (Event.Pcr == 4 && Event.Type == TcgEvent::EfiBootServicesApplication)
            Kernel = &Event;
        if (Event.Pcr == 8 && Event.Data.rfind("kernel_cmdline: ", 0) == 0)
            Edit(Event, "quiet", "debug");
    }
    ASSERT_NE(Kernel, nullptr);
    Edit(*Kernel);
    const std::string Other = PathArgument(Dir.Write("other.bin", Bytes));
    // The saved report comes from the unedited sample log, with no PCR values given.
    const std::string Saved = [&] {
        const TRunResult Report =
            RunCommandLine({"--json", "--image", Image(Dir), "--event-log", Sample("ovmf-secboot-tpm2.bin")});
        return PathArgument(Dir.Write("saved.json", Report.Output));
    }();
    const std::vector<std::string> Compare = {"--image", Image(Dir), "--compare", Saved, "--event-log", Other};
    // By default PCR 4 and 8 are not watched.
    EXPECT_EQ(RunCommandLine(Compare).ExitStatus, ExitSuccess);
    std::vector<std::string> Watching = Compare;
    // PCR 9 is watched but not edited, so it must not be named.
    Watching.insert(Watching.end(), {"--watch-pcrs", "0,2,4,7,8,9"});
    const TRunResult Result = RunCommandLine(Watching);
    EXPECT_EQ(Result.ExitStatus, ExitChanged) << Result.Errors;
    for (const char* Line : {"\nPCR 4 changed: ", "\n  the boot application \"/vmlinuz\" has a new digest: ",
                             "\nPCR 8 changed: ",
                             "\n  the kernel command line \"/vmlinuz console=ttyS0 debug panic=-1 rdinit=/init\" appeared\n",
                             "\n  the kernel command line \"/vmlinuz console=ttyS0 quiet panic=-1 rdinit=/init\" is gone\n"})
        EXPECT_NE(Result.Output.find(Line), std::string::npos) << Line << " in " << Result.Output;
    EXPECT_EQ(Result.Output.find("PCR 9 changed"), std::string::npos) << Result.Output;
}

// The SecureBoot variable's data byte flipped in the Secure Boot guest's
// real log, its digests untouched: the log no longer holds up, which
// --measured's status and the metrics say, and the state is not read from it.
TEST(CliMeasured, DataThatDoesNotHashToItsDigestIsAFaultOfTheLog)
{
    const TTempDir Dir;
    const std::string Real = Sample("ovmf-secboot-tpm2.bin");
    std::string Bytes = ReadFile(Real);
    // The name in UTF-16LE, each character followed by a zero byte. The length of 20 is given
    // explicitly because the literal holds NULs.
    const std::string SecureBootName("S\0e\0c\0u\0r\0e\0B\0o\0o\0t\0", 20);
    bool Flipped = false;
    for (const TLogEvent& Event : ParseEventLog(Bytes).Events)
        if (Event.Type == TcgEvent::EfiVariableDriverConfig && Event.Data.find(SecureBootName) != std::string::npos) {
            // Flips the last byte of the event's data, found from its offset. The digests are left
            // untouched, so the data no longer hashes to them.
            Bytes[Bytes.find(Event.Data, Event.Offset) + Event.Data.size() - 1] ^= 1;
            Flipped = true;
        }
    ASSERT_TRUE(Flipped);
    const std::string Edited = PathArgument(Dir.Write("edited.bin", Bytes));
    const std::string Values = PathArgument(std::string(FWREPORT_MEASURED_SAMPLES) + "/ovmf-secboot-tpm2.pcrs");
    const struct {
        std::string Log;
        int Status;
        const char* Unproven;
    } Cases[] = {{Real, ExitSuccess, "fwreport_measured_data_unproven 0\n"},
                 {Edited, ExitReplayDiffers, "fwreport_measured_data_unproven 1\n"}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Log);
        const TRunResult Text = RunCommandLine({"--measured", "--event-log", Case.Log, "--pcr-values", Values});
        EXPECT_EQ(Text.ExitStatus, Case.Status) << Text.Errors << Text.Output;
        // "Secure Boot: on" is printed only when the log's data holds up.
        EXPECT_EQ(Text.Output.find("Secure Boot: on") != std::string::npos, Case.Status == ExitSuccess) << Text.Output;
        const TRunResult Metrics =
            RunCommandLine({"--metrics", "--image", Image(Dir), "--event-log", Case.Log, "--pcr-values", Values});
        // --metrics still exits successfully with unproven data, and reports the fault in the
        // metric instead.
        EXPECT_EQ(Metrics.ExitStatus, ExitSuccess) << Metrics.Errors;
        EXPECT_NE(Metrics.Output.find(Case.Unproven), std::string::npos) << Metrics.Output;
        EXPECT_EQ(Metrics.Output.find("fwreport_secure_boot_enabled 1") != std::string::npos, Case.Status == ExitSuccess)
            << Metrics.Output;
    }
}

// A crypto-agile log with each bank's algorithm made one that fwreport
// does not know (0x7000 added), its digests as they were.
std::string WithUnknownBanks(std::string Bytes)
{
    // Renaming changes no lengths, so the offsets parsed here stay valid in Bytes. Each algorithm
    // ID is read and written as a little-endian 16-bit value.
    const TEventLog Log = ParseEventLog(Bytes);
    auto Rename = [&](std::size_t At) {
        const auto Algorithm = static_cast<std::uint16_t>(static_cast<std::uint8_t>(Bytes[At]) |
                                                          static_cast<std::uint8_t>(Bytes[At + 1]) << 8);
        // 16-bit addition: 0x0004 becomes 0x7004, which the test below checks on the first bank.
        const std::uint16_t Renamed = Algorithm + 0x7000;
        Bytes[At] = static_cast<char>(Renamed & 0xFF);
        Bytes[At + 1] = static_cast<char>(Renamed >> 8);
    };
    // The header event: PCR, type, a SHA-1 digest, its size, then the
    // header's data (signature, platform class, version, UINTN size, bank
    // count), whose bank list follows 16 + 4 + 4 + 4 bytes.
    const std::size_t Banks = 32 + 28;
    for (std::size_t Bank = 0; Bank < Log.Algorithms.size(); ++Bank)
        Rename(Banks + 4 * Bank);
    // Index 0 is the header event already handled, so renaming starts at index 1.
    for (std::size_t Index = 1; Index < Log.Events.size(); ++Index) {
        // 12 bytes (PCR, type and digest count) come before the first digest's algorithm ID.
        std::size_t At = Log.Events[Index].Offset + 12;
        for (const TEventDigest& Digest : Log.Events[Index].Digests) {
            Rename(At);
            // The next ID follows this digest: 2 ID bytes, then the digest itself.
            At += 2 + Digest.Digest.size();
        }
    }
    return Bytes;
}

// Logs whose banks fwreport cannot replay: two that differ in one event's
// digests are a change, never "unchanged"; the same log twice is unchanged;
// the same log on a TPM whose PCR 0 changed is a change by the TPM's value.
TEST(CliMeasured, LogsThatCannotBeReplayedAreComparedByTheTpmAndTheirDigests)
{
    const TTempDir Dir;
    const std::string Original = WithUnknownBanks(ReadFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/seabios-tpm2.bin"));
    // Confirms the rename took effect.
    ASSERT_EQ(ParseEventLog(Original).Algorithms.at(0).Algorithm, 0x7004);
    std::string Bytes = Original;
    const TEventLog Log = ParseEventLog(Bytes);
    const TLogEvent* Pcr0 = nullptr;
    for (const TLogEvent& Event : Log.Events)
        if (!Pcr0 && Event.Pcr == 0 && Event.Type != TcgEvent::NoAction)
            Pcr0 = &Event;
    ASSERT_NE(Pcr0, nullptr);
    // Flips the first byte of that event's second digest; at(1) throws if the event has only one.
    Bytes[Bytes.find(Pcr0->Digests.at(1).Digest, Pcr0->Offset)] ^= 1;
    const std::string Same = PathArgument(Dir.Write("same.bin", Original));
    const std::string Other = PathArgument(Dir.Write("other.bin", Bytes));
    // Every call writes "saved.json", so the second call overwrites the first. Saved is used by
    // both comparisons before WithTpm is made.
    auto Save = [&](const std::vector<std::string>& More) {
        std::vector<std::string> Arguments = {"--json", "--image", Image(Dir), "--event-log", Same};
        Arguments.insert(Arguments.end(), More.begin(), More.end());
        const TRunResult Report = RunCommandLine(Arguments);
        EXPECT_EQ(Report.ExitStatus, ExitSuccess) << Report.Errors;
        return PathArgument(Dir.Write("saved.json", Report.Output));
    };
    const std::string Saved = Save({});
    // Each comparison with these logs must carry this note.
    const std::string Note = "measured: an event log cannot be replayed here";

    const TRunResult Changed = RunCommandLine({"--image", Image(Dir), "--compare", Saved, "--event-log", Other});
    EXPECT_EQ(Changed.ExitStatus, ExitChanged) << Changed.Output;
    EXPECT_NE(Changed.Output.find("\nPCR 0 changed: not replayed, and its events' digests differ\n"),
              std::string::npos)
        << Changed.Output;
    EXPECT_NE(Changed.Output.find(Note), std::string::npos) << Changed.Output;

    const TRunResult Unchanged = RunCommandLine({"--image", Image(Dir), "--compare", Saved, "--event-log", Same});
    EXPECT_EQ(Unchanged.ExitStatus, ExitSuccess) << Unchanged.Output;
    EXPECT_NE(Unchanged.Output.find("\nmeasured: unchanged\n"), std::string::npos) << Unchanged.Output;

    // The two values files differ only in PCR 0's sha256 value, all 'a' against all 'b', so the
    // TPM's value alone makes the change.
    const std::string Values = PathArgument(Dir.Write("values.pcrs", "sha256 0 " + std::string(64, 'a') + "\n"));
    const std::string Moved = PathArgument(Dir.Write("moved.pcrs", "sha256 0 " + std::string(64, 'b') + "\n"));
    const std::string WithTpm = Save({"--pcr-values", Values});
    const TRunResult ByTpm =
        RunCommandLine({"--image", Image(Dir), "--compare", WithTpm, "--event-log", Same, "--pcr-values", Moved});
    EXPECT_EQ(ByTpm.ExitStatus, ExitChanged) << ByTpm.Output;
    EXPECT_NE(ByTpm.Output.find("\nPCR 0 changed: " + std::string(64, 'a') + " -> " + std::string(64, 'b') + "\n"),
              std::string::npos)
        << ByTpm.Output;
}

// Every mode gives one answer about the same change: the text's first
// line, the JSON's "changed", the metrics and the exit status agree, the
// report having changed where either part did.
TEST(CliMeasured, EveryModeOfTheComparisonGivesTheSameAnswer)
{
    const TTempDir Dir;
    // 64 KiB of 0x5A, a segment unlike the sample image.
    const std::string Other = PathArgument(Dir.Write("other.bin", std::string(0x10000, '\x5A')));
    const struct {
        std::string Saved, Today;
        bool SegmentChanged, MeasuredChanged;
    } Cases[] = {
        {"ovmf-tpm2", "ovmf-tpm2", false, false},
        {"ovmf-tpm2", "ovmf-ms-code-tpm2", false, true},
        {"ovmf-secboot-tpm2", "ovmf-secboot-plain-vars-tpm2", false, true},
        {"ovmf-tpm2", "ovmf-tpm2", true, false},
        {"ovmf-tpm2", "ovmf-ms-code-tpm2", true, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Saved + " -> " + Case.Today + (Case.SegmentChanged ? ", another segment" : ""));
        // Writes GUEST.json for this case; cases that share a saved guest rewrite the same file.
        const std::string Saved = SaveReport(Dir, Case.Saved);
        auto Compare = [&](std::vector<std::string> Mode) {
            std::vector<std::string> Arguments{"--image", Case.SegmentChanged ? Other : Image(Dir), "--compare",
                                               Saved, "--event-log", Sample(Case.Today + ".bin"), "--pcr-values",
                                               Sample(Case.Today + ".pcrs")};
            Arguments.insert(Arguments.end(), Mode.begin(), Mode.end());
            return RunCommandLine(Arguments);
        };
        const bool Changed = Case.SegmentChanged || Case.MeasuredChanged;
        const int Status = Changed ? ExitChanged : ExitSuccess;

        const TRunResult Text = Compare({});
        EXPECT_EQ(Text.ExitStatus, Status) << Text.Errors;
        // The text up to the first newline, or the whole output when there is none.
        const std::string FirstLine = Text.Output.substr(0, Text.Output.find('\n'));
        EXPECT_EQ(FirstLine.rfind("unchanged: ", 0) == 0, !Changed) << FirstLine;
        if (Case.MeasuredChanged && !Case.SegmentChanged) {
            EXPECT_EQ(FirstLine.rfind("changed: the measured boot; the segment is unchanged: ", 0), 0u) << FirstLine;
        }
        if (Case.SegmentChanged) {
            // When the segment changed, the first line starts with the old fingerprint, even if
            // the measured part changed too.
            EXPECT_EQ(FirstLine.rfind("old fingerprint: ", 0), 0u) << FirstLine;
        }

        const TRunResult Json = Compare({"--json"});
        EXPECT_EQ(Json.ExitStatus, Status);
        const auto Parsed = nlohmann::json::parse(Json.Output);
        EXPECT_EQ(Parsed["changed"], Changed);
        EXPECT_EQ(Parsed["measured"]["changed"], Case.MeasuredChanged);
        // The sha1 values differ exactly when another image was used.
        EXPECT_EQ(Parsed["old"]["sha1"] != Parsed["new"]["sha1"], Case.SegmentChanged);

        const TRunResult Metrics = Compare({"--metrics"});
        EXPECT_EQ(Metrics.ExitStatus, Status);
        // The leading newline makes the search match the start of a line, not the end of another
        // metric's name.
        EXPECT_NE(Metrics.Output.find(std::string("\nfwreport_firmware_changed ") + (Case.SegmentChanged ? "1" : "0")),
                  std::string::npos);
        EXPECT_NE(Metrics.Output.find(std::string("\nfwreport_measured_changed ") + (Case.MeasuredChanged ? "1" : "0")),
                  std::string::npos);
    }
}

// Where the segment is refused but a log can be read (kernel lockdown),
// --json and --compare work on the measured part and say once what could
// not be read; where neither can be, the run fails as it always did.
TEST(CliMeasured, WhereTheSegmentIsRefusedTheReportIsTheMeasuredPart)
{
    // This test is not in a fixture, so it sets the fake up itself and resets it at the end for
    // the tests that follow.
    FakeFirmware.Reset();
    FakeFirmware.Region = SampleRegion();
    FakeFirmware.Failure = "Cannot open /dev/mem: Operation not permitted";
    const TTempDir Dir;
    // The part shared by the report's message and the comparison's message; each then ends in its
    // own words.
    const std::string Refused = "fwreport-cli: the legacy segment of the firmware cannot be read from " +
                                std::string(FakeFirmwareSource) + " (Cannot open /dev/mem: Operation not permitted); ";

    const TRunResult Report = RunCommandLine({"--json", "--event-log", Sample("ovmf-tpm2.bin"), "--pcr-values",
                                              Sample("ovmf-tpm2.pcrs")});
    EXPECT_EQ(Report.ExitStatus, ExitSuccess);
    EXPECT_EQ(Report.Errors, Refused + "the report holds the measured boot from " + Sample("ovmf-tpm2.bin") +
                                 " alone\n");
    const auto Parsed = nlohmann::json::parse(Report.Output);
    EXPECT_EQ(Parsed["segment_error"], "Cannot open /dev/mem: Operation not permitted");
    EXPECT_TRUE(Parsed["measured"].is_object());
    // Without the segment there is no fingerprint, and "segment_error" holds the read's message
    // instead.
    EXPECT_FALSE(Parsed.contains("fingerprint"));
    const std::string Saved = PathArgument(Dir.Write("locked.json", Report.Output));

    const struct {
        std::string Guest;
        std::vector<std::string> Mode;
        int Status;
        std::string FirstLine;
    } Cases[] = {
        {"ovmf-tpm2", {}, ExitSuccess, "unchanged: the measured boot"},
        {"ovmf-ms-code-tpm2", {}, ExitChanged, "changed: the measured boot"},
        {"ovmf-tpm2", {"--json"}, ExitSuccess, "{"},
        {"ovmf-ms-code-tpm2", {"--json"}, ExitChanged, "{"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Guest + (Case.Mode.empty() ? "" : " " + Case.Mode[0]));
        // No --image, so the segment comes from the fake, whose read is refused.
        std::vector<std::string> Arguments{"--compare", Saved, "--event-log", Sample(Case.Guest + ".bin"),
                                           "--pcr-values", Sample(Case.Guest + ".pcrs")};
        Arguments.insert(Arguments.end(), Case.Mode.begin(), Case.Mode.end());
        const TRunResult Compared = RunCommandLine(Arguments);
        EXPECT_EQ(Compared.ExitStatus, Case.Status);
        EXPECT_EQ(Compared.Errors, Refused + "the comparison compares the measured boot from " +
                                       Sample(Case.Guest + ".bin") + " alone\n");
        EXPECT_EQ(Compared.Output.substr(0, Compared.Output.find('\n')), Case.FirstLine) << Compared.Output;
        if (!Case.Mode.empty()) {
            const auto Json = nlohmann::json::parse(Compared.Output);
            EXPECT_EQ(Json["changed"], Case.Status == ExitChanged);
            // The saved report holds no segment, so "old" is null.
            EXPECT_TRUE(Json["old"].is_null());
            EXPECT_EQ(Json["measured"]["changed"], Case.Status == ExitChanged);
        }
    }

    // Neither: the segment's failure alone, as without a log.
    const TRunResult Neither = RunCommandLine({"--json", "--image", PathArgument(Dir.PathOf("missing.bin"))});
    EXPECT_EQ(Neither.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Neither.Output, "");
    EXPECT_EQ(Neither.Errors.rfind("fwreport-cli: the image file '", 0), 0u) << Neither.Errors;
    // Exactly one newline, at the end.
    EXPECT_EQ(Neither.Errors.find('\n'), Neither.Errors.size() - 1);
    // The plain views need the segment: they fail as ever, log or not.
    const TRunResult Listing = RunCommandLine({"--strings"});
    EXPECT_EQ(Listing.ExitStatus, ExitReadFailure);
    // The listing modes print the read's message as it is, with no mention of a log.
    EXPECT_EQ(Listing.Errors, "fwreport-cli: Cannot open /dev/mem: Operation not permitted\n");
    FakeFirmware.Reset();
}

TEST(CliMeasured, ASavedLogWithSavedValues)
{
    const TRunResult Judged = RunCommandLine({"--measured", "--event-log", Sample("seabios-tpm2.bin"), "--pcr-values",
                                      Sample("seabios-tpm2.pcrs")});
    EXPECT_EQ(Judged.ExitStatus, ExitSuccess) << Judged.Errors;
    // The text gives the log's form and its event count, 16 here.
    EXPECT_NE(Judged.Output.find("TPM 2.0 crypto-agile, 16 events\n"), std::string::npos) << Judged.Output;
    EXPECT_NE(Judged.Output.find("PCR 0  e21b703ee69c77476bccb43ec0336a9a1b2914b378944f7b00a10214ca8fea93  matches\n"),
              std::string::npos)
        << Judged.Output;

    // Without --pcr-values, each PCR line ends in "no TPM values" and the run still succeeds.
    const TRunResult Alone = RunCommandLine({"--measured", "--event-log", Sample("seabios-tpm12.bin")});
    EXPECT_EQ(Alone.ExitStatus, ExitSuccess);
    EXPECT_NE(Alone.Output.find("TPM: no TPM values\n"), std::string::npos) << Alone.Output;
    EXPECT_NE(Alone.Output.find("  PCR 0  3a3f780f11a4b49969fcaa80cd6e3957c33b2275  no TPM values\n"), std::string::npos);
}

// An ESP folder as the Secure Boot guest's disk held it: shim as
// \EFI\BOOT\BOOTX64.EFI and grub beside it, in Dir.
std::string Esp(const TTempDir& Dir, const std::string& Shim, const std::string& Grub)
{
    // Creates esp/EFI/BOOT in Dir, writes the two files there, and returns the esp folder's path.
    std::filesystem::create_directories(Dir.PathOf("esp/EFI/BOOT"));
    Dir.Write("esp/EFI/BOOT/BOOTX64.EFI", Shim);
    Dir.Write("esp/EFI/BOOT/grubx64.efi", Grub);
    return PathArgument(Dir.PathOf("esp"));
}

// Only the lines of the boot applications in PCR 4, each ending at its digest's
// on-disk words.
std::vector<std::string> ApplicationLines(const std::string& Output)
{
    std::vector<std::string> Lines;
    std::istringstream Stream(Output);
    for (std::string Line; std::getline(Stream, Line);)
        if (Line.find(", boot application ") != std::string::npos)
            Lines.push_back(Line.substr(Line.find(", sha256 ") + 9 + 64));
    return Lines;
}

TEST(CliMeasured, BootApplicationsAreCheckedOnlyOnTheEspGiven)
{
    const TTempDir Dir;
    // The first file is too short to hold the PE header's offset, and the second has no "MZ" at
    // all. "\x7F" "ELF" is split because a hex escape would otherwise take in the hex digits that
    // follow.
    const std::string Folder = Esp(Dir, "MZ but nothing more", "\x7F" "ELF");
    const std::string Log = Sample("ovmf-secboot-tpm2.bin");

    // A saved log is another boot's: no ESP is looked at unless one is named.
    const TRunResult Untold = RunCommandLine({"--measured", "--event-log", Log});
    EXPECT_EQ(Untold.ExitStatus, ExitSuccess) << Untold.Errors;
    EXPECT_EQ(Untold.Output.find("on disk"), std::string::npos);
    EXPECT_EQ(Untold.Output.find("ESP"), std::string::npos);
    const TRunResult UntoldJson = RunCommandLine({"--measured", "--json", "--event-log", Log});
    EXPECT_EQ(UntoldJson.Output.find("on_disk"), std::string::npos);
    EXPECT_FALSE(nlohmann::json::parse(UntoldJson.Output).contains("esp"));

    const TRunResult Checked = RunCommandLine({"--measured", "--event-log", Log, "--esp", Folder});
    EXPECT_EQ(Checked.ExitStatus, ExitSuccess) << Checked.Errors;
    EXPECT_NE(Checked.Output.find("boot chain:\n  boot applications checked against the ESP at \""),
              std::string::npos)
        << Checked.Output;
    // The four PCR 4 applications in log order. The first two name files, checked against the two
    // written files; the last two name no file.
    EXPECT_EQ(ApplicationLines(Checked.Output),
              (std::vector<std::string>{
                  ", on disk: not a PE image: the PE header's offset (4 bytes), past the file's end at byte 60",
                  ", on disk: not a PE image: the DOS header's \"MZ\" at byte 0",
                  ", on disk: not looked for, the event names no file",
                  ", on disk: not looked for, the event names no file"}))
        << Checked.Output;

    // With grubx64.efi removed, its verdict becomes "missing" while BOOTX64.EFI stays "not_pe".
    std::filesystem::remove(Dir.PathOf("esp/EFI/BOOT/grubx64.efi"));
    const TRunResult Json = RunCommandLine({"--measured", "--json", "--event-log", Log, "--esp", Folder});
    const nlohmann::json Report = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Report["esp"], Folder);
    std::vector<std::string> Verdicts;
    for (const auto& Event : Report["boot_chain"])
        if (Event["kind"] == "boot_application")
            Verdicts.push_back(Event["on_disk"]["verdict"]);
    EXPECT_EQ(Verdicts, (std::vector<std::string>{"not_pe", "missing", "no_file_path", "no_file_path"}));

    const std::string Missing = PathArgument(Dir.PathOf("none"));
    // A folder that cannot be opened is a usage error with no output.
    const TRunResult Failed = RunCommandLine({"--measured", "--event-log", Log, "--esp", Missing});
    EXPECT_EQ(Failed.ExitStatus, ExitUsageError);
    EXPECT_EQ(Failed.Errors.rfind("fwreport-cli: the ESP folder '" + Missing + "' cannot be opened: ", 0), 0u)
        << Failed.Errors;
    EXPECT_TRUE(Failed.Output.empty());
}

// Copies of the shim and grub that the guest booted are the same; a
// changed grub differs in every bank of the log.
TEST(CliMeasured, TheEspsShimAndGrubAreTheOnesThatBooted)
{
    const std::string Shim = ReadFile("/usr/lib/shim/shimx64.efi.signed");
    const std::string Grub = ReadFile("/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed");
    // The files must have exactly these sizes to be the builds the sample guest booted; otherwise
    // the test is skipped.
    if (Shim.size() != 1048504 || Grub.size() != 4183488)
        GTEST_SKIP() << "shim-signed 1.51+16.1 and grub-efi-amd64-signed 2.06-13+deb12u2 are not installed";
    const TTempDir Dir;
    const std::string Folder = Esp(Dir, Shim, Grub);
    // FAT finds names in any case: a partition may hold GRUBX64.EFI where
    // shim asks for grubx64.efi, and so does a copy of it.
    std::filesystem::rename(Dir.PathOf("esp/EFI/BOOT/grubx64.efi"), Dir.PathOf("esp/EFI/BOOT/GRUBX64.EFI"));
    const std::string Log = Sample("ovmf-secboot-tpm2.bin");
    const TRunResult Same = RunCommandLine({"--measured", "--event-log", Log, "--esp", Folder});
    EXPECT_EQ(Same.ExitStatus, ExitSuccess) << Same.Errors;
    const std::vector<std::string> Lines = ApplicationLines(Same.Output);
    ASSERT_EQ(Lines.size(), 4u) << Same.Output;
    EXPECT_EQ(Lines[0], ", on disk: the same");
    EXPECT_EQ(Lines[1], ", on disk: the same");

    std::string Changed = Grub;
    // One flipped bit inside the second application changes its digest in every bank the log has,
    // while the first line stays "the same".
    Changed[0x1000] ^= 1;
    Dir.Write("esp/EFI/BOOT/GRUBX64.EFI", Changed);
    const TRunResult Differs = RunCommandLine({"--measured", "--event-log", Log, "--esp", Folder});
    EXPECT_EQ(ApplicationLines(Differs.Output)[1], ", on disk: differs in sha1, sha256, sha384, sha512");
    EXPECT_EQ(ApplicationLines(Differs.Output)[0], ", on disk: the same");
}

TEST(CliMeasured, FailuresAreOneLineWithTheirStatus)
{
    const TTempDir Dir;
    // Eight bytes that end before the first event's 20-byte digest, so parsing fails at offset 8.
    const std::string Hostile = PathArgument(Dir.Write("hostile.bin", std::string("\0\0\0\0\3\0\0\0", 8)));
    const std::string Values = PathArgument(Dir.Write("values.txt", "sha256 0 not-hex\n"));
    const std::string Missing = PathArgument(Dir.Path() / "missing.bin");
    // 10 GiB of hole: refused from its size (tests/os has the bytes read).
    const std::string Huge = PathArgument(WriteSparseFile(Dir, "huge.bin", std::uint64_t{10} << 30, "x"));
    const struct {
        std::vector<std::string> Arguments;
        int Status;
        std::string Message;
    } Cases[] = {
        {{"--measured", "--event-log", Hostile}, ExitReadFailure,
         "fwreport-cli: the event log '" + Hostile +
             "' cannot be read: event 0 at offset 8: expected a SHA-1 digest of 20 bytes, but only 0 are left\n"},
        {{"--measured", "--event-log", Missing}, ExitReadFailure, "fwreport-cli: the event log '" + Missing + "' "},
        {{"--measured", "--event-log", Huge}, ExitReadFailure,
         "fwreport-cli: the event log '" + Huge + "' holds more than 67108864 bytes, more than an event log ever "
                                                  "does\n"},
        {{"--measured", "--event-log", Sample("ovmf-tpm2.bin"), "--pcr-values", Values}, ExitUsageError,
         "fwreport-cli: the PCR values file '" + Values + "': line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form\n"},
    };
    for (const auto& Case : Cases) {
        const TRunResult Result = RunCommandLine(Case.Arguments);
        EXPECT_EQ(Result.ExitStatus, Case.Status) << Case.Message;
        // A starts-with check, since the message for the missing file goes on with the system's
        // own error text.
        EXPECT_EQ(Result.Errors.rfind(Case.Message, 0), 0u) << Result.Errors;
        // The message is one line, its only newline at the end.
        EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << Result.Errors;
        EXPECT_TRUE(Result.Output.empty());
    }
}

#ifdef _WIN32
// Wine's TBS answers that there is no TPM, as a machine without one does.
TEST(CliMeasured, NoTpmHereIsSaidOnce)
{
    // Without --event-log, the log is read from the system, which fails here with a single
    // message.
    const TRunResult Result = RunCommandLine({"--measured"});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Errors, "fwreport-cli: Cannot read the TPM event log through Tbsi_Get_TCG_Log: no TPM here "
                             "(TBS says 0x8028400F). --event-log FILE reads a saved log.\n");
}
#endif

}  // namespace

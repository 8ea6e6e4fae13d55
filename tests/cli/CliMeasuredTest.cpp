// SPDX-License-Identifier: MIT
// fwreport-cli --measured: its options, a saved log with and without saved
// PCR values, and each failure's status and one-line message. The machine's
// own log is read only where it cannot exist (under Wine, which has no TPM).
#include "Options.h"
#include "Run.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

std::string Sample(const std::string& Name)
{
    return PathArgument(HostFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name));
}

TEST(CliMeasured, OptionsGoWithMeasuredOnly)
{
    const TCliOptions Options = ParseArguments({"--measured", "--json", "--event-log", "a.bin", "--pcr-values=p"});
    EXPECT_EQ(Options.Action, TCliAction::Measured);
    EXPECT_EQ(Options.Mode, TOutputMode::Json);
    EXPECT_EQ(Options.EventLogPath, "a.bin");
    EXPECT_EQ(Options.PcrValuesPath, "p");
    const struct {
        std::vector<std::string> Arguments;
        const char* Reason;
    } Cases[] = {
        {{"--event-log", "a.bin"}, "--event-log is used with --measured, --json, --metrics, --compare or --watch only"},
        {{"--pcr-values", "p", "--strings"}, "--pcr-values is used with --measured, --json, --metrics, --compare or"},
        {{"--event-log", "a.bin", "--structures"}, "--event-log is used with --measured, --json,"},
        {{"--pcr-values", "p", "--json", "--image", "rom.bin"}, "--pcr-values with --image needs --event-log"},
        {{"--measured", "--measured"}, "--measured may be given only once"},
        {{"--measured", "--metrics"}, "--measured can be combined with --event-log, --pcr-values, --json and --output only"},
        {{"--measured", "--image", "rom.bin"}, "--measured can be combined with"},
        {{"--measured", "--watch", "state"}, "--measured can be combined with"},
        {{"--measured", "--compare", "r.json"}, "--measured can be combined with"},
        {{"--measured", "--event-log"}, "--event-log needs a FILE name"},
    };
    for (const auto& Case : Cases) {
        try {
            ParseArguments(Case.Arguments);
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

std::string SaveReport(const TTempDir& Dir, const std::string& Guest)
{
    const TCliResult Report = RunCli({"--json", "--image", Image(Dir), "--event-log",
                                      Sample(Guest + ".bin"), "--pcr-values", Sample(Guest + ".pcrs")});
    EXPECT_EQ(Report.ExitStatus, ExitSuccess) << Report.Errors;
    return PathArgument(Dir.Write(Guest + ".json", Report.Output));
}

TCliResult CompareWith(const TTempDir& Dir, const std::string& Saved, const std::string& Guest,
                       std::vector<std::string> More = {})
{
    std::vector<std::string> Arguments{"--image", Image(Dir), "--compare", Saved, "--event-log",
                                       Sample(Guest + ".bin"), "--pcr-values", Sample(Guest + ".pcrs")};
    Arguments.insert(Arguments.end(), More.begin(), More.end());
    return RunCli(Arguments);
}

// The guests' pairs, through the report's JSON and --compare: another
// firmware build changes PCR 0 by a firmware volume; vars without keys
// change PCR 7 by Secure Boot and each key database. The segment (here a
// file standing in for an image) is the same on both sides.
TEST(CliMeasured, TheComparisonNamesTheWatchedPcrThatChangedAndWhy)
{
    const TTempDir Dir;
    const std::string Plain = SaveReport(Dir, "ovmf-tpm2");
    const TCliResult Same = CompareWith(Dir, Plain, "ovmf-tpm2");
    EXPECT_EQ(Same.ExitStatus, ExitSuccess) << Same.Errors;
    EXPECT_NE(Same.Output.find("\nmeasured: unchanged\n"), std::string::npos) << Same.Output;

    const TCliResult Build = CompareWith(Dir, Plain, "ovmf-ms-code-tpm2");
    EXPECT_EQ(Build.ExitStatus, ExitChanged) << Build.Errors;
    EXPECT_EQ(Build.Output.rfind("unchanged: ", 0), 0u) << "the segment is the same: " << Build.Output;
    EXPECT_NE(Build.Output.find("\nPCR 0 changed: 6a2106d15ee55241"), std::string::npos) << Build.Output;
    EXPECT_NE(Build.Output.find("\n  the firmware volume at base 0x820000, length 0xE0000 has a new digest: "),
              std::string::npos)
        << Build.Output;
    EXPECT_EQ(Build.Output.find("PCR 7 changed"), std::string::npos) << Build.Output;

    const TCliResult Json = CompareWith(Dir, Plain, "ovmf-ms-code-tpm2", {"--json"});
    EXPECT_EQ(Json.ExitStatus, ExitChanged);
    const auto Parsed = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Parsed["changed"], false);
    EXPECT_EQ(Parsed["measured"]["changed"], true);
    EXPECT_EQ(Parsed["measured"]["bank"], "sha256");
    ASSERT_FALSE(Parsed["measured"]["pcrs"].empty());
    EXPECT_EQ(Parsed["measured"]["pcrs"][0]["pcr"], 0);
    EXPECT_EQ(Parsed["measured"]["pcrs"][0]["reasons"][0].get<std::string>().rfind(
                  "the firmware volume at base 0x820000, length 0xE0000 has a new digest: ", 0),
              0u);

    const std::string Keys = SaveReport(Dir, "ovmf-secboot-tpm2");
    const TCliResult Vars = CompareWith(Dir, Keys, "ovmf-secboot-plain-vars-tpm2");
    EXPECT_EQ(Vars.ExitStatus, ExitChanged) << Vars.Errors;
    const std::size_t Pcr7 = Vars.Output.find("\nPCR 7 changed: ");
    ASSERT_NE(Pcr7, std::string::npos) << Vars.Output;
    // Each change on one line, once, in words that count right.
    for (const char* Reason : {"\n  Secure Boot went from on to off\n", "\n  \"db\" lost 2 entries (2 before, 0 now)\n",
                               "\n  \"dbx\" lost 1 entry (1 before, 0 now)\n", "\n  \"PK\" lost 1 entry (1 before, 0 now)\n",
                               "\n  \"KEK\" lost 2 entries (2 before, 0 now)\n"})
        EXPECT_NE(Vars.Output.find(Reason, Pcr7), std::string::npos) << Reason << " in " << Vars.Output;
    for (const char* Twice : {"entries to", "\"PK\" lost 1 entry\n", "1 entries", " 1 entries"})
        EXPECT_EQ(Vars.Output.find(Twice), std::string::npos) << Twice << " in " << Vars.Output;

    const TCliResult Metrics = CompareWith(Dir, Keys, "ovmf-secboot-plain-vars-tpm2", {"--metrics"});
    EXPECT_EQ(Metrics.ExitStatus, ExitChanged);
    for (const char* Line : {"\nfwreport_measured_changed 1\n", "\nfwreport_secure_boot_enabled 0\n",
                             "\nfwreport_firmware_changed 0\n", "\nfwreport_measured_read_success 1\n"})
        EXPECT_NE(Metrics.Output.find(Line), std::string::npos) << Line << " in " << Metrics.Output;
}

// A report from before the measured part, or one made without a log, is
// compared by its segment alone.
TEST(CliMeasured, AReportWithoutAMeasuredPartIsComparedByItsSegment)
{
    const TTempDir Dir;
    const TCliResult Report = RunCli({"--json", "--image", Image(Dir)});
    ASSERT_EQ(Report.ExitStatus, ExitSuccess);
    EXPECT_EQ(Report.Output.find("\"measured\""), std::string::npos);
    const std::string Saved = PathArgument(Dir.Write("old.json", Report.Output));
    const TCliResult Compared = CompareWith(Dir, Saved, "ovmf-ms-code-tpm2");
    EXPECT_EQ(Compared.ExitStatus, ExitSuccess) << Compared.Errors;
    EXPECT_EQ(Compared.Output.find("PCR"), std::string::npos) << Compared.Output;
    EXPECT_NE(Compared.Output.find("\nmeasured: not compared, the saved report has no measured part\n"),
              std::string::npos)
        << Compared.Output;
    // And the other way: a saved measured part, today's image without a log.
    const std::string Measured = SaveReport(Dir, "ovmf-tpm2");
    const TCliResult Imaged = RunCli({"--image", Image(Dir), "--compare", Measured});
    EXPECT_EQ(Imaged.ExitStatus, ExitSuccess) << Imaged.Errors;
    EXPECT_NE(Imaged.Output.find("\nmeasured: not compared, today's reading has no event log"), std::string::npos)
        << Imaged.Output;
}

TEST(CliMeasured, ASavedLogWithSavedValues)
{
    const TCliResult Judged = RunCli({"--measured", "--event-log", Sample("seabios-tpm2.bin"), "--pcr-values",
                                      Sample("seabios-tpm2.pcrs")});
    EXPECT_EQ(Judged.ExitStatus, ExitSuccess) << Judged.Errors;
    EXPECT_NE(Judged.Output.find("TPM 2.0 crypto-agile, 16 events\n"), std::string::npos) << Judged.Output;
    EXPECT_NE(Judged.Output.find("PCR 0  e21b703ee69c77476bccb43ec0336a9a1b2914b378944f7b00a10214ca8fea93  matches\n"),
              std::string::npos)
        << Judged.Output;

    const TCliResult Alone = RunCli({"--measured", "--event-log", Sample("seabios-tpm12.bin")});
    EXPECT_EQ(Alone.ExitStatus, ExitSuccess);
    EXPECT_NE(Alone.Output.find("TPM: no TPM values\n"), std::string::npos) << Alone.Output;
    EXPECT_NE(Alone.Output.find("  PCR 0  3a3f780f11a4b49969fcaa80cd6e3957c33b2275  no TPM values\n"), std::string::npos);
}

TEST(CliMeasured, FailuresAreOneLineWithTheirStatus)
{
    const TTempDir Dir;
    const std::string Hostile = PathArgument(Dir.Write("hostile.bin", std::string("\0\0\0\0\3\0\0\0", 8)));
    const std::string Values = PathArgument(Dir.Write("values.txt", "sha256 0 not-hex\n"));
    const std::string Missing = PathArgument(Dir.Path() / "missing.bin");
    const struct {
        std::vector<std::string> Arguments;
        int Status;
        std::string Message;
    } Cases[] = {
        {{"--measured", "--event-log", Hostile}, ExitReadFailure,
         "fwreport-cli: the event log '" + Hostile +
             "' cannot be read: event 0 at offset 8: expected a SHA-1 digest of 20 bytes, but only 0 are left\n"},
        {{"--measured", "--event-log", Missing}, ExitReadFailure, "fwreport-cli: the event log '" + Missing + "' "},
        {{"--measured", "--event-log", Sample("ovmf-tpm2.bin"), "--pcr-values", Values}, ExitUsageError,
         "fwreport-cli: the PCR values file '" + Values + "': line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form\n"},
    };
    for (const auto& Case : Cases) {
        const TCliResult Result = RunCli(Case.Arguments);
        EXPECT_EQ(Result.ExitStatus, Case.Status) << Case.Message;
        EXPECT_EQ(Result.Errors.rfind(Case.Message, 0), 0u) << Result.Errors;
        EXPECT_EQ(Result.Errors.find('\n'), Result.Errors.size() - 1) << Result.Errors;
        EXPECT_TRUE(Result.Output.empty());
    }
}

#ifdef _WIN32
// Wine's TBS answers that there is no TPM, as a machine without one does.
TEST(CliMeasured, NoTpmHereIsSaidOnce)
{
    const TCliResult Result = RunCli({"--measured"});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Errors, "fwreport-cli: Cannot read the TPM event log through Tbsi_Get_TCG_Log: no TPM here "
                             "(TBS says 0x8028400F). --event-log FILE reads a saved log.\n");
}
#endif

}  // namespace

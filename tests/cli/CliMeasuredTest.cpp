// SPDX-License-Identifier: MIT
// fwreport-cli --measured: its options, a saved log with and without saved
// PCR values, and each failure's status and one-line message. The machine's
// own log is read only where it cannot exist (under Wine, which has no TPM).
#include "Options.h"
#include "Run.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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
        {{"--event-log", "a.bin"}, "--event-log is used with --measured only"},
        {{"--pcr-values", "p", "--json"}, "--pcr-values is used with --measured only"},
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

// SPDX-License-Identifier: MIT
#include "Options.h"
#include "Run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace {

// One command line that ParseArguments must accept, with the mode and image path it must produce;
// an ImagePath of std::nullopt means the parsed options must carry no image at all.
struct TValidCase {
    std::vector<std::string> Arguments;
    TMode Mode;
    std::optional<std::string> ImagePath;
};

// Wraps each argument in brackets so that empty words and spaces stay visible in a failure trace:
// {"--image", ""} gives "[--image][]" and {"a b.bin"} gives "[a b.bin]", where plain joining with
// spaces would hide both.
std::string Joined(const std::vector<std::string>& Arguments)
{
    std::string Text;
    for (const std::string& Argument : Arguments)
        Text += "[" + Argument + "]";
    return Text;
}

// Every case must parse without throwing and give exactly the expected mode and image path; the
// mode-only fields are compared, so the extra options of the TPM forms only need to be accepted
// here.
TEST(CliOptions, AcceptsEveryFormOfTheSynopsis)
{
    // The value of --image is the whole next word or everything after the first '=': "--image==x"
    // keeps "=x", and "--image --json" uses "--json" as the file, so the mode stays Full. The
    // --verify case with --metrics still reports Verify, so --metrics there picks an output form
    // and not a mode.
    const TValidCase Cases[] = {
        {{}, TMode::Full, std::nullopt},
        {{"--strings"}, TMode::Strings, std::nullopt},
        {{"--fingerprint"}, TMode::Fingerprint, std::nullopt},
        {{"--json"}, TMode::Json, std::nullopt},
        {{"--structures"}, TMode::Structures, std::nullopt},
        {{"--metrics"}, TMode::Metrics, std::nullopt},
        {{"--image", "rom.bin", "--metrics"}, TMode::Metrics, "rom.bin"},
        {{"--image", "rom.bin", "--structures"}, TMode::Structures, "rom.bin"},
        {{"--image", "rom.bin"}, TMode::Full, "rom.bin"},
        {{"--image=rom.bin"}, TMode::Full, "rom.bin"},
        {{"--json", "--image", "a b.bin"}, TMode::Json, "a b.bin"},
        {{"--image", "rom.bin", "--fingerprint"}, TMode::Fingerprint, "rom.bin"},
        // The word after --image is the file, whatever it looks like.
        {{"--image", "--json"}, TMode::Full, "--json"},
        {{"--image", "-"}, TMode::Full, "-"},
        {{"--image==x"}, TMode::Full, "=x"},
        {{"--help"}, TMode::Help, std::nullopt},
        {{"-h"}, TMode::Help, std::nullopt},
        {{"--version"}, TMode::Version, std::nullopt},
        {{"--verify", "q.json", "--ak", "ak.pem", "--nonce", "00"}, TMode::Verify, std::nullopt},
        {{"--metrics", "--verify", "q.json", "--ak", "ak.pem", "--nonce", "00", "--machine", "m", "--state", "s"},
         TMode::Verify, std::nullopt},
        {{"--make-credential", "--ek", "ek.pem", "--name", "000b", "--secret", "s"}, TMode::MakeCredential,
         std::nullopt},
        {{"--make-credential", "--ek", "ek.pem", "--ek-ca", "ca.pem", "--name", "000b", "--secret", "s"},
         TMode::MakeCredential, std::nullopt},
        {{"--quote", "--nonce", "00", "--json", "--tpm-device", "unix:/s"}, TMode::Quote, std::nullopt},
        {{"--activate", "blob", "--tpm-device", "unix:/s"}, TMode::Activate, std::nullopt},
        {{"--enrol"}, TMode::Enrol, std::nullopt},
        {{"--json", "--enrol", "--tpm-device", "unix:/run/swtpm.sock", "--output", "a"}, TMode::Enrol, std::nullopt},
    };
    for (const TValidCase& Case : Cases) {
        // Names the case in any failure message; EXPECT rather than ASSERT lets the remaining
        // cases run after one fails.
        SCOPED_TRACE(Joined(Case.Arguments));
        const TOptions Options = ParseArguments(Case.Arguments);
        EXPECT_EQ(Options.Mode, Case.Mode);
        EXPECT_EQ(Options.ImagePath, Case.ImagePath);
    }
}

// Each case must make ParseArguments throw EUsageError whose message contains Reason as a
// substring, so a short Reason such as "only one of" matches the full sentence; a case that parses
// records a failure instead.
TEST(CliOptions, RejectsWhatTheSynopsisDoesNotAllowAndSaysWhy)
{
    // Local unnamed struct type used only for this table; Reason is the part of the message the
    // test insists on, not the whole message.
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } Cases[] = {
        {{"--strings", "--json"}, "only one of --strings, --fingerprint, --structures, --json and --metrics"},
        {{"--metrics", "--json"}, "only one of"},
        {{"--structures", "--metrics"}, "only one of"},
        // The JSON object holds the structures already.
        {{"--structures", "--json"}, "only one of"},
        {{"--fingerprint", "--structures"}, "only one of"},
        {{"--fingerprint", "--strings"}, "only one of"},
        {{"--json", "--json"}, "only one of"},
        {{"--image"}, "--image needs a FILE"},
        {{"--image="}, "--image needs a FILE"},
        {{"--image", ""}, "--image needs a FILE"},
        {{"--image", "a", "--image", "b"}, "--image may be given only once"},
        {{"--image=a", "--image=a"}, "only once"},
        {{"--imagefile"}, "unknown option '--imagefile'"},
        {{"-j"}, "unknown option '-j'"},
        {{"--JSON"}, "unknown option '--JSON'"},
        {{"rom.bin"}, "unexpected argument 'rom.bin'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--json", "extra"}, "unexpected argument 'extra'"},
        {{"--enrol", "--metrics"}, "--enrol can be combined with --tpm-device, --json and --output only"},
        {{"--strings", "--enrol"}, "--enrol can be combined with --tpm-device, --json and --output only"},
        {{"--enrol", "--measured"}, "--enrol can be combined with --tpm-device, --json and --output only"},
        {{"--enrol", "--image", "rom.bin"}, "--enrol can be combined with --tpm-device, --json and --output only"},
        {{"--enrol", "--enrol"}, "--enrol may be given only once"},
        {{"--tpm-device", "/dev/tpm0"}, "--tpm-device is used with --enrol, --quote or --activate only"},
        {{"--enrol", "--tpm-device"}, "--tpm-device needs a DEVICE name"},
        {{"--help", "--json"}, "--help is used on its own"},
        {{"--strings", "--version"}, "--version is used on its own"},
        {{"--help", "--help"}, "--help is used on its own"},
        {{"--verify", "q.json", "--nonce", "00"}, "--verify needs --ak AK.pem file and --nonce HEX"},
        {{"--verify", "q.json", "--ak", "ak.pem"}, "--verify needs --ak AK.pem file and --nonce HEX"},
        {{"--verify", "q.json", "--ak", "a", "--nonce", "00", "--image", "x"}, "--verify can be combined with"},
        {{"--verify", "q.json", "--ak", "a", "--nonce", "00", "--strings"}, "--verify can be combined with"},
        {{"--verify", "q.json", "--ak", "a", "--nonce", "00", "--json", "--metrics"}, "only one of"},
        {{"--verify", "q.json", "--make-credential"}, "--verify can be combined with"},
        {{"--make-credential", "--ek", "e", "--name", "00"},
         "--make-credential needs --ek EK.pem file, --name HEX and --secret FILE"},
        {{"--json", "--make-credential", "--ek", "e", "--name", "00", "--secret", "s"},
         "--make-credential can be combined with"},
        {{"--json", "--nonce", "00"}, "--nonce is used with --verify or --quote only"},
        {{"--ek", "ek.pem"}, "--ek is used with --make-credential only"},
        {{"--json", "--ek-ca", "ca.pem"}, "--ek-ca is used with --make-credential only"},
        {{"--quote", "--json"}, "--quote needs --nonce HEX"},
        {{"--quote", "--nonce", "00", "--metrics"}, "--quote can be combined with"},
        {{"--activate", "blob", "--json"}, "--activate can be combined with --tpm-device and --output only"},
        {{"-h", "--json"}, "-h is used on its own"},
        {{"--strings", "-h"}, "-h is used on its own"},
        {{"-H"}, "unknown option '-H'"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Joined(Case.Arguments));
        try {
            // The returned options are thrown away; only whether and how the call fails matters.
            ParseArguments(Case.Arguments);
            // Reached only when no exception was thrown. Any exception type other than EUsageError
            // is not caught here and leaves the test, which gtest reports as a failure of the
            // whole test.
            ADD_FAILURE() << "accepted";
        } catch (const EUsageError& Error) {
            // Streams the actual message after the check so a mismatch shows what the parser said.
            EXPECT_NE(std::string(Error.what()).find(Case.Reason), std::string::npos) << Error.what();
        }
    }
}

// The watched PCRs: 0, 2 and 7 unless --watch-pcrs names others, with a
// comparison or the watch only, each PCR 0-23 once.
TEST(CliOptions, WatchPcrsNamesTheWatchedSet)
{
    // With --compare and no --watch-pcrs the watched set is the default 0, 2 and 7.
    EXPECT_EQ(ParseArguments({"--compare", "r.json"}).WatchedPcrs, (std::vector<std::uint32_t>{0, 2, 7}));
    // The list comes back sorted ascending whatever order it was given in: "7,0,4,2" yields 0, 2,
    // 4, 7.
    EXPECT_EQ(ParseArguments({"--compare", "r.json", "--watch-pcrs", "7,0,4,2"}).WatchedPcrs,
              (std::vector<std::uint32_t>{0, 2, 4, 7}));
    // Shows the '=' form with --watch and that 23, the top of the range, is accepted on its own.
    EXPECT_EQ(ParseArguments({"--watch", "d", "--watch-pcrs=23"}).WatchedPcrs, (std::vector<std::uint32_t>{23}));
    // Each of these must be refused: 24 is past the range, an empty item between or after commas,
    // a repeated PCR, a sign, leading zeros, a leading space, --watch-pcrs without --compare or
    // --watch, and the option given twice.
    for (const std::vector<std::string>& Arguments :
         std::vector<std::vector<std::string>>{{"--compare", "r", "--watch-pcrs", "24"},
                                               {"--compare", "r", "--watch-pcrs", "0,,7"},
                                               {"--compare", "r", "--watch-pcrs", "0,7,"},
                                               {"--compare", "r", "--watch-pcrs", "4,4"},
                                               {"--compare", "r", "--watch-pcrs", "-1"},
                                               {"--compare", "r", "--watch-pcrs", "007"},
                                               {"--compare", "r", "--watch-pcrs", " 7"},
                                               {"--json", "--watch-pcrs", "4"},
                                               {"--measured", "--watch-pcrs", "4"},
                                               {"--compare", "r", "--watch-pcrs", "4", "--watch-pcrs", "8"}}) {
        SCOPED_TRACE(Joined(Arguments));
        // EXPECT_THROW checks only the exception type, not the message.
        EXPECT_THROW(ParseArguments(Arguments), EUsageError);
    }
}

// --quote-pcrs names its PCRs by the rule --watch-pcrs keeps, and a bank
// whose values the verifier can replay; what breaks either is a usage
// error, before any TPM is asked (a number too long for any integer too).
TEST(CliOptions, QuotePcrsNamesPcrsAsWatchPcrsDoes)
{
    // Every value here must be refused: out of range, leading zeros, a number too long for any
    // integer, an empty list or item, a space, a bank with no list, two bank names the verifier is
    // not meant to replay, and a trailing '+'.
    for (const char* Banks : {"sha256:24", "sha256:007", "sha256:99999999999999999999", "sha256:", "sha256:0,,7",
                             "sha256: 7", "sha256", "sm3_256:0", "sha256:0+", "md5:0"}) {
        SCOPED_TRACE(Banks);
        // Goes through RunCommandLine rather than ParseArguments, so the exit status and error
        // text are checked as the user sees them; the device named is one the test never creates.
        const TRunResult Result =
            RunCommandLine({"--quote", "--nonce", "00", "--quote-pcrs", Banks, "--tpm-device", "unix:/nonexistent"});
        EXPECT_EQ(Result.ExitStatus, ExitUsageError);
        // The message must quote the refused value back, so the user can see which argument was
        // wrong.
        EXPECT_NE(Result.Errors.find(Banks), std::string::npos) << Result.Errors;
    }
}

TEST(CliOptions, UsageAndHelpEndEveryLineWithLf)
{
    // Compared character for character, so any change to the synopsis, including spacing and the
    // continuation indents, must be made here as well.
    const std::string Usage = UsageText();
    EXPECT_EQ(Usage, "usage: fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | "
                     "--metrics] [--output FILE]\n"
                     "       fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics] [--output FILE]\n"
                     "       fwreport-cli --watch STATE-DIR [--accept] [--metrics-file FILE] [--image FILE]\n"
                     "       (--json, --metrics, --compare and --watch also take [--event-log FILE] [--pcr-values "
                     "FILE])\n"
                     "       fwreport-cli --measured [--event-log FILE] [--pcr-values FILE] [--esp DIR] [--json] [--output FILE]\n"
                     "       fwreport-cli --enrol [--tpm-device DEVICE] [--json] [--output FILE]\n"
                     "       fwreport-cli --verify QUOTE.json --ak AK.pem --nonce HEX [--ak-name HEX] "
                     "[--baseline REPORT.json]\n"
                     "                    [--state FILE] [--machine NAME] [--json | --metrics] [--output FILE]\n"
                     "       fwreport-cli --make-credential --ek EK.pem [--ek-ca CA.pem] --name HEX --secret FILE "
                     "[--output FILE]\n"
                     "       fwreport-cli --quote --nonce HEX [--json] [--quote-pcrs BANKS] [--event-log FILE] "
                     "[--tpm-device DEVICE]\n"
                     "                    [--output FILE]\n"
                     "       fwreport-cli --activate FILE [--tpm-device DEVICE] [--output FILE]\n"
                     "       fwreport-cli --help | --version\n");
    const std::string Help = HelpText();
    // rfind with a start position of 0 can only match at position 0, so this is a prefix test: the
    // help must begin with the exact usage text.
    EXPECT_EQ(Help.rfind(Usage, 0), 0u) << "help starts with the synopsis";
    // The search starts at Usage.size(), so an option counts as explained only if it appears again
    // after the synopsis, not merely inside it.
    for (const char* Option : {"--image FILE", "--strings", "--fingerprint", "--structures", "--json",
                               "--compare REPORT.json", "--output FILE", "--watch STATE-DIR", "--accept",
                               "--metrics-file FILE", "--verify QUOTE.json", "--make-credential", "--ek-ca CA.pem",
                               "--help", "--version"})
        EXPECT_NE(Help.find(Option, Usage.size()), std::string::npos) << Option << " is explained";
    // No CR (the platform's line ends are made where the text is written),
    // and every line is ended.
    EXPECT_EQ(Help.find('\r'), std::string::npos);
    // The final character must be LF, so the last line is ended too.
    EXPECT_EQ(Help.back(), '\n');
    // std::count gives a signed count of LF characters; more than five means the help spans
    // several lines.
    EXPECT_GT(std::count(Help.begin(), Help.end(), '\n'), 5);
}

// --compare takes the next word as the saved report's path and allows only --json or --metrics
// beside it, plus --image and --output.
TEST(CliOptions, CompareTakesAReportFileAndAtMostJson)
{
    // In the third case the word after --compare is "--image", taken as the report path however it
    // looks; the following "--image rom.bin" then sets the image normally, so both values come out
    // as shown.
    const struct {
        std::vector<std::string> Arguments;
        TMode Mode;
        std::optional<std::string> ImagePath;
        // Always set in this table, so every accepted case is checked for the exact report path.
        std::string ComparePath;
    } Valid[] = {
        {{"--compare", "old.json"}, TMode::Full, std::nullopt, "old.json"},
        {{"--compare=old.json", "--json"}, TMode::Json, std::nullopt, "old.json"},
        {{"--json", "--compare", "--image", "--image", "rom.bin"}, TMode::Json, "rom.bin", "--image"},
        {{"--image=rom.bin", "--compare", "-"}, TMode::Full, "rom.bin", "-"},
        {{"--metrics", "--compare", "old.json"}, TMode::Metrics, std::nullopt, "old.json"},
    };
    for (const auto& Case : Valid) {
        SCOPED_TRACE(Joined(Case.Arguments));
        const TOptions Options = ParseArguments(Case.Arguments);
        EXPECT_EQ(Options.Mode, Case.Mode);
        EXPECT_EQ(Options.ImagePath, Case.ImagePath);
        EXPECT_EQ(Options.ComparePath, Case.ComparePath);
    }
    // Without --compare the report path stays unset.
    EXPECT_EQ(ParseArguments({"--json"}).ComparePath, std::nullopt);

    // Empty values in all three spellings, a second --compare in a different spelling, other
    // report forms beside it, and a stray extra file must all be refused with the given reason.
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } Invalid[] = {
        {{"--compare"}, "--compare needs a REPORT file name"},
        {{"--compare="}, "--compare needs a REPORT file name"},
        {{"--compare", ""}, "--compare needs a REPORT file name"},
        {{"--compare", "a.json", "--compare=b.json"}, "--compare may be given only once"},
        {{"--compare", "a.json", "--strings"}, "--compare can be combined with --json or --metrics only"},
        {{"--fingerprint", "--compare", "a.json"}, "--compare can be combined with --json or --metrics only"},
        // A comparison has its own output; the structures are not part of it.
        {{"--compare", "a.json", "--structures"}, "--compare can be combined with --json or --metrics only"},
        {{"--compare", "a.json", "b.json"}, "unexpected argument 'b.json'"},
        {{"--comparefile"}, "unknown option '--comparefile'"},
        {{"--help", "--compare", "a.json"}, "--help is used on its own"},
    };
    for (const auto& Case : Invalid) {
        SCOPED_TRACE(Joined(Case.Arguments));
        try {
            ParseArguments(Case.Arguments);
            ADD_FAILURE() << "accepted";
        } catch (const EUsageError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Reason), std::string::npos) << Error.what();
        }
    }
}

}  // namespace

// --output is accepted beside report and comparison forms, and --watch takes only its own
// companion options.
TEST(CliOptions, OutputGoesWithAnyReportAndWatchWithItsOwnOptions)
{
    // "-r.json" is taken as the output file even though it begins with '-', because the word after
    // --output is always its value.
    const TOptions Output = ParseArguments({"--json", "--output", "-r.json", "--image", "rom.bin"});
    EXPECT_EQ(Output.Mode, TMode::Json);
    EXPECT_EQ(Output.OutputPath, "-r.json");
    // The '=' spelling of --output works beside --compare too.
    EXPECT_EQ(ParseArguments({"--compare", "a.json", "--output=c.txt"}).OutputPath, "c.txt");
    // Without --output the path stays unset.
    EXPECT_EQ(ParseArguments({"--strings"}).OutputPath, std::nullopt);

    // --watch puts the parser in Watch mode, keeps the folder name as given and reads
    // --metrics-file in its '=' form; without --accept the flag stays false.
    const TOptions Watch = ParseArguments({"--watch", "/var/lib/fwreport", "--metrics-file=m.prom"});
    EXPECT_EQ(Watch.Mode, TMode::Watch);
    EXPECT_EQ(Watch.WatchFolder, "/var/lib/fwreport");
    EXPECT_EQ(Watch.MetricsPath, "m.prom");
    EXPECT_FALSE(Watch.Accept);
    // Order does not matter: --accept and --image before "--watch=state" are still taken as watch
    // options, and an absent --metrics-file leaves the path unset.
    const TOptions Accept = ParseArguments({"--accept", "--image", "rom.bin", "--watch=state"});
    EXPECT_EQ(Accept.Mode, TMode::Watch);
    EXPECT_TRUE(Accept.Accept);
    EXPECT_EQ(Accept.ImagePath, "rom.bin");
    EXPECT_EQ(Accept.MetricsPath, std::nullopt);

    // Missing or repeated values, options outside --watch's own list, and --accept or
    // --metrics-file without --watch must all be refused with the reason given.
    const struct {
        std::vector<std::string> Arguments;
        std::string Reason;
    } Invalid[] = {
        {{"--output"}, "--output needs a FILE name"},
        {{"--output="}, "--output needs a FILE name"},
        {{"--output", "a", "--output", "a"}, "--output may be given only once"},
        {{"--help", "--output", "a"}, "--help is used on its own"},
        {{"--watch"}, "--watch needs a STATE-DIR folder name"},
        {{"--watch", "s", "--watch", "s"}, "--watch may be given only once"},
        {{"--watch", "s", "--json"}, "--watch can be combined with --accept, --metrics-file, --image, --event-log, --pcr-values and --watch-pcrs only"},
        {{"--strings", "--watch", "s"}, "--watch can be combined with"},
        {{"--watch", "s", "--compare", "a.json"}, "--watch can be combined with"},
        {{"--watch", "s", "--output", "a"}, "--watch can be combined with"},
        {{"--accept"}, "--accept is used with --watch only"},
        {{"--watch", "s", "--accept", "--accept"}, "--accept may be given only once"},
        {{"--metrics-file", "m.prom"}, "--metrics-file is used with --watch only"},
        {{"--json", "--metrics-file", "m.prom"}, "--metrics-file is used with --watch only"},
        {{"--watch", "s", "--metrics-file", ""}, "--metrics-file needs a FILE name"},
    };
    for (const auto& Case : Invalid) {
        SCOPED_TRACE(Joined(Case.Arguments));
        try {
            ParseArguments(Case.Arguments);
            ADD_FAILURE() << "accepted";
        } catch (const EUsageError& Error) {
            // The substring check lets the two later --watch cases match only the start of the
            // long combination message.
            EXPECT_NE(std::string(Error.what()).find(Case.Reason), std::string::npos) << Error.what();
        }
    }
}

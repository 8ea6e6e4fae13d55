// SPDX-License-Identifier: MIT
// fwreport-cli --watch in the test process, on the fake firmware reader: a
// sequence of runs as a daily timer makes them, with what each logs, the
// baseline it keeps and the metrics it writes.
#include "Console.h"
#include "Run.h"
#include "FakeFirmware.h"
#include "Watch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* Lf = "\n";

// The fingerprint of Region, worked out with the tests' own SHA-1.
std::string FingerprintOf(const std::string& Region)
{
    const TSHA1Digest Digest = IndependentSha1(Region);
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Text;
    for (std::size_t At = 0; At < Digest.size(); At += 3) {
        const unsigned Word = (Digest[At] << 16) | ((At + 1 < Digest.size() ? Digest[At + 1] : 0) << 8) |
                              (At + 2 < Digest.size() ? Digest[At + 2] : 0);
        for (int Index = 0; Index < 4; ++Index)
            Text.push_back(At * 8 / 6 + Index >= 27 ? '=' : Alphabet[(Word >> (18 - 6 * Index)) & 63]);
    }
    return Text;
}

class CliWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeFirmware.Reset();
        FakeFirmware.Region = SampleRegion();
        State = Dir.PathOf("state");
        std::filesystem::create_directory(State);
        // The watch's own, whatever the umask: one its group may write is refused.
        std::filesystem::permissions(State, std::filesystem::perms::owner_all);
        Baseline = State / "baseline.json";
        Metrics = Dir.PathOf("fwreport.prom");
    }

    TRunResult Watch(std::vector<std::string> More = {}, TLogStyle Style = TLogStyle::Journal) const
    {
        std::vector<std::string> Arguments{"--watch", PathArgument(State), "--metrics-file", PathArgument(Metrics)};
        Arguments.insert(Arguments.end(), More.begin(), More.end());
        return RunCommandLine(Arguments, Style);
    }

    // The hint to accept: this run's options with --accept, the measured
    // part's (Given, in the hint's order) among them.
    std::string AcceptCommand(const std::vector<std::string>& Given = {}) const
    {
        std::string Command = "fwreport-cli --watch " + PathArgument(State) + " --accept";
        for (const std::string& Word : Given)
            Command += " " + Word;
        return Command + " --metrics-file " + PathArgument(Metrics);
    }

    const TTempDir Dir;
    std::filesystem::path State, Baseline, Metrics;
};

TEST_F(CliWatch, TheFirstRunSavesTheBaselineAndLaterRunsFindItUnchanged)
{
    const std::string Fingerprint = FingerprintOf(FakeFirmware.Region);
    ASSERT_EQ(Fingerprint.size(), 28u);

    const TRunResult First = Watch();
    EXPECT_EQ(First.ExitStatus, ExitSuccess);
    EXPECT_EQ(First.Output, "");
    EXPECT_EQ(First.Errors, "<6>no baseline yet: today's firmware, fingerprint " + Fingerprint +
                                ", is saved as the baseline in " + PathArgument(Baseline) + "\n");
    // The baseline is the report --json prints.
    const std::string Saved = ReadFile(Baseline);
    EXPECT_EQ(Saved, WithPlatformLineEnds(RunCommandLine({"--json"}).Output));
    EXPECT_NE(ReadFile(Metrics).find("fwreport_read_success 1\n"), std::string::npos);
    EXPECT_NE(ReadFile(Metrics).find("fwreport_firmware_changed 0\n"), std::string::npos);

    for (int Day = 0; Day < 2; ++Day) {
        const TRunResult Later = Watch();
        EXPECT_EQ(Later.ExitStatus, ExitSuccess);
        EXPECT_EQ(Later.Errors, "<6>unchanged since the baseline: fingerprint " + Fingerprint + "\n");
        EXPECT_EQ(ReadFile(Baseline), Saved);
    }
    EXPECT_EQ(FileNames(State), (std::set<std::string>{"baseline.json"}));
    EXPECT_EQ(FileNames(Dir.Path()), (std::set<std::string>{"state", "fwreport.prom"}));
}

TEST_F(CliWatch, AChangeIsAWarningUntilItIsAccepted)
{
    const std::string OldFingerprint = FingerprintOf(FakeFirmware.Region);
    ASSERT_EQ(Watch().ExitStatus, ExitSuccess);
    const std::string Saved = ReadFile(Baseline);

    FakeFirmware.Place(0xFE000, std::string("Phoenix BIOS 4\0", 15));
    const std::string NewFingerprint = FingerprintOf(FakeFirmware.Region);
    const std::string Warning = "<4>the firmware changed since the baseline in " + PathArgument(Baseline) +
                                "\n"
                                "<4>old fingerprint: " + OldFingerprint + "\n"
                                "<4>new fingerprint: " + NewFingerprint + "\n"
                                // The new text lies in the first block of the listed window.
                                "<4>changed 0xFE000-0xFE0FF (256 bytes): the top 8 KiB, where the texts are listed\n"
                                "<4>- 0xFE000  Award BIOS v6\n"
                                "<4>+ 0xFE000  Phoenix BIOS 4\n"
                                "<4>if the change is expected, accept it with: " + AcceptCommand() + "\n";
    // Every day again, the baseline kept, until the administrator accepts it.
    for (int Day = 0; Day < 2; ++Day) {
        const TRunResult Changed = Watch();
        EXPECT_EQ(Changed.ExitStatus, ExitChanged);
        EXPECT_EQ(Changed.Errors, Warning);
        EXPECT_EQ(ReadFile(Baseline), Saved);
        EXPECT_NE(ReadFile(Metrics).find("fwreport_firmware_changed 1\n"), std::string::npos);
        EXPECT_NE(ReadFile(Metrics).find("fwreport_firmware_changed_bytes 256\n"), std::string::npos);
        EXPECT_NE(ReadFile(Metrics).find(NewFingerprint), std::string::npos);
    }

    const TRunResult Accepted = Watch({"--accept"});
    EXPECT_EQ(Accepted.ExitStatus, ExitSuccess);
    EXPECT_EQ(Accepted.Errors, "<6>baseline accepted: fingerprint " + NewFingerprint + " (was " + OldFingerprint +
                                   "), saved in " + PathArgument(Baseline) + "\n");
    EXPECT_NE(ReadFile(Metrics).find("fwreport_firmware_changed 0\n"), std::string::npos);
    const TRunResult After = Watch();
    EXPECT_EQ(After.ExitStatus, ExitSuccess);
    EXPECT_EQ(After.Errors, "<6>unchanged since the baseline: fingerprint " + NewFingerprint + "\n");
}

TEST_F(CliWatch, PlainLinesWithoutTheJournalsPrefixes)
{
    ASSERT_EQ(Watch({}, TLogStyle::Plain).ExitStatus, ExitSuccess);
    FakeFirmware.Place(0xFE000, std::string("Phoenix BIOS 4\0", 15));
    const TRunResult Changed = Watch({}, TLogStyle::Plain);
    EXPECT_EQ(Changed.ExitStatus, ExitChanged);
    EXPECT_EQ(Changed.Errors.rfind("the firmware changed since the baseline in ", 0), 0u) << Changed.Errors;
    EXPECT_NE(Changed.Errors.find("\n+ 0xFE000  Phoenix BIOS 4\n"), std::string::npos);
    EXPECT_EQ(Changed.Errors.find('<'), std::string::npos);

    FakeFirmware.Failure = "Cannot open /dev/mem: Operation not permitted";
    EXPECT_EQ(Watch({}, TLogStyle::Plain).Errors, "fwreport-cli: Cannot open /dev/mem: Operation not permitted\n");
}

TEST_F(CliWatch, AFailedReadIsAnErrorAndMetricsThatSaySoWithNoFigureLeft)
{
    ASSERT_EQ(Watch().ExitStatus, ExitSuccess);
    const std::string Saved = ReadFile(Baseline);
    // Lockdown, as the reader words it, and a segment of zeros, which is not
    // firmware: both read failures with the reader's message.
    for (const bool Zeros : {false, true}) {
        SCOPED_TRACE(Zeros ? "zeros" : "lockdown");
        FakeFirmware.Reset();
        if (!Zeros)
            FakeFirmware.Failure = "Cannot read /dev/mem: the kernel is in lockdown mode";
        const TRunResult Failed = Watch();
        EXPECT_EQ(Failed.ExitStatus, ExitReadFailure);
        if (!Zeros) {
            EXPECT_EQ(Failed.Errors, "<3>Cannot read /dev/mem: the kernel is in lockdown mode\n");
        }
        EXPECT_EQ(Failed.Errors.rfind("<3>", 0), 0u) << Failed.Errors;
        const std::string Text = ReadFile(Metrics);
        EXPECT_NE(Text.find("fwreport_read_success 0\n"), std::string::npos) << Text;
        EXPECT_EQ(Text.find("fwreport_firmware_info"), std::string::npos) << Text;
        EXPECT_EQ(Text.find("fwreport_firmware_changed"), std::string::npos) << Text;
        EXPECT_EQ(ReadFile(Baseline), Saved);
    }
}

TEST_F(CliWatch, ABaselineThatCannotBeUsedIsStatus2AndSaysHowToReplaceIt)
{
    std::ofstream(Baseline) << "{\"fingerprint\": 1}";
    const TRunResult Result = Watch();
    EXPECT_EQ(Result.ExitStatus, ExitUsageError);
    EXPECT_EQ(Result.Errors.rfind("<3>the report file '" + PathArgument(Baseline) + "' ", 0), 0u) << Result.Errors;
    EXPECT_NE(Result.Errors.find("to make today's firmware the baseline: " + AcceptCommand() + "\n"),
              std::string::npos)
        << Result.Errors;
    // Read all the same: the metrics are today's, without a comparison.
    EXPECT_NE(ReadFile(Metrics).find("fwreport_read_success 1\n"), std::string::npos);
    EXPECT_EQ(ReadFile(Metrics).find("fwreport_firmware_changed"), std::string::npos);

    // Accepting replaces it.
    EXPECT_EQ(Watch({"--accept"}).ExitStatus, ExitSuccess);
    EXPECT_EQ(ReadFile(Baseline), WithPlatformLineEnds(RunCommandLine({"--json"}).Output));
    EXPECT_EQ(Watch().ExitStatus, ExitSuccess);
}

TEST_F(CliWatch, FilesThatCannotBeWrittenAreErrorsThatNameThem)
{
    // No state folder: the baseline cannot be saved.
    std::filesystem::remove(State);
    const TRunResult NoState = Watch();
    EXPECT_EQ(NoState.ExitStatus, ExitReadFailure);
    EXPECT_EQ(NoState.Errors.rfind("<3>the baseline '" + PathArgument(Baseline) + "' cannot be written", 0), 0u)
        << NoState.Errors;
    EXPECT_NE(ReadFile(Metrics).find("fwreport_read_success 1\n"), std::string::npos);

    // A metrics folder that is not there.
    std::filesystem::create_directory(State);
    std::filesystem::permissions(State, std::filesystem::perms::owner_all);
    Metrics = Dir.PathOf("missing") / "fwreport.prom";
    const TRunResult NoMetrics = Watch();
    EXPECT_EQ(NoMetrics.ExitStatus, ExitReadFailure);
    EXPECT_NE(NoMetrics.Errors.find("\n<3>the metrics file '" + PathArgument(Metrics) + "' cannot be written"),
              std::string::npos)
        << NoMetrics.Errors;
    EXPECT_TRUE(std::filesystem::exists(Baseline));  // the check itself was done
}

// Links, where this platform lets the tests make them (a Windows without
// the right to create symbolic links does not): never followed, neither as
// the baseline (with or without --accept) nor as the metrics file; what
// they point to stays byte for byte as it was.
TEST_F(CliWatch, LinksAsTheBaselineOrTheMetricsFileAreRefusedAndWhatTheyPointToStays)
{
    const auto Victim = Dir.Write("victim", "a file no run may change\n");
    std::error_code Error;
    std::filesystem::create_symlink(Victim, Baseline, Error);
    if (Error)
        GTEST_SKIP() << "no symbolic link can be made here: " << Error.message();
    for (const bool Accept : {false, true}) {
        const TRunResult Refused = Watch(Accept ? std::vector<std::string>{"--accept"} : std::vector<std::string>{});
        EXPECT_EQ(Refused.ExitStatus, ExitUsageError);
        EXPECT_EQ(Refused.Errors.rfind("<3>the baseline '" + PathArgument(Baseline) +
                                           "' is a symbolic link, which is never followed",
                                       0),
                  0u)
            << Refused.Errors;
        EXPECT_FALSE(std::filesystem::exists(Metrics));
    }
    std::filesystem::remove(Baseline);

    std::filesystem::create_symlink(Victim, Metrics);
    const TRunResult Linked = Watch();
    EXPECT_EQ(Linked.ExitStatus, ExitWriteFailure);
    EXPECT_NE(Linked.Errors.find("\n<3>the metrics file '" + PathArgument(Metrics) +
                                 "' is a symbolic link: it is not followed"),
              std::string::npos)
        << Linked.Errors;
    EXPECT_EQ(ReadFile(Victim), "a file no run may change\n");
    EXPECT_TRUE(std::filesystem::exists(Baseline));  // the check itself was done
}

std::string Sample(const std::string& Name)
{
    return PathArgument(HostFile(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name));
}

std::vector<std::string> Boot(const std::string& Guest)
{
    return {"--event-log", Sample(Guest + ".bin"), "--pcr-values", Sample(Guest + ".pcrs")};
}

// Lockdown: the segment is refused, the event log is read. The watch saves
// the measured part as the baseline, says once at info what it cannot
// read, and names the watched PCR that changed and why.
TEST_F(CliWatch, WhereTheSegmentIsRefusedTheMeasuredBootIsWatched)
{
    FakeFirmware.Failure = "Cannot read /dev/mem: the kernel is in lockdown mode";
    const std::string Refused = std::string("<6>the legacy segment of the firmware cannot be read from ") +
                                FakeFirmwareSource +
                                " (Cannot read /dev/mem: the kernel is in lockdown mode); the watch watches the "
                                "measured boot from " +
                                Sample("ovmf-tpm2.bin") + " alone\n";
    const TRunResult First = Watch(Boot("ovmf-tpm2"));
    EXPECT_EQ(First.ExitStatus, ExitSuccess);
    EXPECT_EQ(First.Errors, Refused + "<6>no baseline yet: today's firmware, measured boot (PCR 0, 2, 7) from " +
                                Sample("ovmf-tpm2.bin") + ", is saved as the baseline in " + PathArgument(Baseline) +
                                "\n");
    const auto Saved = nlohmann::json::parse(ReadFile(Baseline));
    ASSERT_TRUE(Saved.contains("measured"));
    EXPECT_TRUE(Saved["measured"].is_object());
    EXPECT_FALSE(Saved.contains("fingerprint"));
    EXPECT_EQ(Saved["segment_error"], "Cannot read /dev/mem: the kernel is in lockdown mode");
    std::string Text = ReadFile(Metrics);
    for (const char* Line : {"fwreport_read_success 0\n", "fwreport_measured_read_success 1\n",
                             "fwreport_measured_changed 0\n", "fwreport_pcr_replay_differs{pcr=\"0\",bank=\"sha256\"} 0\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << " in " << Text;
    EXPECT_EQ(Text.find("fwreport_firmware_info"), std::string::npos) << Text;

    const TRunResult Next = Watch(Boot("ovmf-tpm2"));
    EXPECT_EQ(Next.ExitStatus, ExitSuccess);
    EXPECT_EQ(Next.Errors, Refused + "<6>unchanged since the baseline: measured boot (PCR 0, 2, 7) from " +
                               Sample("ovmf-tpm2.bin") + "\n");

    const TRunResult Other = Watch(Boot("ovmf-ms-code-tpm2"));
    EXPECT_EQ(Other.ExitStatus, ExitChanged);
    EXPECT_NE(Other.Errors.find("\n<4>the firmware changed since the baseline in " + PathArgument(Baseline) +
                                "\n<4>PCR 0 changed: 6a2106d15ee55241"),
              std::string::npos)
        << Other.Errors;
    EXPECT_NE(Other.Errors.find("\n<4>  the firmware volume at base 0x820000, length 0xE0000 has a new digest: "),
              std::string::npos)
        << Other.Errors;
    EXPECT_NE(ReadFile(Metrics).find("fwreport_measured_changed 1\n"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(ReadFile(Baseline)), Saved) << "the baseline stays until a change is accepted";

    // --watch-pcrs chooses the watched set: PCR 7 alone is unchanged
    // between the two builds, PCR 4 (the boot loader) is not, PCR 0 and 2
    // are no longer looked at.
    const std::string OtherRefused =
        Refused.substr(0, Refused.find(Sample("ovmf-tpm2.bin"))) + Sample("ovmf-ms-code-tpm2.bin") + " alone\n";
    std::vector<std::string> Seven = Boot("ovmf-ms-code-tpm2");
    Seven.insert(Seven.end(), {"--watch-pcrs", "7"});
    const TRunResult OnlySeven = Watch(Seven);
    EXPECT_EQ(OnlySeven.ExitStatus, ExitSuccess) << OnlySeven.Errors;
    EXPECT_EQ(OnlySeven.Errors, OtherRefused + "<6>unchanged since the baseline: measured boot (PCR 7) from " +
                                    Sample("ovmf-ms-code-tpm2.bin") + "\n");
    std::vector<std::string> Four = Boot("ovmf-ms-code-tpm2");
    Four.insert(Four.end(), {"--watch-pcrs", "7,4"});
    const TRunResult WithFour = Watch(Four);
    EXPECT_EQ(WithFour.ExitStatus, ExitChanged);
    EXPECT_NE(WithFour.Errors.find("\n<4>PCR 4 changed: "), std::string::npos) << WithFour.Errors;
    EXPECT_EQ(WithFour.Errors.find("PCR 0 changed"), std::string::npos) << WithFour.Errors;
    EXPECT_EQ(WithFour.Errors.find("PCR 2 changed"), std::string::npos) << WithFour.Errors;

    // Neither part read: a failure, as without a log.
    const TRunResult Neither = Watch({"--event-log", PathArgument(Dir.PathOf("missing.bin"))});
    EXPECT_EQ(Neither.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Neither.Errors.rfind("<3>the event log '", 0), 0u) << Neither.Errors;
}

// A baseline an earlier version saved holds no measured part: it is
// compared by its segment, and the run says once how the part gets in.
TEST_F(CliWatch, ABaselineWithoutAMeasuredPartSaysTheNextAcceptAddsIt)
{
    ASSERT_EQ(Watch().ExitStatus, ExitSuccess);
    const std::string Old = ReadFile(Baseline);
    const TRunResult Later = Watch(Boot("ovmf-tpm2"));
    EXPECT_EQ(Later.ExitStatus, ExitSuccess);
    EXPECT_EQ(Later.Errors, "<6>the baseline in " + PathArgument(Baseline) +
                                " has no measured part (an earlier version, or a run without a log, saved it); the "
                                "next accepted change adds it, or now: " + AcceptCommand(Boot("ovmf-tpm2")) +
                                "\n<6>unchanged since the baseline: fingerprint " +
                                FingerprintOf(FakeFirmware.Region) + "\n");
    EXPECT_EQ(ReadFile(Baseline), Old);

    std::vector<std::string> Accept = Boot("ovmf-tpm2");
    Accept.push_back("--accept");
    ASSERT_EQ(Watch(Accept).ExitStatus, ExitSuccess);
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(Baseline))["measured"].is_object());
    const TRunResult After = Watch(Boot("ovmf-tpm2"));
    EXPECT_EQ(After.Errors, "<6>unchanged since the baseline: fingerprint " + FingerprintOf(FakeFirmware.Region) + "\n");
}

// A trial on an image or a saved log writes metrics only where
// --metrics-file says: its figures are not this machine's, and the node
// exporter's folder would publish them. Its hint repeats the options given.
TEST_F(CliWatch, ATrialWritesNoMetricsUnlessToldWhereAndItsHintRepeatsItsOptions)
{
    const std::optional<std::string> Folder = DefaultMetricsFolder();
    if (!Folder || !std::filesystem::is_directory(*Folder))
        GTEST_SKIP() << "this machine has no node exporter's folder for the watch to leave alone";
    const std::filesystem::path Published = std::filesystem::path(*Folder) / std::string(MetricsFileName);
    const bool WasThere = std::filesystem::exists(Published);
    const std::string Before = WasThere ? ReadFile(Published) : "";

    const std::string Image = PathArgument(Dir.Write("rom.bin", SampleRegion()));
    std::string Other = SampleRegion();
    Other[0x100] ^= 1;
    const std::string Changed = PathArgument(Dir.Write("other.bin", Other));
    const std::vector<std::vector<std::string>> Trials = {
        {"--image", Image},
        {"--image", Changed},
        {"--event-log", Sample("ovmf-tpm2.bin")},
    };
    for (const std::vector<std::string>& Trial : Trials) {
        SCOPED_TRACE(Trial[0] + " " + Trial[1]);
        std::vector<std::string> Arguments{"--watch", PathArgument(State)};
        Arguments.insert(Arguments.end(), Trial.begin(), Trial.end());
        const TRunResult Result = RunCommandLine(Arguments, TLogStyle::Plain);
        EXPECT_NE(Result.ExitStatus, ExitWriteFailure) << Result.Errors;
        EXPECT_EQ(std::filesystem::exists(Published), WasThere);
        if (WasThere) {
            EXPECT_EQ(ReadFile(Published), Before);
        }
        // After the first (which saves the baseline), the run finds a change
        // or a baseline without the measured part, and says how to accept.
        if (&Trial != &Trials.front()) {
            EXPECT_NE(Result.Errors.find(": fwreport-cli --watch " + PathArgument(State) + " --accept " + Trial[0] +
                                         " " + Trial[1] + "\n"),
                      std::string::npos)
                << Result.Errors;
        }
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The metrics view: the Prometheus text format, checked line by line against what
// the format's rules and the fixtures' bytes give, worked out by hand.
#include "PrometheusMetrics.h"
#include "RegionReport.h"

#include "Hex.h"
#include "PcrValuesText.h"

#include "ReportJsonReader.h"
#include "WatchDecision.h"
#include "ReportJsonWriter.h"

#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>

namespace {

TEST(PrometheusMetrics, EscapesBackslashQuoteAndLineFeedInLabelValues)
{
    const struct {
        std::string Value, Escaped;
    } Cases[] = {
        {"06/23/99", "06/23/99"},
        {"", ""},
        {"a\\b", "a\\\\b"},
        {"\"", "\\\""},
        {"x\ny", "x\\ny"},
        {"\\n", "\\\\n"},            // a backslash before an n is not a line feed
        {"\r\t", "\r\t"},            // the format escapes nothing else
        {"\\\"\n", "\\\\\\\"\\n"},
        {"\xC2\xA9 1999", "\xC2\xA9 1999"},  // UTF-8 as it is
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(EscapeLabelValue(Case.Value), Case.Escaped) << Case.Value;
}

const std::string ReadSuccessHead =
    "# HELP fwreport_read_success Whether the firmware segment was read and reported (1) or not "
    "(0; then no other fwreport figure is given).\n"
    "# TYPE fwreport_read_success gauge\n";

TEST(PrometheusMetrics, AReportGivesEveryFamilyWithHelpAndType)
{
    // The fixture's structures (StructuresListing): the MP pointer's
    // checksum fails, the last Plug and Play header is truncated and so
    // has no checksum sample. Its one text is the date at 0xFFFF5.
    const TFirmwareReport Report = ReportOfRegion("x", StructuresRegion());
    const std::string Sha1 = HexOf(IndependentSha1(StructuresRegion()));
    const std::string Expected =
        ReadSuccessHead + "fwreport_read_success 1\n"
        "# HELP fwreport_firmware_info The firmware segment's fingerprint, SHA-1 and BIOS date (empty when not printable).\n"
        "# TYPE fwreport_firmware_info gauge\n"
        "fwreport_firmware_info{fingerprint=\"" + Report.Fingerprint + "\",sha1=\"" + Sha1 + "\",bios_date=\"04/01/24\"} 1\n"
        "# HELP fwreport_firmware_texts The number of texts listed from the top 8 KiB of the firmware segment.\n"
        "# TYPE fwreport_firmware_texts gauge\n"
        "fwreport_firmware_texts 1\n"
        "# HELP fwreport_structure_checksum_ok Whether the checksum of a structure found in the firmware segment "
        "holds (1) or fails (0).\n"
        "# TYPE fwreport_structure_checksum_ok gauge\n"
        "fwreport_structure_checksum_ok{anchor=\"_SM3_\",address=\"0xF5980\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"_SM_\",address=\"0xF59F0\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"_DMI_\",address=\"0xF5A00\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"RSD PTR \",address=\"0xF5A20\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"_MP_\",address=\"0xF5A50\"} 0\n"
        "fwreport_structure_checksum_ok{anchor=\"$PIR\",address=\"0xF6000\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"$PnP\",address=\"0xF6100\"} 1\n"
        "fwreport_structure_checksum_ok{anchor=\"_32_\",address=\"0xF6130\"} 1\n"
        "# HELP fwreport_structure_truncated Whether a structure found in the firmware segment runs past its end "
        "or has an impossible length.\n"
        "# TYPE fwreport_structure_truncated gauge\n"
        "fwreport_structure_truncated{anchor=\"_SM3_\",address=\"0xF5980\"} 0\n"
        "fwreport_structure_truncated{anchor=\"_SM_\",address=\"0xF59F0\"} 0\n"
        "fwreport_structure_truncated{anchor=\"_DMI_\",address=\"0xF5A00\"} 0\n"
        "fwreport_structure_truncated{anchor=\"RSD PTR \",address=\"0xF5A20\"} 0\n"
        "fwreport_structure_truncated{anchor=\"_MP_\",address=\"0xF5A50\"} 0\n"
        "fwreport_structure_truncated{anchor=\"$PIR\",address=\"0xF6000\"} 0\n"
        "fwreport_structure_truncated{anchor=\"$PnP\",address=\"0xF6100\"} 0\n"
        "fwreport_structure_truncated{anchor=\"_32_\",address=\"0xF6130\"} 0\n"
        "fwreport_structure_truncated{anchor=\"$PnP\",address=\"0xF6150\"} 1\n";
    EXPECT_EQ(FormatMetrics({Report, std::nullopt}), Expected);
    // The same through the output modes, whatever the platform's newline.

    // With a comparison: two 256-byte blocks changed (0xF6000 and 0xF6100,
    // adjacent, so one range of 512 bytes).
    std::string Before = StructuresRegion();
    Before[0x6010] ^= 1;
    Before[0x61F0] ^= 1;
    const std::string Json = ReportJson({ReportOfRegion("old", Before), std::nullopt});
    const TReportComparison Comparison = CompareReports(ParseSavedReport(Json).Segment.value(), Report);
    const TComparison Compared{Comparison, std::nullopt, false};
    EXPECT_EQ(FormatMetrics({Report, std::nullopt}, &Compared),
              Expected +
                  "# HELP fwreport_firmware_changed Whether the firmware segment differs from the saved report (1) or not (0).\n"
                  "# TYPE fwreport_firmware_changed gauge\n"
                  "fwreport_firmware_changed 1\n"
                  "# HELP fwreport_firmware_changed_bytes The bytes of the 256-byte blocks of the firmware segment that "
                  "differ from the saved report.\n"
                  "# TYPE fwreport_firmware_changed_bytes gauge\n"
                  "fwreport_firmware_changed_bytes 512\n");
}

TEST(PrometheusMetrics, AFirmwareWithoutStructuresOrDateHasNoStructureFamilies)
{
    // No anchor, no printable date, no text: the structure families would
    // be HELP and TYPE without a sample, so they are left out.
    const TFirmwareReport Report = ReportOfRegion("x", std::string(0x10000, '\x01'));
    const std::string Metrics = FormatMetrics({Report, std::nullopt});
    EXPECT_NE(Metrics.find(",bios_date=\"\"} 1\n"), std::string::npos) << Metrics;
    EXPECT_NE(Metrics.find("\nfwreport_firmware_texts 0\n"), std::string::npos);
    EXPECT_EQ(Metrics.find("fwreport_structure"), std::string::npos);
}

std::string ReadSample(const std::string& Name)
{
    std::ifstream File(std::string(FWREPORT_MEASURED_SAMPLES) + "/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

// The replay's series: PCR 0-7 of every bank, 1 where Flipped (bank, PCR)
// names it.
std::string ReplayDiffersLines(std::initializer_list<const char*> Banks, std::string_view FlippedBank,
                               std::uint32_t FlippedPcr)
{
    std::string Lines;
    for (const char* Bank : Banks)
        for (std::uint32_t Pcr = 0; Pcr < 8; ++Pcr)
            Lines += "fwreport_pcr_replay_differs{pcr=\"" + std::to_string(Pcr) + "\",bank=\"" + Bank + "\"} " +
                     (Bank == FlippedBank && Pcr == FlippedPcr ? "1" : "0") + "\n";
    return Lines;
}

// A segment refused, a log read: the measured families follow the read's
// failure, each watched PCR with its value, every bank's replay verdict as
// a series of its own, the TPM's PCR 7 made to differ from the replay.
TEST(PrometheusMetrics, TheMeasuredBootGivesItsWatchedPcrsSecureBootAndDbx)
{
    TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample("ovmf-secboot-tpm2.pcrs"));
    std::string& Pcr7 = Tpm.Values.at({TpmAlgorithm::Sha256, 7});
    Pcr7[0] ^= 1;
    const TMeasuredReport Measured = BuildMeasuredReport("log", ReadSample("ovmf-secboot-tpm2.bin"), Tpm);
    auto Value = [&](std::uint32_t Pcr) { return FormatHexBytes(Tpm.Values.at({TpmAlgorithm::Sha256, Pcr})); };
    const std::string Expected =
        ReadSuccessHead + "fwreport_read_success 0\n"
        "# HELP fwreport_measured_read_success Whether the TPM's event log was read and replayed (1) or is there "
        "but cannot be read (0); not given where there is no log.\n"
        "# TYPE fwreport_measured_read_success gauge\n"
        "fwreport_measured_read_success 1\n"
        "# HELP fwreport_pcr_info A watched PCR's value (the TPM's, else the log's replay) in its bank.\n"
        "# TYPE fwreport_pcr_info gauge\n"
        "fwreport_pcr_info{pcr=\"0\",bank=\"sha256\",value=\"" + Value(0) + "\"} 1\n"
        "fwreport_pcr_info{pcr=\"2\",bank=\"sha256\",value=\"" + Value(2) + "\"} 1\n"
        "fwreport_pcr_info{pcr=\"7\",bank=\"sha256\",value=\"" + Value(7) + "\"} 1\n"
        "# HELP fwreport_pcr_replay_differs Whether the TPM's value of a PCR differs from the event log's replay "
        "in a bank (1) or not (0); a bank only the TPM gives replays as the reset value.\n"
        "# TYPE fwreport_pcr_replay_differs gauge\n" +
        ReplayDiffersLines({"sha1", "sha256", "sha384", "sha512"}, "sha256", 7) +
        "# HELP fwreport_secure_boot_enabled Whether the measured SecureBoot variable says on (1) or off (0).\n"
        "# TYPE fwreport_secure_boot_enabled gauge\n"
        "fwreport_secure_boot_enabled 1\n"
        "# HELP fwreport_dbx_entries The entries of the measured dbx, the revoked signatures and hashes.\n"
        "# TYPE fwreport_dbx_entries gauge\n"
        "fwreport_dbx_entries 1\n"
        "# HELP fwreport_measured_data_unproven Whether the data of an event whose digest covers it does not hash to "
        "that digest (1) or every such event's does (0); no fact is read from such data.\n"
        "# TYPE fwreport_measured_data_unproven gauge\n"
        "fwreport_measured_data_unproven 0\n";
    const TReport Today{std::nullopt, Measured};
    EXPECT_EQ(FormatMetrics(Today), Expected);
    // Compared with the boot whose TPM's PCR 7 was not changed.
    TComparison Compared;
    Compared.Measured = CompareMeasured(
        MeasuredStateOf(BuildMeasuredReport("log", ReadSample("ovmf-secboot-tpm2.bin"),
                                            ParsePcrValuesText(ReadSample("ovmf-secboot-tpm2.pcrs")))),
        MeasuredStateOf(Measured));
    EXPECT_EQ(FormatMetrics(Today, &Compared),
              Expected +
                  "# HELP fwreport_measured_changed Whether a watched PCR differs from the saved report's measured "
                  "part (1) or not (0).\n"
                  "# TYPE fwreport_measured_changed gauge\n"
                  "fwreport_measured_changed 1\n");

    // A saved log without the TPM's values is not judged, and a log that
    // measures no Secure Boot policy gives neither of its families.
    const TMeasuredReport Plain = BuildMeasuredReport("log", ReadSample("seabios-tpm2.bin"), {});
    const std::string Metrics = FormatMetrics({std::nullopt, Plain});
    EXPECT_NE(Metrics.find(ReplayDiffersLines({"sha1", "sha256", "sha384", "sha512"}, "", 0)), std::string::npos)
        << Metrics;
    EXPECT_EQ(Metrics.find("fwreport_secure_boot_enabled"), std::string::npos);
    EXPECT_EQ(Metrics.find("fwreport_dbx_entries"), std::string::npos);
}

// The watch's metrics are what its decision found: after a save, what
// comparing today's report with the baseline just saved gives, though no
// such comparison is made; else the decision's own comparison, or none.
TEST(PrometheusMetrics, TheWatchsFiguresFollowItsDecision)
{
    const TFirmwareReport Segment = ReportOfRegion("today", StructuresRegion());
    const TMeasuredReport Measured = BuildMeasuredReport("log", ReadSample("ovmf-tpm2.bin"),
                                                         ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs")));
    std::string OtherRegion = StructuresRegion();
    OtherRegion[0x100] ^= 0x55;
    const TSavedReport Other{SavedSegmentOf(ReportOfRegion("earlier", OtherRegion)), Measured};

    for (const TReport& Today : {TReport{Segment, Measured}, TReport{Segment, std::nullopt},
                                 TReport{std::nullopt, Measured}}) {
        const TSavedReport Saved{Today.Segment ? std::optional(SavedSegmentOf(*Today.Segment)) : std::nullopt,
                                 Today.Measured};
        const TComparison WithSaved = CompareReportParts(Saved, Today);
        const std::string Same = FormatMetrics(Today, &WithSaved);
        for (const bool Accept : {false, true}) {
            const TWatchDecision Saves = DecideWatch(TBaselineState::Missing, std::nullopt, Today, Accept);
            ASSERT_TRUE(Saves.SaveToday);
            EXPECT_EQ(FormatMetrics(Today, Saves), Same);
        }
        EXPECT_EQ(Same.find("\nfwreport_firmware_changed 0\n") != std::string::npos, Today.Segment.has_value());
        EXPECT_EQ(Same.find("\nfwreport_firmware_changed_bytes 0\n") != std::string::npos, Today.Segment.has_value());
        EXPECT_EQ(Same.find("\nfwreport_measured_changed 0\n") != std::string::npos, Today.Measured.has_value());

        const TWatchDecision Unchanged = DecideWatch(TBaselineState::Usable, Saved, Today, false);
        ASSERT_EQ(Unchanged.Outcome, TWatchOutcome::Unchanged);
        EXPECT_EQ(FormatMetrics(Today, Unchanged), Same);

        const TWatchDecision Unusable = DecideWatch(TBaselineState::Unusable, std::nullopt, Today, false);
        EXPECT_EQ(FormatMetrics(Today, Unusable), FormatMetrics(Today));
    }

    const TReport Today{Segment, Measured};
    const TWatchDecision Changed = DecideWatch(TBaselineState::Usable, Other, Today, false);
    ASSERT_EQ(Changed.Outcome, TWatchOutcome::Changed);
    const std::string Metrics = FormatMetrics(Today, Changed);
    EXPECT_EQ(Metrics, FormatMetrics(Today, &Changed.Compared));
    EXPECT_NE(Metrics.find("\nfwreport_firmware_changed 1\n"), std::string::npos);
    EXPECT_NE(Metrics.find("\nfwreport_firmware_changed_bytes 256\n"), std::string::npos);
    EXPECT_NE(Metrics.find("\nfwreport_measured_changed 0\n"), std::string::npos);

    const TWatchDecision Failed = DecideWatch(TBaselineState::Usable, Other, TReport{}, false);
    EXPECT_EQ(FormatMetrics(TReport{}, Failed), FormatMetrics(TReport{}));
}

}  // namespace

// Each bank in turn, and a bank one side alone has: the PCR's series in
// that bank says 1, every other says 0. A TPM bank the log does not list
// replays as zeros, so the firmware's extending it shows.
TEST(PrometheusMetrics, AReplayDiffersInWhicheverBankItDiffers)
{
    const TTpmPcrValues Given = ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs"));
    struct TCase {
        std::uint16_t Bank;
        std::uint32_t Pcr;
        const char* Name;
    };
    for (const TCase& Case : {TCase{TpmAlgorithm::Sha1, 0, "sha1"}, TCase{TpmAlgorithm::Sha256, 2, "sha256"},
                              TCase{TpmAlgorithm::Sha512, 7, "sha512"}}) {
        TTpmPcrValues Tpm = Given;
        Tpm.Values.at({Case.Bank, Case.Pcr})[5] ^= 0x40;
        const TMeasuredReport Measured = BuildMeasuredReport("log", ReadSample("ovmf-tpm2.bin"), Tpm);
        const std::string Metrics = FormatMetrics({std::nullopt, Measured});
        EXPECT_NE(Metrics.find(ReplayDiffersLines({"sha1", "sha256", "sha384", "sha512"}, Case.Name, Case.Pcr)),
                  std::string::npos)
            << Case.Name << "\n" << Metrics;
    }

    // The TPM's SM3 bank, which the log does not list: at its reset value
    // it agrees, extended it differs.
    TTpmPcrValues Tpm = Given;
    for (std::uint32_t Pcr = 0; Pcr < 8; ++Pcr)
        Tpm.Values[{TpmAlgorithm::Sm3_256, Pcr}] = std::string(32, '\0');
    Tpm.Values[{TpmAlgorithm::Sm3_256, 4}][0] = 1;
    const TMeasuredReport Measured = BuildMeasuredReport("log", ReadSample("ovmf-tpm2.bin"), Tpm);
    const std::string Metrics = FormatMetrics({std::nullopt, Measured});
    EXPECT_NE(Metrics.find(ReplayDiffersLines({"sha1", "sha256", "sha384", "sha512", "sm3_256"}, "sm3_256", 4)),
              std::string::npos)
        << Metrics;
}

// A machine log that is there but cannot be read is a read failure of its
// own, not a machine without a TPM (which gives no measured family).
TEST(PrometheusMetrics, AnUnreadableLogIsAFailedMeasuredRead)
{
    const std::string Failed = FormatMetrics({std::nullopt, std::nullopt, true});
    EXPECT_NE(Failed.find("\nfwreport_measured_read_success 0\n"), std::string::npos) << Failed;
    EXPECT_EQ(FormatMetrics(TReport{}).find("fwreport_measured_read_success"), std::string::npos);
}

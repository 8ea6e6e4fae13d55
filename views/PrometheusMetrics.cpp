// SPDX-License-Identifier: MIT
#include "PrometheusMetrics.h"

#include "Hex.h"
#include "MeasuredText.h"

#include <initializer_list>

namespace {

// A label's name and its raw value; the value is escaped only when Sample writes it, so callers
// pass firmware text as it is.
struct TLabel {
    std::string_view Name;
    std::string Value;
};

// Collects the exposition text in Text, which Metrics returns whole. Family must be called before
// the samples of its family, because the format groups each family's samples under its HELP and
// TYPE lines.
class TMetricsText {
public:
    // The HELP and TYPE lines; every sample of the family follows them.
    void Family(std::string_view Name, std::string_view Help)
    {
        Text.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
        // Every figure here is declared a gauge, including the 0/1 flags and the info family whose
        // value is always 1.
        Text.append("# TYPE ").append(Name).append(" gauge\n");
    }

    // With no labels the line is just the name and the value, as in "fwreport_read_success 1".
    // With labels, '{' opens the first one and ',' opens each later one, as in
    // fwreport_pcr_replay_differs{pcr="0",bank="sha256"} 0.
    void Sample(std::string_view Name, std::uint64_t Value, std::initializer_list<TLabel> Labels = {})
    {
        Text.append(Name);
        if (Labels.size() != 0) {
            const char* Separator = "{";
            for (const TLabel& Label : Labels) {
                Text.append(Separator).append(Label.Name).append("=\"");
                Text.append(EscapeLabelValue(Label.Value)).append("\"");
                Separator = ",";
            }
            Text.append("}");
        }
        // std::to_string writes the unsigned value in plain decimal, with no sign or exponent.
        Text.append(" ").append(std::to_string(Value)).append("\n");
    }

    std::string Text;
};

}  // namespace

std::string EscapeLabelValue(std::string_view Value)
{
    std::string Escaped;
    for (char Character : Value) {
        if (Character == '\\')
            Escaped.append("\\\\");
        else if (Character == '"')
            Escaped.append("\\\"");
        else if (Character == '\n')
            Escaped.append("\\n");
        else
            Escaped.push_back(Character);
    }
    return Escaped;
}

namespace {

void AppendReadSuccess(TMetricsText& Out, bool Read)
{
    // Written for every report, before any other family, so that a reader can tell a failed read
    // from a run that gave no figures.
    Out.Family("fwreport_read_success", "Whether the firmware segment was read and reported (1) or not "
                                        "(0; then no other fwreport figure is given).");
    Out.Sample("fwreport_read_success", Read ? 1 : 0);
}

void AppendFirmware(TMetricsText& Out, const TFirmwareReport& Report)
{
    Out.Family("fwreport_firmware_info",
               "The firmware segment's fingerprint, SHA-1 and BIOS date (empty when not printable).");
    // An info series: its value is fixed at 1 and the data sits in the labels. A missing BIOS date
    // gives an empty bios_date label, so the series keeps the same three labels from run to run.
    Out.Sample("fwreport_firmware_info", 1,
               {{"fingerprint", Report.Fingerprint},
                {"sha1", HexDigest(Report.Digest)},
                {"bios_date", Report.Structures.BiosDate.value_or("")}});

    Out.Family("fwreport_firmware_texts", "The number of texts listed from the top 8 KiB of the firmware segment.");
    Out.Sample("fwreport_firmware_texts", Report.Texts.size());
}

void AppendStructures(TMetricsText& Out, const std::vector<TFirmwareStructure>& Structures)
{
    // With no structures neither family is written, so no HELP or TYPE lines stand without
    // samples.
    if (Structures.empty())
        return;
    // A truncated structure's checksum is not judged: it has no sample
    // here, and 1 in the next family.
    Out.Family("fwreport_structure_checksum_ok",
               "Whether the checksum of a structure found in the firmware segment holds (1) or fails (0).");
    // Only structures whose checksum was judged get a sample; for those, the optional's value
    // gives 1 or 0.
    for (const TFirmwareStructure& Structure : Structures)
        if (Structure.ChecksumOk)
            Out.Sample("fwreport_structure_checksum_ok", *Structure.ChecksumOk ? 1 : 0,
                       {{"anchor", std::string(StructureAnchor(Structure.Kind))},
                        {"address", FirmwareAddressText(Structure.Address)}});
    Out.Family("fwreport_structure_truncated",
               "Whether a structure found in the firmware segment runs past its end or has an impossible length.");
    // Every structure gets a truncation sample. The anchor and address labels tell apart two
    // structures of the same kind.
    for (const TFirmwareStructure& Structure : Structures)
        Out.Sample("fwreport_structure_truncated", Structure.Truncation != TTruncation::None ? 1 : 0,
                   {{"anchor", std::string(StructureAnchor(Structure.Kind))},
                    {"address", FirmwareAddressText(Structure.Address)}});
}

// Bytes: those of the changed ranges; none where they were not named.
void AppendSegmentChange(TMetricsText& Out, bool Changed, std::optional<std::uint32_t> Bytes)
{
    // The changed_bytes family is written only when Bytes has a value, that is, only when the
    // ranges were counted.
    Out.Family("fwreport_firmware_changed", "Whether the firmware segment differs from the saved report (1) or not (0).");
    Out.Sample("fwreport_firmware_changed", Changed ? 1 : 0);
    if (Bytes) {
        Out.Family("fwreport_firmware_changed_bytes",
                   "The bytes of the 256-byte blocks of the firmware segment that differ from the saved report.");
        Out.Sample("fwreport_firmware_changed_bytes", *Bytes);
    }
}

// Shared by AppendMeasured and by the unreadable branch in Metrics, so the family's HELP text is
// the same whether its value is 1 or 0.
constexpr std::string_view MeasuredReadHelp =
    "Whether the TPM's event log was read and replayed (1) or is there but cannot be read (0); not given where "
    "there is no log.";

// Falls back to the algorithm's number in decimal when AlgorithmName gives no name, so an unnamed
// algorithm 0x1234 is labelled "4660".
std::string MetricBankName(std::uint16_t Algorithm)
{
    const std::string Name = AlgorithmName(Algorithm);
    return Name.empty() ? std::to_string(Algorithm) : Name;
}

void AppendMeasured(TMetricsText& Out, const TMeasuredReport& Report)
{
    Out.Family("fwreport_measured_read_success", MeasuredReadHelp);
    Out.Sample("fwreport_measured_read_success", 1);
    // pcr_info is written only when a bank was chosen. The inner loop keeps only the PCRs listed
    // in DefaultWatchedPcrs, and the value label takes the TPM's value when it is there, else the
    // replay's.
    if (Report.Bank) {
        const std::string Bank = MetricBankName(*Report.Bank);
        Out.Family("fwreport_pcr_info", "A watched PCR's value (the TPM's, else the log's replay) in its bank.");
        for (const TMeasuredPcr& Pcr : Report.Pcrs)
            for (const std::uint32_t Watched : DefaultWatchedPcrs)
                if (Pcr.Pcr == Watched)
                    Out.Sample("fwreport_pcr_info", 1,
                               {{"pcr", std::to_string(Pcr.Pcr)},
                                {"bank", Bank},
                                {"value", FormatHexBytes(Pcr.TpmValue ? *Pcr.TpmValue : Pcr.ReplayValue)}});
    }
    // One series per PCR 0-7 and bank judged, whatever the verdict: a
    // verdict is no label, so that a series lasts from run to run.
    Out.Family("fwreport_pcr_replay_differs",
               "Whether the TPM's value of a PCR differs from the event log's replay in a bank (1) or not (0); "
               "a bank only the TPM gives replays as the reset value.");
    for (const TMeasuredBank& Bank : Report.Banks)
        for (const TMeasuredPcr& Pcr : Bank.Pcrs)
            Out.Sample("fwreport_pcr_replay_differs", Pcr.Verdict == TPcrVerdict::Differs ? 1 : 0,
                       {{"pcr", std::to_string(Pcr.Pcr)}, {"bank", MetricBankName(Bank.Algorithm)}});
    // Each of these two families appears only when the log gave the fact, so an absent value is
    // never reported as 0 or as off.
    if (const std::optional<bool> SecureBoot = Report.Facts.Policy.SecureBoot) {
        Out.Family("fwreport_secure_boot_enabled", "Whether the measured SecureBoot variable says on (1) or off (0).");
        Out.Sample("fwreport_secure_boot_enabled", *SecureBoot ? 1 : 0);
    }
    if (const std::optional<std::uint64_t> Dbx = DbxEntryCount(Report.Facts)) {
        Out.Family("fwreport_dbx_entries", "The entries of the measured dbx, the revoked signatures and hashes.");
        Out.Sample("fwreport_dbx_entries", *Dbx);
    }
    Out.Family("fwreport_measured_data_unproven",
               "Whether the data of an event whose digest covers it does not hash to that digest (1) or every such "
               "event's does (0); no fact is read from such data.");
    Out.Sample("fwreport_measured_data_unproven", Report.Facts.HasUnprovenData() ? 1 : 0);
}

// What the figures of a comparison say: each none where that part was
// not compared.
struct TChangeFigures {
    // Each field stays empty where that part was not compared, and Metrics then writes no figure
    // for it.
    std::optional<bool> SegmentChanged;
    std::optional<std::uint32_t> SegmentChangedBytes;
    std::optional<bool> MeasuredChanged;
};

// A null comparison leaves every figure empty. A comparison without a segment part leaves both
// segment figures empty. MeasuredChanged is whatever the comparison's MeasuredChanged gives.
TChangeFigures FiguresOf(const TComparison* Comparison)
{
    TChangeFigures Figures;
    if (!Comparison)
        return Figures;
    if (Comparison->Segment) {
        Figures.SegmentChanged = Comparison->Segment->Changed;
        Figures.SegmentChangedBytes = ChangedByteCount(*Comparison->Segment);
    }
    Figures.MeasuredChanged = Comparison->MeasuredChanged();
    return Figures;
}

// Segment change figures are written only inside the segment branch, so no change figure appears
// when today's segment was not read. The measured read-success family is 1 with a measured report,
// 0 when the log is unreadable, and absent otherwise.
std::string Metrics(const TReport& Report, const TChangeFigures& Figures)
{
    TMetricsText Out;
    AppendReadSuccess(Out, Report.Segment.has_value());
    if (Report.Segment) {
        AppendFirmware(Out, *Report.Segment);
        AppendStructures(Out, Report.Segment->Structures.Structures);
        if (Figures.SegmentChanged)
            AppendSegmentChange(Out, *Figures.SegmentChanged, Figures.SegmentChangedBytes);
    }
    if (Report.Measured) {
        AppendMeasured(Out, *Report.Measured);
    } else if (Report.MeasuredUnreadable) {
        Out.Family("fwreport_measured_read_success", MeasuredReadHelp);
        Out.Sample("fwreport_measured_read_success", 0);
    }
    if (Figures.MeasuredChanged) {
        Out.Family("fwreport_measured_changed",
                   "Whether a watched PCR differs from the saved report's measured part (1) or not (0).");
        Out.Sample("fwreport_measured_changed", *Figures.MeasuredChanged ? 1 : 0);
    }
    return Out.Text;
}

}  // namespace

std::string FormatMetrics(const TReport& Report, const TComparison* Comparison)
{
    return Metrics(Report, FiguresOf(Comparison));
}

// Unchanged and Changed use the comparison the decision made. FirstBaseline and Accepted report a
// 0 only for the parts today's report holds. ReadFailed and BaselineUnusable fall through to a run
// with no change figures at all.
std::string FormatMetrics(const TReport& Today, const TWatchDecision& Decision)
{
    switch (Decision.Outcome) {
    case TWatchOutcome::Unchanged:
    case TWatchOutcome::Changed:
        return Metrics(Today, FiguresOf(&Decision.Compared));
    case TWatchOutcome::FirstBaseline:
    case TWatchOutcome::Accepted: {
        TChangeFigures Same;
        if (Today.Segment) {
            Same.SegmentChanged = false;
            // Zero changed bytes matches the header's promise that a new baseline shows 0 changed
            // bytes alongside fwreport_firmware_changed 0.
            Same.SegmentChangedBytes = 0;
        }
        if (Today.Measured)
            Same.MeasuredChanged = false;
        return Metrics(Today, Same);
    }
    case TWatchOutcome::ReadFailed:
    case TWatchOutcome::BaselineUnusable:
        break;
    }
    // Reached for the two outcomes that compared nothing, and for any outcome the switch does not
    // name.
    return Metrics(Today, {});
}

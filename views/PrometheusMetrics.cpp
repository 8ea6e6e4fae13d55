// SPDX-License-Identifier: MIT
#include "PrometheusMetrics.h"

#include <initializer_list>

namespace {

struct TLabel {
    std::string_view Name;
    std::string Value;
};

class TMetricsText {
public:
    // The HELP and TYPE lines; every sample of the family follows them.
    void Family(std::string_view Name, std::string_view Help)
    {
        Text.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
        Text.append("# TYPE ").append(Name).append(" gauge\n");
    }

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
    Out.Family("fwreport_read_success", "Whether the firmware segment was read and reported (1) or not "
                                        "(0; then no other fwreport figure is given).");
    Out.Sample("fwreport_read_success", Read ? 1 : 0);
}

void AppendFirmware(TMetricsText& Out, const TFirmwareReport& Report)
{
    Out.Family("fwreport_firmware_info",
               "The firmware segment's fingerprint, SHA-1 and BIOS date (empty when not printable).");
    Out.Sample("fwreport_firmware_info", 1,
               {{"fingerprint", Report.Fingerprint},
                {"sha1", HexDigest(Report.Digest)},
                {"bios_date", Report.Structures.BiosDate.value_or("")}});

    Out.Family("fwreport_firmware_texts", "The number of texts listed from the top 8 KiB of the firmware segment.");
    Out.Sample("fwreport_firmware_texts", Report.Texts.size());
}

void AppendStructures(TMetricsText& Out, const std::vector<TFirmwareStructure>& Structures)
{
    if (Structures.empty())
        return;
    // A truncated structure's checksum is not judged: it has no sample
    // here, and 1 in the next family.
    Out.Family("fwreport_structure_checksum_ok",
               "Whether the checksum of a structure found in the firmware segment holds (1) or fails (0).");
    for (const TFirmwareStructure& Structure : Structures)
        if (Structure.ChecksumOk)
            Out.Sample("fwreport_structure_checksum_ok", *Structure.ChecksumOk ? 1 : 0,
                       {{"anchor", std::string(StructureAnchor(Structure.Kind))},
                        {"address", FirmwareAddressText(Structure.Address)}});
    Out.Family("fwreport_structure_truncated",
               "Whether a structure found in the firmware segment runs past its end or has an impossible length.");
    for (const TFirmwareStructure& Structure : Structures)
        Out.Sample("fwreport_structure_truncated", Structure.Truncation != TTruncation::None ? 1 : 0,
                   {{"anchor", std::string(StructureAnchor(Structure.Kind))},
                    {"address", FirmwareAddressText(Structure.Address)}});
}

void AppendComparison(TMetricsText& Out, const TReportComparison& Comparison)
{
    Out.Family("fwreport_firmware_changed", "Whether the firmware segment differs from the saved report (1) or not (0).");
    Out.Sample("fwreport_firmware_changed", Comparison.Changed ? 1 : 0);
    if (const auto Bytes = ChangedByteCount(Comparison)) {
        Out.Family("fwreport_firmware_changed_bytes",
                   "The bytes of the 256-byte blocks of the firmware segment that differ from the saved report.");
        Out.Sample("fwreport_firmware_changed_bytes", *Bytes);
    }
}

}  // namespace

std::string FormatMetrics(const TFirmwareReport* Report, const TReportComparison* Comparison)
{
    TMetricsText Out;
    AppendReadSuccess(Out, Report != nullptr);
    if (!Report)
        return Out.Text;
    AppendFirmware(Out, *Report);
    AppendStructures(Out, Report->Structures.Structures);
    if (Comparison)
        AppendComparison(Out, *Comparison);
    return Out.Text;
}

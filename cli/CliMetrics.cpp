// SPDX-License-Identifier: MIT
#include "CliMetrics.h"

namespace {

// A label value with the three characters the format escapes.
std::string LabelValue(std::string_view Text)
{
    // Each input character is looked at once, so a backslash that the loop adds is never escaped
    // again. For example, the three characters a, ", b become the four characters a, \, ", b.
    std::string Escaped;
    for (char Character : Text) {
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

// Each metric is three lines: HELP, then TYPE (always gauge), then one sample. Labels is either
// empty or a whole {...} set, and it is appended directly after the name.
void AppendMetric(std::string& Text, std::string_view Name, std::string_view Help, std::string_view Labels,
                  std::string_view Value)
{
    Text.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
    Text.append("# TYPE ").append(Name).append(" gauge\n");
    Text.append(Name).append(Labels).append(" ").append(Value).append("\n");
}

}  // namespace

std::string FormatMetrics(const TFirmwareReport* Today, const TReportComparison* Comparison)
{
    std::string Text;
    // This line is written first and in every case, so a failed read still produces a well-formed
    // file.
    AppendMetric(Text, "fwreport_read_success", "Whether the firmware segment could be read (1) or not (0).", "",
                 Today ? "1" : "0");
    if (!Today)
        return Text;
    // The identifying values travel as labels on a sample that is always 1. The fingerprint passes
    // through LabelValue to escape it.
    AppendMetric(Text, "fwreport_firmware_info", "The firmware segment's fingerprint, as labels; always 1.",
                 "{fingerprint=\"" + LabelValue(Today->Fingerprint) + "\",sha1=\"" + HexDigest(Today->Digest) + "\"}",
                 "1");
    AppendMetric(Text, "fwreport_firmware_texts", "The number of texts listed from the top 8 KiB.", "",
                 std::to_string(Today->Texts.size()));
    // This line appears only when a comparison was made.
    if (Comparison)
        AppendMetric(Text, "fwreport_firmware_changed", "Whether the firmware differs from the saved report (1) or not (0).",
                     "", Comparison->Changed ? "1" : "0");
    return Text;
}

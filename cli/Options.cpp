// SPDX-License-Identifier: MIT
#include "Options.h"

#include <algorithm>

namespace {

constexpr std::string_view ImageOption = "--image";
constexpr std::string_view CompareOption = "--compare";

void SetMode(TCliOptions& Options, bool& ModeGiven, TOutputMode Mode)
{
    // Silently letting the last one win would hide a mistake in a script.
    if (ModeGiven)
        throw EUsageError("only one of --strings, --fingerprint, --structures, --json and --metrics may be given");
    ModeGiven = true;
    Options.Mode = Mode;
}

// "--option VALUE" or "--option=VALUE" for the options that take a value;
// the word after the option is the value whatever it looks like, so any
// file can be named. Returns false when Argument is none of them.
bool TakeValue(TCliOptions& Options, const std::vector<std::string>& Arguments, std::size_t& Index)
{
    struct TValueOption {
        std::string_view Name;
        const char* Value;
        std::optional<std::string> TCliOptions::*Member;
    };
    static const TValueOption ValueOptions[] = {
        {ImageOption, "FILE", &TCliOptions::ImagePath},
        {CompareOption, "REPORT file", &TCliOptions::ComparePath},
        {"--output", "FILE", &TCliOptions::OutputPath},
        {"--watch", "STATE-DIR folder", &TCliOptions::WatchFolder},
        {"--metrics-file", "FILE", &TCliOptions::MetricsPath},
        {"--event-log", "FILE", &TCliOptions::EventLogPath},
        {"--pcr-values", "FILE", &TCliOptions::PcrValuesPath},
        {"--watch-pcrs", "LIST of PCR numbers", &TCliOptions::WatchPcrsText},
    };
    const std::string& Argument = Arguments[Index];
    for (const TValueOption& Option : ValueOptions) {
        std::string Value;
        if (Argument == Option.Name) {
            if (Index + 1 == Arguments.size())
                throw EUsageError(std::string(Option.Name) + " needs a " + Option.Value + " name");
            Value = Arguments[++Index];
        } else if (Argument.size() > Option.Name.size() &&
                   Argument.compare(0, Option.Name.size(), Option.Name) == 0 &&
                   Argument[Option.Name.size()] == '=') {
            Value = Argument.substr(Option.Name.size() + 1);
        } else {
            continue;
        }
        std::optional<std::string>& Member = Options.*Option.Member;
        if (Member)
            throw EUsageError(std::string(Option.Name) + " may be given only once");
        if (Value.empty())
            throw EUsageError(std::string(Option.Name) + " needs a " + Option.Value + " name");
        Member = std::move(Value);
        return true;
    }
    return false;
}

// The watch makes its own files and prints only what it logs.
void CheckWatch(const TCliOptions& Options, bool ModeGiven)
{
    if (!Options.WatchFolder) {
        if (Options.Accept)
            throw EUsageError("--accept is used with --watch only");
        if (Options.MetricsPath)
            throw EUsageError("--metrics-file is used with --watch only");
        return;
    }
    if (ModeGiven || Options.ComparePath || Options.OutputPath)
        throw EUsageError(
            "--watch can be combined with --accept, --metrics-file, --image, --event-log and --pcr-values only");
}

// The measured boot is a report of its own: text or JSON, into a file or not.
void CheckMeasured(const TCliOptions& Options, bool Measured)
{
    if (!Measured) {
        // The report's measured part: in the JSON, the metrics, the
        // comparison and the watch, which the plain views do not show.
        const bool TakesLog = Options.WatchFolder || Options.ComparePath || Options.Mode == TOutputMode::Json ||
                              Options.Mode == TOutputMode::Metrics;
        for (const auto& [Given, Name] : {std::pair{Options.EventLogPath.has_value(), "--event-log"},
                                          std::pair{Options.PcrValuesPath.has_value(), "--pcr-values"}})
            if (Given && !TakesLog)
                throw EUsageError(std::string(Name) + " is used with --measured, --json, --metrics, --compare or --watch only");
        // An image is not this machine: its TPM's values judge no saved log but this machine's.
        if (Options.PcrValuesPath && Options.ImagePath && !Options.EventLogPath)
            throw EUsageError("--pcr-values with --image needs --event-log");
        return;
    }
    if ((Options.Mode != TOutputMode::Full && Options.Mode != TOutputMode::Json) || Options.ImagePath ||
        Options.ComparePath || Options.WatchFolder || Options.Accept || Options.MetricsPath)
        throw EUsageError("--measured can be combined with --event-log, --pcr-values, --json and --output only");
}

// "0,2,4,7": PCR numbers 0-23, each once, ascending in the result.
std::vector<std::uint32_t> ParseWatchedPcrs(const std::string& Text)
{
    const EUsageError Bad("--watch-pcrs takes PCR numbers 0-23 separated by commas, each once, such as 0,2,4,7");
    std::vector<std::uint32_t> Pcrs;
    std::size_t At = 0;
    while (true) {
        const std::size_t End = std::min(Text.find(',', At), Text.size());
        const std::string Number = Text.substr(At, End - At);
        if (Number.empty() || Number.size() > 2 || Number.find_first_not_of("0123456789") != std::string::npos)
            throw Bad;
        const auto Pcr = static_cast<std::uint32_t>(std::stoul(Number));
        if (Pcr > 23 || std::find(Pcrs.begin(), Pcrs.end(), Pcr) != Pcrs.end())
            throw Bad;
        Pcrs.push_back(Pcr);
        if (End == Text.size())
            break;
        At = End + 1;
    }
    std::sort(Pcrs.begin(), Pcrs.end());
    return Pcrs;
}

}  // namespace

TCliOptions ParseArguments(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    bool ModeGiven = false;
    bool Measured = false;

    for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
        const std::string& Argument = Arguments[Index];
        if (Argument == "--help" || Argument == "--version") {
            if (Arguments.size() != 1)
                throw EUsageError(Argument + " is used on its own");
            Options.Action = Argument == "--help" ? TCliAction::Help : TCliAction::Version;
        } else if (Argument == "--strings") {
            SetMode(Options, ModeGiven, TOutputMode::Strings);
        } else if (Argument == "--fingerprint") {
            SetMode(Options, ModeGiven, TOutputMode::Fingerprint);
        } else if (Argument == "--structures") {
            SetMode(Options, ModeGiven, TOutputMode::Structures);
        } else if (Argument == "--json") {
            SetMode(Options, ModeGiven, TOutputMode::Json);
        } else if (Argument == "--metrics") {
            SetMode(Options, ModeGiven, TOutputMode::Metrics);
        } else if (Argument == "--measured") {
            if (Measured)
                throw EUsageError("--measured may be given only once");
            Measured = true;
        } else if (Argument == "--accept") {
            if (Options.Accept)
                throw EUsageError("--accept may be given only once");
            Options.Accept = true;
        } else if (TakeValue(Options, Arguments, Index)) {
            // taken, with its value
        } else if (Argument.size() > 1 && Argument[0] == '-') {
            throw EUsageError("unknown option '" + Argument + "'");
        } else {
            throw EUsageError("unexpected argument '" + Argument + "'");
        }
    }
    CheckMeasured(Options, Measured);
    if (Options.WatchPcrsText) {
        if (!Options.ComparePath && !Options.WatchFolder)
            throw EUsageError("--watch-pcrs is used with --compare or --watch only");
        Options.WatchedPcrs = ParseWatchedPcrs(*Options.WatchPcrsText);
    }
    if (Measured) {
        Options.Action = TCliAction::Measured;
        return Options;
    }
    // The comparison prints its own result, plain, as JSON or as metrics.
    if (Options.ComparePath && Options.Mode != TOutputMode::Full && Options.Mode != TOutputMode::Json &&
        Options.Mode != TOutputMode::Metrics)
        throw EUsageError("--compare can be combined with --json or --metrics only");
    CheckWatch(Options, ModeGiven);
    if (Options.WatchFolder)
        Options.Action = TCliAction::Watch;
    return Options;
}

std::string UsageText()
{
    std::string Text;
    Text.append("usage: fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics]"
                " [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics] [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --watch STATE-DIR [--accept] [--metrics-file FILE] [--image FILE]").append("\n");
    Text.append("       (--json, --metrics, --compare and --watch also take [--event-log FILE] [--pcr-values FILE])")
        .append("\n");
    Text.append("       fwreport-cli --measured [--event-log FILE] [--pcr-values FILE] [--json] [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --help | --version").append("\n");
    return Text;
}

std::string HelpText()
{
    static constexpr std::string_view Lines[] = {
        "",
        "Lists the texts stored in the top 8 KiB of the PC's legacy firmware segment",
        "(physical addresses 0xF0000-0xFFFFF) and shows its fingerprint: the Base64",
        "form of the SHA-1 digest of all 64 KiB.",
        "",
        "  --image FILE   read the last 65536 bytes of FILE (a 64 KiB dump of the",
        "                 segment, or a whole firmware image whose top is mapped at",
        "                 0xFFFFF) instead of the running machine's firmware",
        "  --strings      print the listing only",
        "  --fingerprint  print the fingerprint only",
        "  --structures   print the SMBIOS, ACPI, MP, $PIR, $PnP and BIOS32 anchors",
        "                 with their checksums, the reset vector, date and model byte",
        "  --json         print all of the above as one JSON object, with a digest",
        "                 of each 256-byte block for --compare to locate changes",
        "  --metrics      print the report as Prometheus metrics (for the node",
        "                 exporter's textfile collector); also when the read fails",
        "  --compare REPORT.json",
        "                 compare with a report --json wrote earlier: print",
        "                 'unchanged' and the fingerprint, or the old and new",
        "                 fingerprint, the changed byte ranges and what they hold,",
        "                 and each text removed (-) or added (+); with --json, one",
        "                 JSON object; with --metrics, the metrics and whether",
        "                 and how many bytes changed",
        "  --output FILE  write what would be printed into FILE instead, replacing",
        "                 it in one step once all is written; on failure FILE is",
        "                 left as it was (with --metrics it is replaced even then)",
        "  --watch STATE-DIR",
        "                 one check against the baseline report in STATE-DIR: the",
        "                 first run saves it, later runs log whether the firmware",
        "                 changed; also writes metrics for Prometheus",
        "  --accept       with --watch: make today's firmware the new baseline",
        "  --metrics-file FILE",
        "                 with --watch: write the metrics into FILE (by default",
        "                 /var/lib/prometheus/node-exporter/fwreport.prom, where",
        "                 that folder exists)",
        "  --measured     show the measured boot from the TPM's event log: the TPM's",
        "                 banks, PCR 0-7 with the log's replay verdict, the firmware's",
        "                 own events, PCR 2's drivers and option ROMs, the Secure",
        "                 Boot policy of PCR 7; with --json, one JSON object",
        "  --event-log FILE",
        "                 with --measured: read a saved event log instead of the",
        "                 machine's (then the TPM's values are not read); with",
        "                 --json, --metrics, --compare and --watch: the report's",
        "                 measured part comes from FILE (without it, from the",
        "                 machine's log where there is one, unless --image is given)",
        "  --pcr-values FILE",
        "                 judge the log's replay by PCR values saved as",
        "                 'BANK INDEX HEX' lines or as tpm2_pcrread prints them",
        "  --watch-pcrs LIST",
        "                 with --compare and --watch: the PCRs whose change is a",
        "                 change, as 0,2,4,7 (by default 0,2,7; 4, 8 and 9 change",
        "                 with every kernel, boot loader or command line update)",
        "  --help         print this help",
        "  --version      print the program's version",
        "",
        "Exit status: 0 on success (a bad checksum included), 1 when the firmware",
        "cannot be read, or the machine's event log is there but cannot be read,",
        "2 for a usage error or a report file that cannot be used, 3 when",
        "--compare or --watch finds a change, 4 when --measured finds a PCR that",
        "differs from the log's replay in any bank.",
    };
    std::string Text = UsageText();
    for (std::string_view Line : Lines)
        Text.append(Line).append("\n");
    return Text;
}

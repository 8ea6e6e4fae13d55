// SPDX-License-Identifier: MIT
#include "Options.h"

#include "Modes.h"

#include <algorithm>
#include <iterator>

namespace {

// Each word with what it takes: a switch, or a value that goes into Member.
struct TWordForm {
    TWord Word;
    std::string_view Text;
    const char* Value = nullptr;  // what the value names, for messages; null: a switch
    std::optional<std::string> TOptions::*Member = nullptr;
    std::string_view Short = {};  // the same word in one letter, where it has one
};

constexpr TWordForm WordForms[] = {
    {TWord::Measured, "--measured"},
    {TWord::Accept, "--accept"},
    {TWord::MetricsFile, "--metrics-file", "FILE", &TOptions::MetricsPath},
    {TWord::Image, "--image", "FILE", &TOptions::ImagePath},
    {TWord::EventLog, "--event-log", "FILE", &TOptions::EventLogPath},
    {TWord::PcrValues, "--pcr-values", "FILE", &TOptions::PcrValuesPath},
    {TWord::WatchPcrs, "--watch-pcrs", "LIST of PCR numbers", &TOptions::WatchPcrsText},
    {TWord::Strings, "--strings"},
    {TWord::Fingerprint, "--fingerprint"},
    {TWord::Structures, "--structures"},
    {TWord::Json, "--json"},
    {TWord::Metrics, "--metrics"},
    {TWord::Compare, "--compare", "REPORT file", &TOptions::ComparePath},
    {TWord::Watch, "--watch", "STATE-DIR folder", &TOptions::WatchFolder},
    {TWord::Output, "--output", "FILE", &TOptions::OutputPath},
    {TWord::Help, "--help", nullptr, nullptr, "-h"},
    {TWord::Version, "--version"},
};

// Each word's form at the word's own index.
constexpr bool InWordOrder()
{
    for (std::size_t Index = 0; Index < std::size(WordForms); ++Index)
        if (static_cast<std::size_t>(WordForms[Index].Word) != Index)
            return false;
    return true;
}
static_assert(InWordOrder());

const TWordForm& FormOf(TWord Word)
{
    return WordForms[static_cast<unsigned>(Word)];
}

// The words of Words in their order: "a", "a or b", "a, b and c".
std::string Listed(TWords Words, std::string_view LastJoin)
{
    std::vector<std::string_view> Texts;
    for (const TWordForm& Form : WordForms)
        if (Words.Has(Form.Word))
            Texts.push_back(Form.Text);
    std::string Text;
    for (std::size_t Index = 0; Index < Texts.size(); ++Index) {
        if (Index > 0)
            Text.append(Index + 1 == Texts.size() ? " " + std::string(LastJoin) + " " : ", ");
        Text.append(Texts[Index]);
    }
    return Text;
}

// The flags of the rows that Select picks.
template <typename TSelect>
TWords FlagsOfRows(TSelect Select)
{
    TWords Flags;
    for (const TModeRow& Row : ModeRows())
        if (Row.Flag && Select(Row))
            Flags.Add(*Row.Flag);
    return Flags;
}

// A mode flag that goes with other options (as --watch does with its own)
// but not with another such flag.
bool IsViewFlag(const TModeRow& Row)
{
    return !Row.Alone && !FormOf(*Row.Flag).Member;
}

// The row whose flag Word is, if any.
const TModeRow* RowOfFlag(TWord Word)
{
    for (const TModeRow& Row : ModeRows())
        if (Row.Flag == Word)
            return &Row;
    return nullptr;
}

// "--option VALUE" or "--option=VALUE" for the options that take a value;
// the word after the option is the value whatever it looks like, so any
// file can be named. Returns the word, or none when Argument is none of
// them.
std::optional<TWord> TakeValue(TOptions& Options, const std::vector<std::string>& Arguments, std::size_t& Index)
{
    const std::string& Argument = Arguments[Index];
    for (const TWordForm& Form : WordForms) {
        if (!Form.Member)
            continue;
        const std::string_view Name = Form.Text;
        std::string Value;
        if (Argument == Name) {
            if (Index + 1 == Arguments.size())
                throw EUsageError(std::string(Name) + " needs a " + Form.Value + " name");
            Value = Arguments[++Index];
        } else if (Argument.size() > Name.size() && Argument.compare(0, Name.size(), Name) == 0 &&
                   Argument[Name.size()] == '=') {
            Value = Argument.substr(Name.size() + 1);
        } else {
            continue;
        }
        std::optional<std::string>& Member = Options.*Form.Member;
        if (Member)
            throw EUsageError(std::string(Name) + " may be given only once");
        if (Value.empty())
            throw EUsageError(std::string(Name) + " needs a " + Form.Value + " name");
        Member = std::move(Value);
        return Form.Word;
    }
    return std::nullopt;
}

// A switch: a view's flag (one at most), a flag given on its own, or one
// of --measured and --accept (each once).
void TakeSwitch(TOptions& Options, TWord Word, const std::string& Text, TWords Given, std::size_t ArgumentCount)
{
    if (const TModeRow* Row = RowOfFlag(Word)) {
        if (Row->Alone) {
            if (ArgumentCount != 1)
                throw EUsageError(Text + " is used on its own");
        } else {
            // Silently letting the last one win would hide a mistake in a script.
            const TWords ViewFlags = FlagsOfRows(IsViewFlag);
            for (const TWordForm& Form : WordForms)
                if (ViewFlags.Has(Form.Word) && Given.Has(Form.Word))
                    throw EUsageError("only one of " + Listed(ViewFlags, "and") + " may be given");
        }
        Options.Mode = Row->Mode;
        return;
    }
    if (Given.Has(Word))
        throw EUsageError(Text + " may be given only once");
    if (Word == TWord::Measured)
        Options.Measured = true;
    else
        Options.Accept = true;
}

// --measured: the measured part alone, in the views whose rows allow it.
void CheckMeasured(const TModeRow& Row, TWords Given)
{
    if (!Row.Allows.Has(TWord::Measured) ||
        !Given.Without(MeasuredAllows).Without({TWord::Measured}).Without(Row.Flag ? TWords{*Row.Flag} : TWords{})
             .Empty())
        throw EUsageError("--measured can be combined with " +
                          Listed(MeasuredAllows.With(FlagsOfRows([](const TModeRow& Row) {
                                     return Row.Allows.Has(TWord::Measured);
                                 })),
                                 "and") +
                          " only");
}

// A log and PCR values are for a run that reads the measured part.
void CheckMeasuredPart(const TOptions& Options, const TModeRow& Row, TWords Given)
{
    const bool TakesLog = Given.Has(TWord::Watch) || PartsFor(Options, Row).Measured;
    const TWords Takers =
        FlagsOfRows([](const TModeRow& Row) { return Row.Parts.Measured; }).With({TWord::Measured, TWord::Compare});
    for (const TWord Word : {TWord::EventLog, TWord::PcrValues})
        if (Given.Has(Word) && !TakesLog)
            throw EUsageError(std::string(FormOf(Word).Text) + " is used with " + Listed(Takers, "or") + " only");
    // An image is not this machine: its TPM's values judge no saved log but this machine's.
    if (Options.PcrValuesPath && Options.ImagePath && !Options.EventLogPath)
        throw EUsageError("--pcr-values with --image needs --event-log");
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
        if (Number.empty() || Number.size() > 2 || Number.find_first_not_of("0123456789") != std::string::npos ||
            (Number.size() == 2 && Number[0] == '0'))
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

std::string_view WordText(TWord Word)
{
    return FormOf(Word).Text;
}

TOptions ParseArguments(const std::vector<std::string>& Arguments)
{
    TOptions Options;
    TWords Given;

    for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
        const std::string& Argument = Arguments[Index];
        const TWordForm* Switch = nullptr;
        for (const TWordForm& Form : WordForms)
            if (!Form.Member && (Argument == Form.Text || (!Form.Short.empty() && Argument == Form.Short)))
                Switch = &Form;
        if (Switch) {
            TakeSwitch(Options, Switch->Word, Argument, Given, Arguments.size());
            Given.Add(Switch->Word);
        } else if (const std::optional<TWord> Word = TakeValue(Options, Arguments, Index)) {
            Given.Add(*Word);
        } else if (Argument.size() > 1 && Argument[0] == '-') {
            throw EUsageError("unknown option '" + Argument + "'");
        } else {
            throw EUsageError("unexpected argument '" + Argument + "'");
        }
    }

    // The view the flags chose; the watch's row takes over below.
    const TModeRow& View = ModeRow(Options.Mode);
    if (Options.Measured) {
        CheckMeasured(View, Given);
        return Options;
    }
    CheckMeasuredPart(Options, View, Given);
    // The watched PCRs are a comparison's.
    if (Given.Has(TWord::WatchPcrs)) {
        if (!Given.Has(TWord::Compare) && !Given.Has(TWord::Watch))
            throw EUsageError("--watch-pcrs is used with --compare or --watch only");
        Options.WatchedPcrs = ParseWatchedPcrs(*Options.WatchPcrsText);
    }
    if (Options.ComparePath && !View.Comparison)
        throw EUsageError("--compare can be combined with " +
                          Listed(FlagsOfRows([](const TModeRow& Row) { return Row.Comparison != nullptr; }), "or") +
                          " only");
    // A mode whose flag takes a value (the watch) allows its own options only.
    for (const TModeRow& Row : ModeRows()) {
        if (!Row.Flag || !FormOf(*Row.Flag).Member || !Given.Has(*Row.Flag))
            continue;
        if (!Given.Without(Row.Allows).Without({*Row.Flag}).Empty())
            throw EUsageError(std::string(FormOf(*Row.Flag).Text) + " can be combined with " +
                              Listed(Row.Allows, "and") + " only");
        Options.Mode = Row.Mode;
        return Options;
    }
    // Any other option goes with the modes whose rows allow it.
    for (const TWordForm& Form : WordForms)
        if (Given.Has(Form.Word) && !View.Allows.Has(Form.Word) && View.Flag != Form.Word)
            throw EUsageError(std::string(Form.Text) + " is used with " +
                              Listed(FlagsOfRows([&](const TModeRow& Row) { return Row.Allows.Has(Form.Word); }),
                                     "or") +
                              " only");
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
        "  --help, -h     print this help",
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

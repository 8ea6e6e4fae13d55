// SPDX-License-Identifier: MIT
#include "Options.h"

#include "Modes.h"

#include <algorithm>
#include <iterator>

namespace {

// Each word with what it takes: a switch, or a value that goes into Member.
struct TWordForm {
    // Words are matched to forms by this value; InWordOrder requires it to equal the form's index
    // in WordForms.
    TWord Word;
    std::string_view Text;
    // ParseArguments and TakeValue tell a switch from a value option by whether Member is null,
    // not by this text. This text only fills the "needs a ... name" and CheckNeeded messages.
    const char* Value = nullptr;  // what the value names, for messages; null: a switch
    // Points at the TOptions field that TakeValue fills. Because that field is an optional,
    // TakeValue can refuse a second --image by finding it already set.
    std::optional<std::string> TOptions::*Member = nullptr;
    std::string_view Short = {};  // the same word in one letter, where it has one
};

// Rows must follow TWord's order, one per word, or the static_asserts below stop the build. Listed
// and CheckNeeded walk this table, so every message lists words in this order, not in the order
// the user typed them.
constexpr TWordForm WordForms[] = {
    {TWord::Measured, "--measured"},
    {TWord::Accept, "--accept"},
    {TWord::MetricsFile, "--metrics-file", "FILE", &TOptions::MetricsPath},
    {TWord::Image, "--image", "FILE", &TOptions::ImagePath},
    {TWord::EventLog, "--event-log", "FILE", &TOptions::EventLogPath},
    {TWord::PcrValues, "--pcr-values", "FILE", &TOptions::PcrValuesPath},
    {TWord::Esp, "--esp", "DIR", &TOptions::EspPath},
    {TWord::WatchPcrs, "--watch-pcrs", "LIST of PCR numbers", &TOptions::WatchPcrsText},
    {TWord::Enrol, "--enrol"},
    {TWord::TpmDevice, "--tpm-device", "DEVICE", &TOptions::TpmDevice},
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
    {TWord::Verify, "--verify", "QUOTE file", &TOptions::VerifyPath},
    {TWord::Ak, "--ak", "AK.pem file", &TOptions::AkPath},
    {TWord::AkName, "--ak-name", "HEX", &TOptions::AkName},
    {TWord::Nonce, "--nonce", "HEX", &TOptions::Nonce},
    {TWord::Baseline, "--baseline", "REPORT file", &TOptions::BaselinePath},
    {TWord::State, "--state", "FILE", &TOptions::StatePath},
    {TWord::Machine, "--machine", "NAME", &TOptions::Machine},
    {TWord::MakeCredential, "--make-credential"},
    {TWord::Ek, "--ek", "EK.pem file", &TOptions::EkPath},
    {TWord::EkCa, "--ek-ca", "CA.pem file", &TOptions::EkCaPath},
    {TWord::Name, "--name", "HEX", &TOptions::CredentialName},
    {TWord::Secret, "--secret", "FILE", &TOptions::SecretPath},
    {TWord::Quote, "--quote"},
    {TWord::QuotePcrs, "--quote-pcrs", "BANKS", &TOptions::QuotePcrs},
    {TWord::Activate, "--activate", "FILE", &TOptions::ActivatePath},
};

// Each word's form at the word's own index.
constexpr bool InWordOrder()
{
    // Checks, at compile time, each index against its row's word. FormOf can then index the table
    // directly with no search.
    for (std::size_t Index = 0; Index < std::size(WordForms); ++Index)
        if (static_cast<std::size_t>(WordForms[Index].Word) != Index)
            return false;
    return true;
}
static_assert(InWordOrder());
// A set of words is one 64-bit mask.
static_assert(std::size(WordForms) <= 64);

const TWordForm& FormOf(TWord Word)
{
    // A plain array index, correct only because InWordOrder holds for every row.
    return WordForms[static_cast<unsigned>(Word)];
}

// The words of Words in their order: "a", "a or b", "a, b and c".
std::string Listed(TWords Words, std::string_view LastJoin)
{
    // Collects the texts by walking the table, so a set holding {Json, Image} is listed as
    // "--image and --json".
    std::vector<std::string_view> Texts;
    for (const TWordForm& Form : WordForms)
        if (Words.Has(Form.Word))
            Texts.push_back(Form.Text);
    std::string Text;
    // With three words, index 1 gets ", " and index 2, the last, gets " and " (LastJoin), giving
    // "a, b and c". Two words give "a and b", one gives just "a", and an empty set gives "".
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
    // Rows without a flag, such as the default Full row, never add a word, whatever Select says.
    TWords Flags;
    for (const TModeRow& Row : ModeRows())
        if (Row.Flag && Select(Row))
            Flags.Add(*Row.Flag);
    return Flags;
}

// A view of the report, chosen by its flag (--json).
bool IsReportView(const TModeRow& Row)
{
    // By the rows in Modes.cpp this picks --strings, --fingerprint, --structures, --json and
    // --metrics. The watch has no report view, Full has no flag, and --help and --version stand
    // alone.
    return Row.Flag && !Row.Alone && Row.Report != nullptr;
}

// A mode that is no view of the report but has views of its own, chosen
// by the view flags its row allows (--enrol with --json).
bool HasOwnViews(const TModeRow& Row)
{
    // Allows.Without(Allows.Without(X)) is the intersection of Allows and X. So a row has views of
    // its own when it allows at least one report-view flag: --enrol and --quote (--json), and
    // --verify (--json, --metrics).
    return Row.Flag && !Row.Alone && !Row.Allows.Without(Row.Allows.Without(FlagsOfRows(IsReportView))).Empty();
}

// A mode flag that goes with other options (as --watch does with its own)
// but not with another such flag: a view, or a mode with views of its own.
bool IsViewFlag(const TModeRow& Row)
{
    // Member must be null, so --verify, whose flag takes a file, is not a view flag even though it
    // has views of its own. This leaves --enrol and --quote beside the five report views.
    return !Row.Alone && !FormOf(*Row.Flag).Member && (IsReportView(Row) || HasOwnViews(Row));
}

// A mode that allows its own options only: one whose flag takes a value
// (--watch, --verify), or that is no view at all (--make-credential).
bool HasOwnOptions(const TModeRow& Row)
{
    // By the rows this is --watch, --verify, --make-credential and --activate.
    return Row.Flag && !Row.Alone && !IsViewFlag(Row);
}

// The options a mode cannot run without.
const std::pair<TMode, TWords> NeededOptions[] = {
    {TMode::Verify, {TWord::Ak, TWord::Nonce}},
    {TMode::MakeCredential, {TWord::Ek, TWord::Name, TWord::Secret}},
    {TMode::Quote, {TWord::Nonce}},
};

// Refuses a command line that lacks an option Row's mode needs.
void CheckNeeded(const TModeRow& Row, TWords Given);

// For --enrol the message reads "--enrol can be combined with --tpm-device, --json and --output
// only", in table order.
[[noreturn]] void OnlyItsOwn(const TModeRow& Row)
{
    throw EUsageError(std::string(FormOf(*Row.Flag).Text) + " can be combined with " + Listed(Row.Allows, "and") +
                      " only");
}

// The row whose flag Word is, if any.
const TModeRow* RowOfFlag(TWord Word)
{
    // Comparing the optional Flag with Word never matches a row without a flag.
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
    // Each value form is tried in table order. Both spellings need the whole name, so an argument
    // matches at most one form.
    const std::string& Argument = Arguments[Index];
    for (const TWordForm& Form : WordForms) {
        if (!Form.Member)
            continue;
        // Example: "--ak-name=X" against "--ak": the prefix matches, but the character after it is
        // '-', not '=', so the loop moves on and "--ak-name" matches later.
        const std::string_view Name = Form.Text;
        std::string Value;
        if (Argument == Name) {
            // The option is the last argument, so there is no value to take.
            if (Index + 1 == Arguments.size())
                throw EUsageError(std::string(Name) + " needs a " + Form.Value + " name");
            // Advancing Index here makes ParseArguments' loop skip the value, even one that starts
            // with "--".
            Value = Arguments[++Index];
        } else if (Argument.size() > Name.size() && Argument.compare(0, Name.size(), Name) == 0 &&
                   Argument[Name.size()] == '=') {
            Value = Argument.substr(Name.size() + 1);
        } else {
            continue;
        }
        std::optional<std::string>& Member = Options.*Form.Member;
        // The repeat is refused before the value's emptiness is checked, so "--image a --image="
        // reports the repeat.
        if (Member)
            throw EUsageError(std::string(Name) + " may be given only once");
        // Catches both "--image=" and an empty word after "--image", with the same message as a
        // missing value.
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
    // Given holds only the words before this one, because ParseArguments adds Word after this
    // call. That is what lets the checks below see a repeat.
    if (const TModeRow* Row = RowOfFlag(Word)) {
        if (Row->Alone) {
            // "--help" passes only as the single argument, so "--help --json" is refused whichever
            // comes first.
            if (ArgumentCount != 1)
                throw EUsageError(Text + " is used on its own");
        } else if (IsViewFlag(*Row)) {
            // Silently letting the last one win would hide a mistake in a script.
            const TWords ViewFlags = FlagsOfRows(IsViewFlag);
            // Traces: "--enrol --json" returns at the first check, keeping the mode --enrol with
            // the JSON view. "--json --enrol" breaks at the second check, then takes --enrol's
            // mode. "--json --strings" throws "only one of --strings, --fingerprint, --structures,
            // --json and --metrics may be given".
            for (const TWordForm& Form : WordForms) {
                if (!ViewFlags.Has(Form.Word) || !Given.Has(Form.Word))
                    continue;
                // A repeated report view such as "--json --json" is not caught here. It reaches
                // the "only one of" message below instead.
                if (Form.Word == Word && HasOwnViews(*Row))
                    throw EUsageError(Text + " may be given only once");
                // A mode with views of its own keeps its mode and takes the view.
                const TModeRow& Other = *RowOfFlag(Form.Word);
                // The earlier mode keeps its row, and this flag only chooses its view.
                // Options.Mode is left as it was, so the return skips the assignment below.
                if (HasOwnViews(Other) && Other.Allows.Has(Word))
                    return;
                // The break leaves the scan early, so any later view flags in the table are not
                // checked for this argument.
                if (HasOwnViews(*Row) && Row->Allows.Has(Form.Word))
                    break;
                if (HasOwnViews(Other))
                    OnlyItsOwn(Other);
                if (HasOwnViews(*Row))
                    OnlyItsOwn(*Row);
                throw EUsageError("only one of " +
                                  Listed(ViewFlags.Without(FlagsOfRows(HasOwnViews)), "and") + " may be given");
            }
        }
        // --make-credential, a switch that is no view flag, also sets its mode here without the
        // scan above.
        Options.Mode = Row->Mode;
        return;
    }
    // Only --measured and --accept reach this point, being the switches that no row takes as its
    // flag.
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
    // The command line passes only if the row allows --measured (Full, or --json) and nothing is
    // given beyond MeasuredAllows, --measured and the row's flag. "--measured --image x" is
    // refused.
    if (!Row.Allows.Has(TWord::Measured) ||
        !Given.Without(MeasuredAllows).Without({TWord::Measured}).Without(Row.Flag ? TWords{*Row.Flag} : TWords{})
             .Empty())
        throw EUsageError("--measured can be combined with " +
                          Listed(MeasuredAllows.With(FlagsOfRows([](const TModeRow& Row) {
                                     // The message therefore reads "--measured can be combined
                                     // with --event-log, --pcr-values, --esp, --json and --output
                                     // only".
                                     return Row.Allows.Has(TWord::Measured);
                                 })),
                                 "and") +
                          " only");
}

// A log and PCR values are for a run that reads the measured part.
void CheckMeasuredPart(const TOptions& Options, const TModeRow& Row, TWords Given)
{
    // --watch is tested as a word because its flag takes a value, so Options.Mode is not yet the
    // watch's here. --measured has returned before this call, so PartsFor gives the comparison's
    // parts or the row's: true for --json and --metrics, false for Full.
    const bool TakesLog = Given.Has(TWord::Watch) || PartsFor(Options, Row).Measured;
    const TWords Takers =
        FlagsOfRows([](const TModeRow& Row) { return Row.Parts.Measured; }).With({TWord::Measured, TWord::Compare});
    for (const TWord Word : {TWord::EventLog, TWord::PcrValues})
        if (Given.Has(Word) && !TakesLog)
            throw EUsageError(std::string(FormOf(Word).Text) + " is used with " + Listed(Takers, "or") + " only");
    // This runs only after the --measured branch has returned, so any --esp that reaches it is
    // refused.
    if (Given.Has(TWord::Esp) && !Options.Measured)
        throw EUsageError("--esp is used with --measured only");
    // An image is not this machine: its TPM's values judge no saved log but this machine's.
    if (Options.PcrValuesPath && Options.ImagePath && !Options.EventLogPath)
        throw EUsageError("--pcr-values with --image needs --event-log");
}

}  // namespace

std::optional<std::uint32_t> ParsePcrNumber(std::string_view Text)
{
    // Only "0"–"9" and two-digit numbers without a leading zero get through. "05", "007", "+1" and
    // "" are refused, and three digits never reach the arithmetic.
    if (Text.empty() || Text.size() > 2 || Text.find_first_not_of("0123456789") != std::string_view::npos ||
        (Text.size() == 2 && Text[0] == '0'))
        return std::nullopt;
    // Example: "23" gives 2*10+3 = 23, which is accepted; "24" gives 24, which is refused below.
    const auto Pcr = static_cast<std::uint32_t>(Text.size() == 1 ? Text[0] - '0' : (Text[0] - '0') * 10 + (Text[1] - '0'));
    return Pcr <= 23 ? std::optional<std::uint32_t>(Pcr) : std::nullopt;
}

namespace {

// "0,2,4,7": PCR numbers 0-23, each once, ascending in the result.
std::vector<std::uint32_t> ParseWatchedPcrs(const std::string& Text)
{
    // Built once and thrown as a copy. Every fault, whether an empty item, a bad number or a
    // repeat, gets this one message.
    const EUsageError Bad("--watch-pcrs takes PCR numbers 0-23 separated by commas, each once, such as 0,2,4,7");
    std::vector<std::uint32_t> Pcrs;
    std::size_t At = 0;
    while (true) {
        // find returns npos for the last item, and min clamps that to the end. For "0,2": At 0 and
        // End 1 give "0"; then At 2 and End 3 give "2", and End is the size, so the loop stops.
        const std::size_t End = std::min(Text.find(',', At), Text.size());
        // An empty item, as in "0,,2" or a trailing "0,", is refused by ParsePcrNumber.
        const std::optional<std::uint32_t> Pcr = ParsePcrNumber(std::string_view(Text).substr(At, End - At));
        // A linear search is enough, since at most 24 distinct numbers can pass.
        if (!Pcr || std::find(Pcrs.begin(), Pcrs.end(), *Pcr) != Pcrs.end())
            throw Bad;
        Pcrs.push_back(*Pcr);
        if (End == Text.size())
            break;
        At = End + 1;
    }
    // So "7,0" and "0,7" give the same {0,7}.
    std::sort(Pcrs.begin(), Pcrs.end());
    return Pcrs;
}

// Each mode is checked against its row in NeededOptions. Modes with no row there need nothing.
void CheckNeeded(const TModeRow& Row, TWords Given)
{
    for (const auto& [Mode, Needs] : NeededOptions)
        if (Mode == Row.Mode && !Needs.Without(Given).Empty()) {
            std::vector<std::string> Needed;
            for (const TWordForm& Form : WordForms)
                if (Needs.Has(Form.Word))
                    Needed.push_back(std::string(Form.Text) + " " + Form.Value);
            std::string Text;
            for (std::size_t Index = 0; Index < Needed.size(); ++Index)
                Text.append(Index == 0 ? "" : Index + 1 == Needed.size() ? " and " : ", ").append(Needed[Index]);
            throw EUsageError(std::string(FormOf(*Row.Flag).Text) + " needs " + Text);
        }
}

}  // namespace

std::string_view WordText(TWord Word)
{
    return FormOf(Word).Text;
}

// Words are taken first, and the combination is judged only after the whole line is read. Modes
// with views of their own, then --measured, then the rest are checked in turn, each branch
// returning its options.
TOptions ParseArguments(const std::vector<std::string>& Arguments)
{
    TOptions Options;
    TWords Given;

    // Each argument is tried as a switch, then as a value option, then refused. A lone "-" counts
    // as an unexpected argument, not an unknown option.
    for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
        const std::string& Argument = Arguments[Index];
        const TWordForm* Switch = nullptr;
        for (const TWordForm& Form : WordForms)
            if (!Form.Member && (Argument == Form.Text || (!Form.Short.empty() && Argument == Form.Short)))
                Switch = &Form;
        if (Switch) {
            TakeSwitch(Options, Switch->Word, Argument, Given, Arguments.size());
            // Added only after TakeSwitch, so TakeSwitch can tell a repeat from a first use.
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
    // A mode with views of its own allows its own options only.
    if (HasOwnViews(View)) {
        // Any word outside the row's allows, other than its own flag, is refused. "--enrol --image
        // x" gets OnlyItsOwn's message.
        if (!Given.Without(View.Allows).Without({*View.Flag}).Empty())
            OnlyItsOwn(View);
        CheckNeeded(View, Given);
        // The JSON view of --enrol or --quote is kept as a flag, since Mode stays the own-views
        // mode.
        Options.Json = Given.Has(TWord::Json);
        return Options;
    }
    if (Options.Measured) {
        // --measured is checked here and returns, so the event-log, --watch-pcrs and --compare
        // checks below never apply to it.
        CheckMeasured(View, Given);
        return Options;
    }
    CheckMeasuredPart(Options, View, Given);
    // The watched PCRs are a comparison's.
    if (Given.Has(TWord::WatchPcrs)) {
        // Watch's value flag is tested as a word, since its mode is set only further down.
        if (!Given.Has(TWord::Compare) && !Given.Has(TWord::Watch))
            throw EUsageError("--watch-pcrs is used with --compare or --watch only");
        // WatchPcrsText is set, since Given holds WatchPcrs only after TakeValue filled it.
        Options.WatchedPcrs = ParseWatchedPcrs(*Options.WatchPcrsText);
    }
    // Only Full, --json and --metrics have comparison views, and Full has no flag, so the message
    // is "--compare can be combined with --json or --metrics only".
    if (Options.ComparePath && !View.Comparison)
        throw EUsageError("--compare can be combined with " +
                          Listed(FlagsOfRows([](const TModeRow& Row) { return Row.Comparison != nullptr; }), "or") +
                          " only");
    // A mode whose flag takes a value (the watch, the verifier) or that is
    // no view (--make-credential) allows its own options only, and the
    // options it needs; a view flag it allows chooses its view.
    for (const TModeRow& Row : ModeRows()) {
        // Rows are tried in table order, and the first one whose flag was given decides. "--verify
        // q --json" came through TakeSwitch as the --json view, then becomes --verify with Json
        // set.
        if (!HasOwnOptions(Row) || !Given.Has(*Row.Flag))
            continue;
        // "--watch d --verify q" is refused here with --watch's own list, because --watch's row
        // comes first.
        if (!Given.Without(Row.Allows).Without({*Row.Flag}).Empty())
            OnlyItsOwn(Row);
        CheckNeeded(Row, Given);
        Options.Json = Given.Has(TWord::Json);
        Options.Metrics = Given.Has(TWord::Metrics);
        // This replaces whatever view TakeSwitch chose, which survives only as the Json and
        // Metrics booleans.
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
    // The synopsis is written by hand and is not drawn from the rows, so a new mode's row does not
    // change it.
    std::string Text;
    Text.append("usage: fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics]"
                " [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics] [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --watch STATE-DIR [--accept] [--metrics-file FILE] [--image FILE]").append("\n");
    Text.append("       (--json, --metrics, --compare and --watch also take [--event-log FILE] [--pcr-values FILE])")
        .append("\n");
    Text.append("       fwreport-cli --measured [--event-log FILE] [--pcr-values FILE] [--esp DIR] [--json] [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --enrol [--tpm-device DEVICE] [--json] [--output FILE]").append("\n");
    Text.append("       fwreport-cli --verify QUOTE.json --ak AK.pem --nonce HEX [--ak-name HEX]"
                " [--baseline REPORT.json]")
        .append("\n");
    Text.append("                    [--state FILE] [--machine NAME] [--json | --metrics] [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --make-credential --ek EK.pem [--ek-ca CA.pem] --name HEX --secret FILE"
                " [--output FILE]")
        .append("\n");
    Text.append("       fwreport-cli --quote --nonce HEX [--json] [--quote-pcrs BANKS] [--event-log FILE]"
                " [--tpm-device DEVICE]")
        .append("\n");
    Text.append("                    [--output FILE]").append("\n");
    Text.append("       fwreport-cli --activate FILE [--tpm-device DEVICE] [--output FILE]").append("\n");
    Text.append("       fwreport-cli --help | --version").append("\n");
    return Text;
}

std::string HelpText()
{
    // Each line gets an LF below. The leading empty line leaves a blank line between the synopsis
    // and the description.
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
        "  --esp DIR      with --measured: check the boot applications against the",
        "                 files in DIR instead of the mounted EFI system partition",
        "                 (/boot/efi; with --event-log none is checked without it)",
        "  --watch-pcrs LIST",
        "                 with --compare and --watch: the PCRs whose change is a",
        "                 change, as 0,2,4,7 (by default 0,2,7; 4, 8 and 9 change",
        "                 with every kernel, boot loader or command line update)",
        "  --enrol        show who this TPM is, for a verifier to enrol it: its EK",
        "                 certificates (NV 0x01C00002 RSA, 0x01C0000A ECC) as PEM,",
        "                 the public keys of the default EK templates as PEM and",
        "                 as TPM2B_PUBLIC (hex), and the attestation key's public",
        "                 key and name, derived from a fixed template each time",
        "                 (docs/attestation.md); with --json, one JSON object",
        "  --tpm-device DEVICE",
        "                 with --enrol, --quote and --activate: the TPM to talk to",
        "                 instead of the machine's",
        "                 (/dev/tpmrm0, else /dev/tpm0; TBS on Windows): a TPM",
        "                 character device's PATH, unix:PATH for a software TPM's",
        "                 socket (swtpm --server type=unixio,path=PATH) or",
        "                 tcp:HOST:PORT (swtpm --server type=tcp,port=PORT)",
        "  --quote        with --nonce HEX: the report (the segment where it can be",
        "                 read, the measured part with its whole log) and a TPM",
        "                 quote of PCR 0, 2 and 7 in every bank the log has by the",
        "                 derived AK, with the nonce; with --json, one JSON object",
        "                 that --verify checks. A TPM 1.2 is not quoted",
        "  --quote-pcrs BANKS",
        "                 with --quote: these PCRs instead (sha256:0,2,7+sha1:0)",
        "  --activate FILE",
        "                 print the secret of a credential blob (tpm2_makecredential's",
        "                 or --make-credential's), which only this TPM's EK and AK",
        "                 recover",
        "  --verify QUOTE.json",
        "                 verify a quote that --quote --json wrote: the signature by",
        "                 the enrolled AK (--ak AK.pem, and --ak-name HEX where",
        "                 kept), the nonce (--nonce HEX), the AK's attributes, the",
        "                 PCR selection and digest, and the replay of the report's",
        "                 own event log; with --baseline REPORT.json, what changed",
        "                 since; with --state FILE, refuse a TPM clock, reset or",
        "                 restart count lower than the last quote verified, and",
        "                 keep this one; --machine NAME labels the metrics",
        "                 (not in the Windows build)",
        "  --make-credential",
        "                 seal --secret FILE (1-32 bytes) to the RSA EK --ek EK.pem",
        "                 and the AK's name --name HEX, as tpm2_makecredential -T",
        "                 none writes it (not in the Windows build)",
        "  --ek-ca CA.pem with --make-credential: --ek is the EK certificate as",
        "                 --enrol prints it, which must verify against the CA",
        "                 certificates (roots and intermediates, PEM) in CA.pem;",
        "                 the credential is sealed to the certificate's key",
        "  --help, -h     print this help",
        "  --version      print the program's version",
        "",
        "Exit status: 0 on success (a bad checksum included), 1 when the firmware",
        "cannot be read (or the machine's event log is there but cannot be read),",
        "2 for a usage error or a report file that cannot be used,",
        "3 when --compare or --watch finds a change (or --verify, against its",
        "baseline); --verify refuses a quote with 4 (unreadable), 5 (not a quote),",
        "6 (nonce), 7 (AK attributes), 8 (not the enrolled AK), 9 (signature),",
        "10 (PCR selection), 11 (PCR digest), 12 (log replay), 13 (counters went",
        "back): the first fault found; each fault has its own line. --measured",
        "exits 12 when a PCR differs from the log's replay in any bank.",
        "--make-credential --ek-ca exits 14 when the EK certificate does not",
        "verify against the CA certificates.",
    };
    // The help starts with the usage text, so --help prints the synopsis first.
    std::string Text = UsageText();
    for (std::string_view Line : Lines)
        Text.append(Line).append("\n");
    return Text;
}

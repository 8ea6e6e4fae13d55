/*
 * Turns the argument list into a TCliOptions in one left-to-right pass, and builds the usage and
 * help texts. Each word is matched in turn against the fixed options and against the --image and
 * --compare forms (a separate word, or joined with '='). Anything else is rejected as an unknown
 * option or a stray argument, and every rejection is an EUsageError. Modes go through SetMode and
 * paths through SetImagePath or TakeComparePath, which refuse a second occurrence or an empty
 * name. After the pass, one cross-check restricts --compare to the full, JSON or metrics output.
 */
#include "CliOptions.h"

namespace {

constexpr std::string_view ImageOption = "--image";
constexpr std::string_view CompareOption = "--compare";

// ModeGiven, rather than Mode, records whether a mode option was seen, because Mode starts at
// Full. For example, "--json --metrics" throws at --metrics.
void SetMode(TCliOptions& Options, bool& ModeGiven, TOutputMode Mode)
{
    // Silently letting the last one win would hide a mistake in a script.
    if (ModeGiven)
        throw EUsageError("only one of --strings, --fingerprint, --structures, --json and --metrics may be given");
    ModeGiven = true;
    Options.Mode = Mode;
}

void SetImagePath(TCliOptions& Options, std::string Path)
{
    // ImagePath starts empty, so a value here can only come from an earlier --image.
    if (Options.ImagePath)
        throw EUsageError("--image may be given only once");
    // Reached by "--image=", which yields an empty path.
    if (Path.empty())
        throw EUsageError("--image needs a FILE name");
    Options.ImagePath = std::move(Path);
}

// "--compare FILE" or "--compare=FILE"; the word after the option is the
// file name whatever it looks like, as for --image.
bool TakeComparePath(TCliOptions& Options, const std::vector<std::string>& Arguments, std::size_t& Index)
{
    // Index is taken by reference: consuming the separate file word advances the caller's loop
    // past it.
    const std::string& Argument = Arguments[Index];
    std::string Path;
    if (Argument == CompareOption) {
        // The option is the last word, so it has no file name after it.
        if (Index + 1 == Arguments.size())
            throw EUsageError("--compare needs a REPORT file name");
        Path = Arguments[++Index];
    } else if (Argument.size() > CompareOption.size() &&
               Argument.compare(0, CompareOption.size(), CompareOption) == 0 &&
               Argument[CompareOption.size()] == '=') {
        // For example, "--compare=old.json": the option is 9 characters long, so substr(10) gives
        // "old.json".
        Path = Argument.substr(CompareOption.size() + 1);
    } else {
        // Not a --compare form at all, so ParseArguments goes on to its remaining branches.
        return false;
    }
    // This check runs after the file word is taken, so "--compare a --compare b" fails at the
    // second occurrence.
    if (Options.ComparePath)
        throw EUsageError("--compare may be given only once");
    if (Path.empty())
        throw EUsageError("--compare needs a REPORT file name");
    Options.ComparePath = std::move(Path);
    return true;
}

}  // namespace

TCliOptions ParseArguments(const std::vector<std::string>& Arguments)
{
    TCliOptions Options;
    bool ModeGiven = false;

    // Index may also be advanced inside the loop body, when --image or --compare takes the next
    // word.
    for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
        const std::string& Argument = Arguments[Index];
        if (Argument == "--help" || Argument == "--version") {
            // --help and --version must be the only argument; "--help --json" throws here.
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
        } else if (Argument == ImageOption) {
            // The next argument is the file name even when it begins with
            // '-', so any file can be named.
            if (Index + 1 == Arguments.size())
                throw EUsageError("--image needs a FILE name");
            SetImagePath(Options, Arguments[++Index]);
        } else if (Argument.size() > ImageOption.size() &&
                   Argument.compare(0, ImageOption.size(), ImageOption) == 0 &&
                   Argument[ImageOption.size()] == '=') {
            // "--image=x" is taken here, because the character right after the option is '='.
            // "--imagex" fails that test and falls through to the unknown-option branch.
            SetImagePath(Options, Argument.substr(ImageOption.size() + 1));
        } else if (TakeComparePath(Options, Arguments, Index)) {
            // taken, with its file name
        } else if (Argument.size() > 1 && Argument[0] == '-') {
            // Any word longer than one character that starts with '-' ends up here. A lone "-"
            // fails the size test and is reported below as an unexpected argument.
            throw EUsageError("unknown option '" + Argument + "'");
        } else {
            throw EUsageError("unexpected argument '" + Argument + "'");
        }
    }
    // The comparison prints its own result, plain, as JSON or as metrics.
    if (Options.ComparePath && Options.Mode != TOutputMode::Full && Options.Mode != TOutputMode::Json &&
        Options.Mode != TOutputMode::Metrics)
        throw EUsageError("--compare can be combined with --json or --metrics only");
    // The --compare check above runs after the whole pass, so the mode may come before or after
    // --compare. "--strings" combined with --compare is refused in either order.
    return Options;
}

// The caller supplies Newline, so the same text serves both LF and CR LF output.
std::string UsageText(std::string_view Newline)
{
    std::string Text;
    Text.append("usage: fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics]").append(Newline);
    Text.append("       fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics]").append(Newline);
    Text.append("       fwreport-cli --help | --version").append(Newline);
    return Text;
}

std::string HelpText(std::string_view Newline)
{
    // Empty entries become blank lines once each entry is followed by Newline below.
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
        "  --help         print this help",
        "  --version      print the program's version",
        "",
        "Exit status: 0 on success (a bad checksum included), 1 when the firmware",
        "cannot be read, 2 for a usage error or a report file that cannot be used,",
        "3 when --compare finds a change.",
    };
    // The help begins with the same synopsis that a usage error prints.
    std::string Text = UsageText(Newline);
    for (std::string_view Line : Lines)
        Text.append(Line).append(Newline);
    return Text;
}

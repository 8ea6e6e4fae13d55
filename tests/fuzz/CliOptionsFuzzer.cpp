// SPDX-License-Identifier: MIT
// fwreport-cli's command-line parser on any arguments. The input is split at
// each zero byte into arguments. The parser gives options or EUsageError,
// never another exception, and what it accepts follows the synopsis.
#include "FuzzCheck.h"

#include "Options.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Given(const std::vector<std::string>& Arguments, std::string_view Option)
{
    return std::find(Arguments.begin(), Arguments.end(), Option) != Arguments.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::vector<std::string> Arguments;
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    std::size_t Start = 0;
    while (Start < Input.size()) {
        const std::size_t End = std::min(Input.find('\0', Start), Input.size());
        Arguments.emplace_back(Input.substr(Start, End - Start));
        Start = End + 1;
    }

    TOptions Options;
    try {
        Options = ParseArguments(Arguments);
    } catch (const EUsageError& Error) {
        FUZZ_CHECK(*Error.what() != '\0');
        return 0;
    }
    if (Options.ComparePath)
        FUZZ_CHECK(Options.Mode == TMode::Full || Options.Mode == TMode::Json ||
                   Options.Mode == TMode::Metrics);
    // The watch makes its own files and takes no mode, comparison or output.
    FUZZ_CHECK((Options.Mode == TMode::Watch) == Options.WatchFolder.has_value());
    if (Options.WatchFolder)
        FUZZ_CHECK(!Options.Measured && !Options.ComparePath && !Options.OutputPath);
    else
        FUZZ_CHECK(!Options.Accept && !Options.MetricsPath);
    // --measured is the plain view or the JSON of the measured part alone.
    if (Options.Measured)
        FUZZ_CHECK((Options.Mode == TMode::Full || Options.Mode == TMode::Json) && !Options.ImagePath &&
                   !Options.ComparePath);
    // A log is taken only where the run shows its measured part, or
    // quotes it.
    if ((Options.EventLogPath || Options.PcrValuesPath) && Options.Mode != TMode::Watch && !Options.Measured)
        FUZZ_CHECK(Options.ComparePath || Options.Mode == TMode::Json || Options.Mode == TMode::Metrics ||
                   (Options.Mode == TMode::Quote && !Options.PcrValuesPath));
    // The ESP is checked only by the measured part shown alone.
    if (Options.EspPath)
        FUZZ_CHECK(Options.Measured);
    if (Options.PcrValuesPath && Options.ImagePath && !Options.Measured)
        FUZZ_CHECK(Options.EventLogPath.has_value());
    // --help and --version stand alone; as the word after --image or
    // --compare they are file names.
    const bool Alone = Arguments.size() == 1;
    FUZZ_CHECK((Options.Mode == TMode::Help) == (Alone && (Arguments[0] == "--help" || Arguments[0] == "-h")));
    FUZZ_CHECK((Options.Mode == TMode::Version) == (Alone && Arguments[0] == "--version"));
    // A path the parser accepted was given on the command line as it is,
    // after its option or after "OPTION=".
    if (Options.ImagePath)
        FUZZ_CHECK(!Options.ImagePath->empty() &&
                   (Given(Arguments, *Options.ImagePath) || Given(Arguments, "--image=" + *Options.ImagePath)));
    if (Options.ComparePath)
        FUZZ_CHECK(!Options.ComparePath->empty() &&
                   (Given(Arguments, *Options.ComparePath) || Given(Arguments, "--compare=" + *Options.ComparePath)));
    return 0;
}

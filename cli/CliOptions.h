// The command line of fwreport-cli:
//   fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics]
//   fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics]
//   fwreport-cli --help | --version
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class TCliAction { Report, Help, Version };

// What a report run prints: the listing and the fingerprint (the default),
// the listing only, the fingerprint only, the well-known structures, or one
// JSON object (which holds the structures too), or Prometheus metrics.
enum class TOutputMode { Full, Strings, Fingerprint, Structures, Json, Metrics };

struct TCliOptions {
    TCliAction Action = TCliAction::Report;
    TOutputMode Mode = TOutputMode::Full;
    std::optional<std::string> ImagePath;  // none: the running machine's firmware
    std::optional<std::string> ComparePath;  // a report to compare with; Mode is then Full, Json or Metrics
};

// A command line that does not follow the synopsis; what() names the problem.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments exclude the program name. Throws EUsageError.
TCliOptions ParseArguments(const std::vector<std::string>& Arguments);

// The synopsis, one line per form, each line ended by Newline.
std::string UsageText(std::string_view Newline);

// The synopsis followed by what the program does and what each option means.
std::string HelpText(std::string_view Newline);

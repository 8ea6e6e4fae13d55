// SPDX-License-Identifier: MIT
// The command line of fwreport-cli:
//   fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics] [--output FILE]
//   fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics] [--output FILE]
//   fwreport-cli --watch STATE-DIR [--accept] [--metrics-file FILE] [--image FILE]
// --compare and --watch also take --watch-pcrs LIST.
//   fwreport-cli --measured [--event-log FILE] [--pcr-values FILE] [--json] [--output FILE]
//   fwreport-cli --help | --version
// --json, --metrics, --compare and --watch also take --event-log FILE and
// --pcr-values FILE, for the report's measured part.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Watch: one check against the baseline kept in a state folder (Watch.h).
// Measured: the measured boot from the TPM's event log (MeasuredRun.h).
enum class TCliAction { Report, Watch, Help, Version, Measured };

// What a report run prints: the listing and the fingerprint (the default),
// the listing only, the fingerprint only, the well-known structures, or one
// JSON object (which holds the structures too), or Prometheus metrics.
enum class TOutputMode { Full, Strings, Fingerprint, Structures, Json, Metrics };

struct TCliOptions {
    TCliAction Action = TCliAction::Report;
    TOutputMode Mode = TOutputMode::Full;
    std::optional<std::string> ImagePath;  // none: the running machine's firmware
    std::optional<std::string> ComparePath;  // a report to compare with; Mode is then Full, Json or Metrics
    std::optional<std::string> OutputPath;   // what is printed goes into this file instead
    std::optional<std::string> WatchFolder;  // Action Watch: the state folder
    bool Accept = false;                     // Action Watch: make today's report the baseline
    std::optional<std::string> MetricsPath;  // Action Watch: where the metrics go
    std::optional<std::string> EventLogPath;   // a saved log instead of the machine's (--measured, the measured part)
    std::optional<std::string> PcrValuesPath;  // saved PCR values instead of the TPM's
    // --compare, --watch: the PCRs the measured comparison watches
    // (--watch-pcrs LIST, as "0,2,4,7"), ascending, each once.
    std::optional<std::string> WatchPcrsText;
    std::vector<std::uint32_t> WatchedPcrs = {0, 2, 7};
};

// A command line that does not follow the synopsis; what() names the problem.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments exclude the program name. Throws EUsageError.
TCliOptions ParseArguments(const std::vector<std::string>& Arguments);

// The synopsis, one line per form, each line ended by LF.
std::string UsageText();

// The synopsis followed by what the program does and what each option means.
std::string HelpText();

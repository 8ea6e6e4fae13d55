// SPDX-License-Identifier: MIT
// The command line of fwreport-cli:
//   fwreport-cli [--image FILE] [--strings | --fingerprint | --structures | --json | --metrics] [--output FILE]
//   fwreport-cli [--image FILE] --compare REPORT.json [--json | --metrics] [--output FILE]
//   fwreport-cli --watch STATE-DIR [--accept] [--metrics-file FILE] [--image FILE]
//   fwreport-cli --measured [--event-log FILE] [--pcr-values FILE] [--esp DIR] [--json] [--output FILE]
//   fwreport-cli --enrol [--tpm-device DEVICE] [--json] [--output FILE]
//   fwreport-cli --verify QUOTE.json --ak AK.pem --nonce HEX [--ak-name HEX] [--baseline REPORT.json]
//                [--state FILE] [--machine NAME] [--json | --metrics] [--output FILE]
//   fwreport-cli --make-credential --ek EK.pem [--ek-ca CA.pem] --name HEX --secret FILE [--output FILE]
//   fwreport-cli --quote --nonce HEX [--json] [--quote-pcrs BANKS] [--event-log FILE] [--tpm-device DEVICE]
//                [--output FILE]
//   fwreport-cli --activate FILE [--tpm-device DEVICE] [--output FILE]
//   fwreport-cli --help | --version
// --json, --metrics, --compare and --watch also take --event-log FILE and
// --pcr-values FILE, for the report's measured part; --compare and --watch
// take --watch-pcrs LIST. Which options go with
// which mode is the mode table's (Modes.h); here they are read and checked.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The modes, one row each in the mode table (Modes.cpp).
// Verify, MakeCredential: the attestation's verifier side (AttestationRun.h).
enum class TMode {
    Full, Strings, Fingerprint, Structures, Json, Metrics, Watch, Help, Version, Enrol, Verify, MakeCredential,
    Quote, Activate,
};

// The words of the command line, in the order in which a message that
// lists several of them gives them.
enum class TWord : std::uint8_t {
    Measured, Accept, MetricsFile, Image, EventLog, PcrValues, Esp, WatchPcrs, Enrol, TpmDevice, Strings, Fingerprint, Structures,
    Json, Metrics, Compare, Watch, Output, Help, Version, Verify, Ak, AkName, Nonce, Baseline, State, Machine,
    MakeCredential, Ek, EkCa, Name, Secret, Quote, QuotePcrs, Activate,
};

// A set of words.
class TWords {
public:
    constexpr TWords() = default;
    constexpr TWords(std::initializer_list<TWord> Words)
    {
        for (const TWord Word : Words)
            Bits |= Bit(Word);
    }
    constexpr bool Has(TWord Word) const { return (Bits & Bit(Word)) != 0; }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr TWords& Add(TWord Word) { Bits |= Bit(Word); return *this; }
    constexpr TWords With(TWords Other) const { TWords Both = *this; Both.Bits |= Other.Bits; return Both; }
    constexpr TWords Without(TWords Other) const { TWords Rest = *this; Rest.Bits &= ~Other.Bits; return Rest; }

private:
    static constexpr std::uint64_t Bit(TWord Word) { return std::uint64_t{1} << static_cast<unsigned>(Word); }
    std::uint64_t Bits = 0;  // room for 64 words
};

// The word as it is written on the command line ("--event-log").
std::string_view WordText(TWord Word);

struct TOptions {
    TMode Mode = TMode::Full;
    // --measured: the report is the measured part alone, from the whole log
    // (in the modes whose row allows it: the plain view and the JSON).
    bool Measured = false;
    std::optional<std::string> ImagePath;  // none: the running machine's firmware
    std::optional<std::string> ComparePath;  // a report to compare with, in a mode that has a comparison view
    std::optional<std::string> OutputPath;   // what is printed goes into this file instead
    std::optional<std::string> WatchFolder;  // Mode Watch: the state folder
    bool Accept = false;                     // Mode Watch: make today's report the baseline
    std::optional<std::string> MetricsPath;  // Mode Watch: where the metrics go
    std::optional<std::string> EventLogPath;   // a saved log instead of the machine's (the measured part)
    std::optional<std::string> PcrValuesPath;  // saved PCR values instead of the TPM's
    // --measured: the folder whose files the boot applications are checked
    // against, instead of the machine's mounted EFI system partition.
    std::optional<std::string> EspPath;
    // --compare, --watch: the PCRs the measured comparison watches
    // (--watch-pcrs LIST, as "0,2,4,7"), ascending, each once.
    std::optional<std::string> WatchPcrsText;
    std::vector<std::uint32_t> WatchedPcrs = {0, 2, 7};
    std::optional<std::string> TpmDevice;      // Mode Enrol: the TPM to talk to (TpmTransport.h); none: the machine's
    // A mode with views of its own (--enrol) in its JSON view: --json was given beside its flag.
    bool Json = false;
    // The same for --metrics (--verify's metrics view).
    bool Metrics = false;
    // Mode Verify: the quote's report, the enrolled AK (PEM, and its name
    // where given), the nonce chosen, the report compared with, the file
    // that keeps the machine's last quote, the metrics' machine label.
    std::optional<std::string> VerifyPath, AkPath, AkName, Nonce, BaselinePath, StatePath, Machine;
    // Mode MakeCredential: the EK (PEM), the AK's name (hex), the secret's
    // file, and the CA certificates that the EK's certificate must verify
    // against (then EkPath is that certificate).
    std::optional<std::string> EkPath, CredentialName, SecretPath, EkCaPath;
    // Mode Quote: the PCRs to quote instead of the watched ones (Nonce above).
    std::optional<std::string> QuotePcrs;
    // Mode Activate: the credential blob.
    std::optional<std::string> ActivatePath;
};

// A command line that does not follow the synopsis; what() names the problem.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments exclude the program name. Throws EUsageError.
TOptions ParseArguments(const std::vector<std::string>& Arguments);

// A PCR number as the command line gives it (--watch-pcrs, --quote-pcrs):
// "0" to "23" in decimal, with no sign, blank or leading zero.
std::optional<std::uint32_t> ParsePcrNumber(std::string_view Text);

// The synopsis, one line per form, each line ended by LF.
std::string UsageText();

// The synopsis followed by what the program does and what each option means.
std::string HelpText();

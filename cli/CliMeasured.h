// SPDX-License-Identifier: MIT
// fwreport-cli --measured: the measured boot from the TPM's event log (the
// machine's, or --event-log FILE) and the TPM's PCR values (the machine's,
// or --pcr-values FILE), as text or JSON.
#pragma once

#include "CliOptions.h"
#include "CliRun.h"

#include <string_view>

TCliResult RunMeasured(const TCliOptions& Options, std::string_view Newline);

// SPDX-License-Identifier: MIT
// fwreport-cli --measured: the measured boot from the TPM's event log (the
// machine's, or --event-log FILE) and the TPM's PCR values (the machine's,
// or --pcr-values FILE), as text or JSON.
#pragma once

#include "CliResult.h"
#include "Options.h"

TCliResult RunMeasured(const TCliOptions& Options);

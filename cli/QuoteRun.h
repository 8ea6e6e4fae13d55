// SPDX-License-Identifier: MIT
// The machine's side of attestation on the command line, through the TPM
// command layer (measured/Tpm2Commands.h) and this system's transport:
//   fwreport-cli --quote --nonce HEX [--json] [--quote-pcrs BANKS]
//     [--event-log FILE] [--tpm-device DEVICE] [--output FILE]: the report
//     (the segment where it can be read, the measured part with its whole
//     log) and a quote of the watched PCRs by the derived AK;
//   fwreport-cli --activate FILE [--tpm-device DEVICE] [--output FILE]:
//     the secret of a credential blob (tpm2_makecredential's file),
//     recovered by this TPM's EK and AK.
#pragma once

#include "Modes.h"

TRunResult RunQuote(const TOptions& Options, const TModeRow& Row, TLogStyle Style);
TRunResult RunActivate(const TOptions& Options, const TModeRow& Row, TLogStyle Style);

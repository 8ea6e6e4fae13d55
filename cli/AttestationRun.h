// SPDX-License-Identifier: MIT
// The verifier's side of attestation on the command line:
//   fwreport-cli --verify QUOTE.json --ak AK.pem --nonce HEX ...: a quote
//     that --quote --json wrote, judged (measured/Attestation.h) and shown
//     as text, JSON or metrics (views/AttestationViews.h);
//   fwreport-cli --make-credential --ek EK.pem --name HEX --secret FILE: a
//     credential blob as tpm2_makecredential -T none writes it.
// The signature and the EK's encryption are libcrypto's (TpmCrypto.h), on
// Linux; the Windows build has neither, and its two modes
// (win32/AttestationRun.cpp) end with ExitUsageError and one line saying so.
#pragma once

#include "Attestation.h"
#include "Modes.h"
#include "Options.h"
#include "RunResult.h"

#include <optional>

// --verify's statuses beside the run's (RunResult.h): 0 verified, 3
// verified and changed since --baseline, 2 for a file that cannot be used,
// and for a refused quote the first fault's, 4 to 13.
inline int QuoteFaultExitStatus(TQuoteFault Fault)
{
    return 4 + static_cast<int>(Fault);
}

// The rows' runs (Modes.cpp).
TRunResult RunVerify(const TOptions& Options, const TModeRow& Row, TLogStyle Style);
TRunResult RunMakeCredential(const TOptions& Options, const TModeRow& Row, TLogStyle Style);

// SPDX-License-Identifier: MIT
// fwreport-cli --enrol: who this TPM is (its EK certificates, EK public
// keys and the attestation key), from the machine's TPM or the one
// --tpm-device names, as text or JSON.
#pragma once

#include "Modes.h"

// The Enrol row's run; never throws for what a TPM or a user can cause.
TRunResult RunEnrol(const TOptions& Options, const TModeRow& Row, TLogStyle Style);

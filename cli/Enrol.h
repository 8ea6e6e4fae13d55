// SPDX-License-Identifier: MIT
// fwreport-cli --enrol: who this TPM is (its EK certificates, EK public
// keys and the attestation key), from the machine's TPM or the one
// --tpm-device names, as text or JSON.
#pragma once

#include "Options.h"
#include "RunResult.h"

TCliResult RunEnrol(const TCliOptions& Options);

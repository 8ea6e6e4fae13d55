// SPDX-License-Identifier: MIT
// The running machine's measured boot: the TPM's event log as the system
// keeps it, and the PCR values the TPM reports. Each system's reader lives
// in its folder (linux/: securityfs and sysfs; win32/: TBS).
#pragma once

#include "Replay.h"

#include <stdexcept>
#include <string>

// Why the log could not be had; NoTpm tells "nothing to read here" apart
// from a failure to read what is there.
enum class TMeasuredReadProblem { NoTpm, NotPermitted, Failed };

class EMeasuredReadError : public std::runtime_error {
public:
    EMeasuredReadError(TMeasuredReadProblem Problem, const std::string& Message)
        : std::runtime_error(Message), Problem(Problem)
    {
    }
    TMeasuredReadProblem Problem;
};

// The machine's event log, whole. Throws EMeasuredReadError whose message
// names the source, the reason and what would help.
std::string ReadMachineEventLog();

// Where ReadMachineEventLog reads ("/sys/kernel/security/tpm0/binary_bios_measurements",
// "Tbsi_Get_TCG_Log").
std::string MachineEventLogSource();

// The TPM's PCR values, as far as the system shows them to this program;
// empty (no values) where it shows none. Never throws for a missing TPM.
TTpmPcrValues ReadMachinePcrValues();

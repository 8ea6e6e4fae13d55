// SPDX-License-Identifier: MIT
// Whether an event's digests prove its data. For the event types whose
// digest is the hash of their data (or of a part of it), the data is
// hashed in every bank this code computes and compared with the event's
// digest: a fact is read from data only when the digests prove it. Pure.
#pragma once

#include "EventLog.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// grub measures each command and command line into PCR 8 as the digest of
// the text alone, and logs it with one of these prefixes and a NUL.
inline constexpr std::string_view GrubCommandPrefix = "grub_cmd: ";
inline constexpr std::string_view KernelCommandLinePrefix = "kernel_cmdline: ";
inline constexpr std::string_view ModuleCommandLinePrefix = "module_cmdline: ";
inline constexpr std::array<std::string_view, 3> GrubPrefixes = {GrubCommandPrefix, KernelCommandLinePrefix,
                                                                 ModuleCommandLinePrefix};

enum class TDataProof {
    Proven,      // every bank this code computes holds the digest of the data
    Differs,     // a bank's digest is not the data's: the data is not what was measured
    NotCovered,  // the event's digest is of something else (an image in memory, a file)
    NoBank,      // the digest covers the data, but in no bank this code computes
};

struct TEventProof {
    TDataProof Proof = TDataProof::NotCovered;
    std::vector<std::uint16_t> DifferingBanks;  // for Differs, in the log's order
};

// The proof of Event's data, by its type (and, for EV_IPL, its PCR and
// text): EV_S_CRTM_VERSION, EV_SEPARATOR, EV_ACTION, EV_EFI_ACTION, the
// UEFI variable events, the GPT events and grub's strings in PCR 8 are
// covered; every other type is NotCovered.
TEventProof ProveEventData(const TLogEvent& Event);

// SPDX-License-Identifier: MIT
// The words for the measured facts that the text and JSON views share: a
// device path's, a proof's, a fact problem's, a boot event kind's key.
// Pure: no I/O.
#pragma once

#include "BootFiles.h"
#include "MeasuredFacts.h"

#include <string>

// The path's nodes, and "(bad node)" where a node's length does not fit.
std::string DevicePathWords(const TDevicePath& Path);

// "unproven", ... for a fact whose digests do not prove it; empty for a
// proven one or one whose digest does not cover its data.
std::string ProofWords(TDataProof Proof);

// The name the profile gives an event type ("EV_S_CRTM_VERSION"), or an
// empty string for a type it does not define.
std::string EventTypeName(std::uint32_t Type);

// The event type's name in the firmware profile, else "event type 0x..".
std::string EventTypeWords(std::uint32_t Type);

// A fact problem as one sentence without its event number, such as
// "EV_EFI_VARIABLE_DRIVER_CONFIG: its data is not what its sha256 digest is of".
std::string FactProblemWords(const TFactProblem& Problem);

// The JSON key of a boot event's kind ("boot_order", "grub_command", ...).
std::string BootEventKindKey(TBootEventKind Kind);

// What the partition holds for a boot application, as the text view says
// it after "on disk: " ("the same", "differs in sha1, sha256", "not a PE
// image: ...", "not on the ESP", ...).
std::string OnDiskWords(const TBootFileCheck& Check);

// The JSON key of an on-disk verdict ("same", "differs", "not_pe", ...).
std::string OnDiskKey(TOnDiskVerdict Verdict);

// SPDX-License-Identifier: MIT
// The window's way to the firmware when the user may not open /dev/mem: the
// helper fwreport-read-firmware, run as root by pkexec once polkit agrees.
// The paths are parameters, so that tests can put stand-ins in their place;
// the window's ReadFirmware passes the ones fixed when it was built.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct TPrivilegedReader {
    std::string Pkexec;    // absolute path of pkexec
    std::string Helper;    // absolute path of fwreport-read-firmware
    std::string Lockdown;  // the kernel's lockdown state (securityfs)
    // The TPM's event log (securityfs), which a refusal names where it is
    // there; empty: none is looked for.
    std::string EventLog;
    // How long pkexec may take, a person's answer to polkit's password
    // dialog included: generous, as someone has to read it and type.
    std::chrono::milliseconds Patience = std::chrono::minutes(5);
};

// Runs "Pkexec Helper ADDRESS COUNT" (no shell; standard input /dev/null)
// and returns exactly the Count bytes the helper wrote. Throws
// std::runtime_error with a message for a person when pkexec's request was
// cancelled (its status 126) or refused (127, "Not authorized"), when pkexec
// could not run the helper (127), when the helper failed (1: its own
// message) or gave another number of bytes. The wait ends when pkexec's own
// process ends, whatever it left holding the pipes; pkexec is stopped
// (SIGKILL) and the read fails when it has not ended within Patience, or
// when more than Count bytes came on standard output or more than 1 MiB on
// standard error.
std::string ReadThroughPkexec(const TPrivilegedReader& Reader, std::uint32_t Address, std::uint32_t Count);

// The firmware segment as the helper gave it, kept for the process's later
// reads: the window makes two reads and must not ask twice for a password,
// whatever polkit is set to keep.
struct TPrivilegedSegment {
    std::string Bytes;  // all 64 KiB, or empty until read
};

// Returns ReadDirectly(); when that throws an EPhysicalMemoryError for want
// of privilege (EACCES, or EPERM for a user who is not root) on a kernel not
// in lockdown, and both pkexec and the helper are installed, returns the
// range from Kept, which ReadThroughPkexec fills with the whole segment the
// first time. Every other failure is passed on as it is, so that no password
// is asked for where it cannot help. Under lockdown a refusal says so,
// whoever asked; a refusal names the TPM's event log where it is there. Requires a range that RequireFirmwareRange accepts.
std::string ReadWithPrivilegeIfNeeded(const TPrivilegedReader& Reader, TPrivilegedSegment& Kept,
                                      const std::function<std::string()>& ReadDirectly,
                                      const std::string& DevicePath, std::uint32_t Address, std::uint32_t Count);

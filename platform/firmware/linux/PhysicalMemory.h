// SPDX-License-Identifier: MIT
// Reading physical memory through a memory device such as /dev/mem. The
// device path is a parameter so that the reader can be pointed at a file
// standing in for memory.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

// The system's memory device: its byte at offset N is physical address N.
inline constexpr char PhysicalMemoryDevice[] = "/dev/mem";

// How ReadPhysicalMemory gets the bytes: map the page-aligned range and copy
// it, falling back to read() where the device cannot be mapped; or read()
// only.
enum class TPhysicalMemoryAccess { MapOrRead, Read };

// What the running kernel says about why its memory device may be refused,
// and whether the TPM's event log is there to be read instead.
struct TMachineReadFacts {
    std::optional<std::string> LockdownMode;  // "integrity" or "confidentiality"
    bool EventLogPresent = false;
};

// Where the kernel says so (securityfs); parameters in tests.
inline constexpr char KernelLockdownFile[] = "/sys/kernel/security/lockdown";
inline constexpr char KernelEventLogFile[] = "/sys/kernel/security/tpm0/binary_bios_measurements";

// Reads LockdownPath (the word in brackets, "[none]" meaning none) and
// whether EventLogPath exists; a file that cannot be read says nothing.
TMachineReadFacts ReadMachineReadFacts(const std::string& LockdownPath = KernelLockdownFile,
                                       const std::string& EventLogPath = KernelEventLogFile);

// A range of physical memory that could not be read. The message names the
// range, the device, the operating system's reason and what would help.
class EPhysicalMemoryError : public std::runtime_error {
public:
    // Code is the operating system's reason; Detail replaces its text where
    // there is no such code (a device that ends too early).
    EPhysicalMemoryError(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                         std::error_code Code, const std::string& Detail = {});
    // The same refusal told for this machine: a kernel in lockdown refuses
    // everyone, which is said once, in place of the reasons that do not
    // apply; where the device is refused or absent and the TPM's event log
    // is there, the message names what still reads the firmware's identity.
    EPhysicalMemoryError(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                         std::error_code Code, const TMachineReadFacts& Facts);
    std::error_code Code() const { return ErrorCode; }

private:
    std::error_code ErrorCode;
};

// Rethrows Error as told for the machine that Facts describe, where they
// add to it (EPERM under lockdown; EACCES, EPERM or ENOENT with an event
// log); otherwise rethrows it as it is.
[[noreturn]] void ThrowForMachine(const EPhysicalMemoryError& Error, const std::string& DevicePath,
                                  std::uint64_t Address, std::uint64_t Count, const TMachineReadFacts& Facts);

// Returns the Count bytes stored at physical addresses Address onward, read
// from DevicePath, whose byte at offset N is physical address N. The device
// is opened read-only; nothing is written. Throws EPhysicalMemoryError.
std::string ReadPhysicalMemory(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                               TPhysicalMemoryAccess Access = TPhysicalMemoryAccess::MapOrRead);

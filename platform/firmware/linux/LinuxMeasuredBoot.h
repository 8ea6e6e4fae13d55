// SPDX-License-Identifier: MIT
// The Linux readers of the measured boot with their paths as parameters,
// so tests point them at files standing in for securityfs and sysfs.
#pragma once


#include "firmware/MeasuredBoot.h"

#include <string>

constexpr const char* DefaultEventLogPath = "/sys/kernel/security/tpm0/binary_bios_measurements";
constexpr const char* DefaultTpmClassPath = "/sys/class/tpm/tpm0";
constexpr const char* DefaultEspMountPoint = "/boot/efi";

// Whether Path is a folder that a file system is mounted on.
bool IsMountPoint(const std::string& Path);

// The log file whole, at most MaxEventLogSize bytes. SecurityfsRoot is
// where securityfs is mounted, to tell "not mounted" from "no TPM".
std::string ReadEventLogFile(const std::string& LogPath, const std::string& SecurityfsRoot);

// The PCR values under TpmClassPath: pcr-<bank>/<n> (TPM 2.0, kernel 5.12
// and later), else device/pcrs (TPM 1.2); tpm_version_major.
TTpmPcrValues ReadPcrValuesFrom(const std::string& TpmClassPath);

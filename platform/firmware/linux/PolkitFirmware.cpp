// SPDX-License-Identifier: MIT
// ReadFirmware for the window on Linux: /dev/mem as the user may read it,
// and where only root may, through the helper that pkexec runs as root once
// polkit agrees (PrivilegedRead.h). fwreport-cli links the plain reader
// (Firmware.cpp) instead: a script must never wait on a password dialog.
#include "firmware/Firmware.h"

#include "PhysicalMemory.h"
#include "PrivilegedRead.h"

#ifndef FWREPORT_PKEXEC_PATH
#error "FWREPORT_PKEXEC_PATH must name pkexec"
#endif
#ifndef FWREPORT_HELPER_PATH
#error "FWREPORT_HELPER_PATH must name the installed fwreport-read-firmware"
#endif

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    RequireFirmwareRange(Address, Count);
    static const TPrivilegedReader Reader{FWREPORT_PKEXEC_PATH, FWREPORT_HELPER_PATH, KernelLockdownFile,
                                          KernelEventLogFile};
    static TPrivilegedSegment Kept;
    return ReadWithPrivilegeIfNeeded(
        Reader, Kept, [&] { return ReadPhysicalMemory(PhysicalMemoryDevice, Address, Count); }, PhysicalMemoryDevice, Address,
        Count);
}

std::string FirmwareSourceName()
{
    return PhysicalMemoryDevice;
}

// SPDX-License-Identifier: MIT
// ReadFirmware on a memory image: a file whose byte at offset N stands for
// physical address N, read by the same reader as /dev/mem. It lets the real
// window show a real firmware image on a machine without /dev/mem.
#include "firmware/Firmware.h"
#include "PhysicalMemory.h"

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    RequireFirmwareRange(Address, Count);
    return ReadPhysicalMemory(FWREPORT_MEMORY_IMAGE, Address, Count);
}

std::string FirmwareSourceName()
{
    return FWREPORT_MEMORY_IMAGE;
}

// SPDX-License-Identifier: MIT
// ReadFirmware for Linux: the firmware segment is read from /dev/mem, whose
// offsets are physical addresses.
#include "firmware/Firmware.h"

#include "PhysicalMemory.h"

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    RequireFirmwareRange(Address, Count);
    try {
        return ReadPhysicalMemory(PhysicalMemoryDevice, Address, Count);
    } catch (const EPhysicalMemoryError& Error) {
        ThrowForMachine(Error, PhysicalMemoryDevice, Address, Count, ReadMachineReadFacts());
    }
}

std::string FirmwareSourceName()
{
    return PhysicalMemoryDevice;
}

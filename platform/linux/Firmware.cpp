// ReadFirmware for Linux: the firmware segment is read from /dev/mem, whose
// offsets are physical addresses.
#include "Firmware.h"

#include "PhysicalMemory.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace {

const char* const MemoryDevice = "/dev/mem";

}  // namespace

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    // Only the legacy firmware segment is ever read: a wrong range is a fault
    // of the caller, not a reason to look at other memory.
    if (Address < 0xF0000 || std::uint64_t{Address} + Count > 0x100000) {
        char Text[128];
        std::snprintf(Text, sizeof Text, "%" PRIu32 " bytes from address 0x%05" PRIX32, Count, Address);
        throw std::out_of_range(std::string(Text) + " lie outside the firmware segment 0xF0000-0xFFFFF.");
    }
    return ReadPhysicalMemory(MemoryDevice, Address, Count);
}

std::string FirmwareSourceName()
{
    return MemoryDevice;
}

// SPDX-License-Identifier: MIT
// Written without the printf family, which would bring a whole formatter
// into the Windows programs that must stay small.
#include "FirmwareSegment.h"

#include "Hex.h"

#include <stdexcept>

std::string FirmwareAddressText(std::uint32_t Address)
{
    return FormatPrefixedHex(Address);
}

void RequireFirmwareRange(std::uint32_t Address, std::uint32_t Count)
{
    // IsWithin compares in 64 bits, so no sum can wrap. For example, 16 bytes from 0xFFFF0 pass
    // while 17 fail, and zero bytes at 0x100000 pass as an empty read at the end.
    if (!IsWithin(Address, Count, FirmwareRegionAddress, FirmwareRegionSize))
        throw std::out_of_range("ReadFirmware: " + std::to_string(Count) + " bytes from " +
                                FirmwareAddressText(Address) +
                                " do not lie within the firmware segment 0xF0000-0xFFFFF.");
}

void RequireFirmwareSize(std::string_view Bytes, std::size_t Size, const char* What)
{
    // The size must match exactly; a longer buffer is rejected too.
    if (Bytes.size() != Size)
        throw std::invalid_argument(std::string(What) + " must be " + std::to_string(Size) + " bytes, not " +
                                    std::to_string(Bytes.size()));
}

void RequireFirmwareRegion(std::string_view Region)
{
    RequireFirmwareSize(Region, FirmwareRegionSize, "the firmware region");
}

std::string_view FirmwareStringsWindow(std::string_view Region)
{
    RequireFirmwareRegion(Region);
    // The window starts 0xE000 bytes into Region and points into Region's storage, so it is valid
    // only while that storage lives.
    return Region.substr(FirmwareStringsAddress - FirmwareRegionAddress, FirmwareStringsSize);
}

// SPDX-License-Identifier: MIT
// The checks of a live read shared by every ReadFirmware and its callers.
// Written without the printf family, which would bring a whole formatter
// into the Windows programs that must stay small.
#include "firmware/Firmware.h"

#include <algorithm>
#include <stdexcept>

void RequireFirmwareLength(std::string_view Bytes, std::uint32_t Count)
{
    // The scan and the digest rely on getting exactly the bytes they asked for.
    if (Bytes.size() != Count)
        throw std::runtime_error("The firmware reader returned " + std::to_string(Bytes.size()) +
                                 " bytes instead of " + std::to_string(Count) + ".");
}

void RequireFirmwareBytes(std::string_view Bytes, std::uint32_t Address, const std::string& Source)
{
    if (Bytes.empty() || !std::all_of(Bytes.begin(), Bytes.end(), [](char Byte) { return Byte == 0; }))
        return;
    const std::uint32_t Last = Address + static_cast<std::uint32_t>(Bytes.size() - 1);
    throw std::runtime_error("The firmware could not be read: " + Source + " holds only zero bytes at " +
                             FirmwareAddressText(Address) + "-" + FirmwareAddressText(Last) +
                             ", so what is there is not a firmware image. Either this machine has no legacy "
                             "firmware segment (it starts by UEFI without a compatibility module), or the "
                             "system shows zeros in its place, as a Linux kernel built with "
                             "CONFIG_STRICT_DEVMEM does for the pages it restricts.");
}

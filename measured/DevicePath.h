// SPDX-License-Identifier: MIT
// EFI_DEVICE_PATH_PROTOCOL, as image loads and boot options hold it. Pure:
// the nodes are written in the usual short notation of the UEFI device path
// text form for the nodes that name firmware images and boot files, other
// nodes by type and subtype. A node whose length does not fit ends the
// walk, and says so in a value the views word.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct TDevicePath {
    std::string Text;      // the nodes read, joined by '/'
    std::string FilePath;  // the file path nodes joined ("\EFI\BOOT\BOOTX64.EFI"), UTF-8
    bool BadNode = false;  // a node's length runs past the path or is below 4
    bool Empty() const { return Text.empty() && !BadNode; }
    bool operator==(const TDevicePath&) const = default;
};

TDevicePath ReadDevicePath(std::span<const std::uint8_t> Bytes);

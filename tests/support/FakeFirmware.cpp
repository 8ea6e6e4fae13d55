// SPDX-License-Identifier: MIT
#include "FakeFirmware.h"

#include "firmware/Firmware.h"

#include <stdexcept>

// The single shared fake that every ReadFirmware call consults. Its region, failure settings and
// recorded calls persist from test to test until Reset.
TFakeFirmware FakeFirmware;

std::vector<std::uint32_t> TFakeFirmware::ReadAddresses() const
{
    std::vector<std::uint32_t> Addresses;
    for (const auto& [Address, Count] : Calls)
        Addresses.push_back(Address);
    return Addresses;
}

void TFakeFirmware::Place(std::uint32_t Address, const std::string& Bytes)
{
    // Address is physical, so 0xFFFF0 becomes offset 0xFFF0. Bytes that run past the end are
    // appended and lengthen the region, which makes the next ReadFirmware throw.
    Region.replace(Address - FirmwareRegionAddress, Bytes.size(), Bytes);
}

void TFakeFirmware::PlaceResetVector()
{
    Place(0xFFFF0, std::string("\xEA\x5B\xE0\x00\xF0", 5));
}

void TFakeFirmware::Reset()
{
    *this = TFakeFirmware();
}

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    FakeFirmware.Calls.emplace_back(Address, Count);
    if (FakeFirmware.OnRead)
        FakeFirmware.OnRead(Address);
    // With FailAt unset, every read fails; with it set, only reads starting there fail. The call
    // is recorded and OnRead is told before this check, so a failed read still appears in Calls.
    if (FakeFirmware.Failure && (!FakeFirmware.FailAt || *FakeFirmware.FailAt == Address))
        throw std::runtime_error(*FakeFirmware.Failure);
    // The range is checked only after the injected failure, so a Failure message wins even for an
    // out-of-range request.
    RequireFirmwareRange(Address, Count);
    // A test that sets a region of another size is at fault, not the caller.
    if (FakeFirmware.Region.size() != FirmwareRegionSize)
        throw std::logic_error("ReadFirmware called without a 64 KiB region");
    // ShortBy trims the returned length: 16 bytes asked with ShortBy 3 return 13.
    return FakeFirmware.Region.substr(Address - FirmwareRegionAddress, Count - FakeFirmware.ShortBy.value_or(0));
}

std::string FirmwareSourceName()
{
    return FakeFirmwareSource;
}

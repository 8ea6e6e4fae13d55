/*
 * Stands in for the platform's firmware reader in the in-process tests. Each call is logged in
 * FakeFirmware.Calls before anything can fail. It then throws the set Failure, checks the range,
 * and serves the bytes from the 64 KiB Region.
 */
#include "FakeFirmware.h"

#include "Firmware.h"

#include <stdexcept>

TFakeFirmware FakeFirmware;

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    FakeFirmware.Calls.emplace_back(Address, Count);
    if (FakeFirmware.Failure && (!FakeFirmware.FailingCount || *FakeFirmware.FailingCount == Count))
        throw std::runtime_error(*FakeFirmware.Failure);
    RequireFirmwareRange(Address, Count);
    if (FakeFirmware.Region.size() != FirmwareRegionSize)
        throw std::logic_error("ReadFirmware called without a 64 KiB region");
    return FakeFirmware.Region.substr(Address - FirmwareRegionAddress, Count);
}

std::string FirmwareSourceName()
{
    return FakeFirmwareSource;
}

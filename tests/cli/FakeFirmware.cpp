#include "FakeFirmware.h"

#include "Firmware.h"

#include <stdexcept>

TFakeFirmware FakeFirmware;

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    FakeFirmware.Calls.emplace_back(Address, Count);
    if (FakeFirmware.Failure && (!FakeFirmware.FailingCount || *FakeFirmware.FailingCount == Count))
        throw std::runtime_error(*FakeFirmware.Failure);
    if (Address < 0xF0000 || Address + Count > 0x100000 || FakeFirmware.Region.size() != 0x10000)
        throw std::logic_error("ReadFirmware called outside 0xF0000..0xFFFFF or without a region");
    return FakeFirmware.Region.substr(Address - 0xF0000, Count);
}

std::string FirmwareSourceName()
{
    return FakeFirmwareSource;
}

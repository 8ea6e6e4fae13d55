#include "TestFirmware.h"

#include "Firmware.h"

#include <stdexcept>

TTestFirmware TestFirmware;

void TTestFirmware::Place(std::uint32_t Address, const std::string& Bytes)
{
    Region.replace(Address - 0xF0000, Bytes.size(), Bytes);
}

void TTestFirmware::Reset()
{
    *this = TTestFirmware();
}

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    TestFirmware.Reads.push_back(Address);
    if (TestFirmware.OnRead)
        TestFirmware.OnRead(Address);
    if (TestFirmware.FailAt == Address)
        throw std::runtime_error(TestFirmware.FailMessage);
    if (Address < 0xF0000 || Count > 0x100000 - Address)
        throw std::out_of_range("firmware read outside 0xF0000..0xFFFFF");
    return TestFirmware.Region.substr(Address - 0xF0000, Count - TestFirmware.ShortBy.value_or(0));
}

std::string FirmwareSourceName()
{
    return "test region";
}

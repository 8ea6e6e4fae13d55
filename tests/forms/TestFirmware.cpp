/*
 * Backs ReadFirmware and FirmwareSourceName with the global TestFirmware, which tests fill with
 * Place and restore with Reset. Each read is logged and passed to OnRead before FailAt or the
 * range check can throw, so even a failing read appears in Reads.
 */
#include "TestFirmware.h"

#include "Firmware.h"

#include <stdexcept>

TTestFirmware TestFirmware;

void TTestFirmware::Place(std::uint32_t Address, const std::string& Bytes)
{
    Region.replace(Address - FirmwareRegionAddress, Bytes.size(), Bytes);
}

void TTestFirmware::PlaceResetVector()
{
    Place(0xFFFF0, std::string("\xEA\x5B\xE0\x00\xF0", 5));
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
    RequireFirmwareRange(Address, Count);
    return TestFirmware.Region.substr(Address - FirmwareRegionAddress, Count - TestFirmware.ShortBy.value_or(0));
}

std::string FirmwareSourceName()
{
    return "test region";
}

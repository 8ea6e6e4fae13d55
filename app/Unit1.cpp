#include "Unit1.h"

#include "Firmware.h"
#include "FirmwareReport.h"

#include <stdexcept>

TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm(Unit1FormDescription)
{
    Publish("Memo1", Memo1);
    Publish("Edit1", Edit1);
    PublishHandler("FormCreate", &TForm1::FormCreate);
}

void TForm1::FormCreate(TComponent* /*Sender*/)
{
    std::string Listing;
    GetFirmwareStrings(Listing);
    Memo1->Lines.SetText(Listing);

    std::string Fingerprint;
    GetFirmwareFingerprint(Fingerprint);
    Edit1->SetText(Fingerprint);
}

namespace {

// The scan and the digest rely on getting exactly the bytes they asked for.
std::string ReadFirmwareExactly(std::uint32_t Address, std::uint32_t Count)
{
    std::string Bytes = ReadFirmware(Address, Count);
    if (Bytes.size() != Count)
        throw std::runtime_error("The firmware reader returned " + std::to_string(Bytes.size()) +
                                 " bytes instead of " + std::to_string(Count) + ".");
    return Bytes;
}

}  // namespace

void GetFirmwareStrings(std::string& Listing)
{
    const std::string Window = ReadFirmwareExactly(FirmwareStringsAddress, FirmwareStringsSize);
    Listing = BuildFirmwareListing(FindFirmwareTexts(Window, FirmwareStringsAddress));
}

void GetFirmwareFingerprint(std::string& Fingerprint)
{
    Fingerprint = ReadFirmwareExactly(FirmwareRegionAddress, FirmwareRegionSize);
    Fingerprint = FirmwareFingerprint(Fingerprint);
}

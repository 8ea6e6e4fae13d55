// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "firmware/Firmware.h"
#include "FirmwareTexts.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm(Unit1FormDescription)
{
    Publish("Memo1", Memo1);
    Publish("Edit1", Edit1);
    PublishHandler("FormCreate", &TForm1::FormCreate);
}

// The listing is shown before the fingerprint is computed; each result is built in a local string
// first and only then handed to its control.
void TForm1::FormCreate(TComponent* /*Sender*/)
{
    std::string Listing;
    GetFirmwareStrings(Listing);
    Memo1->Lines.SetText(Listing);

    std::string Fingerprint;
    GetFirmwareFingerprint(Fingerprint);
    Edit1->SetText(Fingerprint);
}

void GetFirmwareStrings(std::string& Listing)
{
    const std::string Window = ReadMachineStringsWindow();
    // The window's line end, CR LF, which its memo keeps as it is.
    Listing = BuildFirmwareListing(FindFirmwareTexts(Window, FirmwareStringsAddress), "\r\n");
}

void GetFirmwareFingerprint(std::string& Fingerprint)
{
    // Fingerprint briefly holds the raw segment; the next line hashes that string, and only then
    // does the returned Base64 text replace it.
    Fingerprint = ReadMachineSegment();
    Fingerprint = FirmwareFingerprint(Fingerprint);
}

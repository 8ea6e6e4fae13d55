// SPDX-License-Identifier: MIT
// The main window and the firmware report it shows.
#pragma once

#include "Forms.h"

#include <string>
#include <string_view>

// The text of Unit1.dfm, compiled in.
extern const std::string_view Unit1FormDescription;

class TForm1 : public TForm {
public:
    TForm1();

    TMemo* Memo1 = nullptr;
    TEdit* Edit1 = nullptr;

    // OnCreate: the listing into Memo1, then the fingerprint into Edit1.
    void FormCreate(TComponent* Sender);
};

extern TForm1* Form1;

// The printable, zero-terminated texts of 0xFE000..0xFFFFF, one per line.
void GetFirmwareStrings(std::string& Listing);

// Base64 of the SHA-1 digest of 0xF0000..0xFFFFF, 28 characters.
void GetFirmwareFingerprint(std::string& Fingerprint);

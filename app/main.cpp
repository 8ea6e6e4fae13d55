// SPDX-License-Identifier: MIT
// fwreport: lists the texts of the PC's legacy firmware segment and shows
// its fingerprint, in one window.

#include "Unit1.h"

#include <exception>

int main()
{
    TApplication Program;
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
    } catch (const std::exception& Error) {
        // The window itself could not be made: nothing to show but the error.
        Application->HandleException(Error);
        return 1;
    }
    Application->Run();
    return 0;
}

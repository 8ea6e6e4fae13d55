// SPDX-License-Identifier: MIT
// The window program's word on an exception that nothing caught (see
// Terminate.h). A window program has no console for the runtime's own
// report: a box says that it stops, with the error's message where there is
// one.

#include "Terminate.h"

#include <windows.h>

void ReportUncaughtError(const std::string& Error) noexcept
{
    try {
        std::string Message = "The program stopped because of an error it could not handle.";
        if (!Error.empty())
            Message += "\n\n" + Error;
        MessageBoxA(nullptr, Message.c_str(), nullptr, MB_ICONERROR | MB_OK | MB_TASKMODAL);
    } catch (...) {
        // Out of memory: nothing left to tell anyone.
    }
}

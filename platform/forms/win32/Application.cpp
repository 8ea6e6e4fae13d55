// SPDX-License-Identifier: MIT
// The application-level part of the Win32 realisation: the message loop, the
// error box and the executable's name.

#include "NativeWidgets.h"

#include "os/win32/ExecutableName.h"
#include "Win32Error.h"
#include "forms/win32/Window.h"

#include <cstdio>

void NativeInitialize()
{
    // Nothing to prepare: window classes are registered with their forms.
}

void NativeRun()
{
    MSG Message;
    for (;;) {
        const BOOL Got = GetMessageA(&Message, nullptr, 0, 0);
        if (Got == 0)
            return;  // WM_QUIT
        if (Got == -1)
            ThrowLastError("Could not get the next window message");
        // An error in a message handler is reported and the program goes on,
        // as with an error while the window was being created.
        try {
            FromWindowLayer([&] {
                TranslateMessage(&Message);
                DispatchMessageA(&Message);
            });
        } catch (const std::exception& Error) {
            if (!Application)
                throw;
            Application->HandleException(Error);
        }
    }
}

void NativeQuit()
{
    PostQuitMessage(0);
}

// The box runs a message loop of its own, which may call the window
// procedures; an error they keep is reported by NativeRun after this box,
// not thrown out of the function that shows errors.
void NativeShowError(const std::string& Title, const std::string& Message)
{
    if (MessageBoxA(GetActiveWindow(), Message.c_str(), Title.c_str(), MB_ICONERROR | MB_OK) == 0) {
        // No box could be shown: the message still reaches a console or a
        // debugger, whichever there is.
        const std::string Line = Title + ": " + Message + "\n";
        OutputDebugStringA(Line.c_str());
        std::fputs(Line.c_str(), stderr);
    }
}

std::string NativeExecutableName()
{
    return ExecutableName();
}

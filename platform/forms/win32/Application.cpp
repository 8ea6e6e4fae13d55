// The application-level part of the Win32 realisation: the message loop, the
// error box, the executable's name, and the window program's word on an
// exception that nothing caught.

#include "NativeWidgets.h"

#include "Terminate.h"
#include "Win32Error.h"
#include "Window.h"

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
    std::string Path(MAX_PATH, '\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameA(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Length == 0)
            return "Error";  // what MessageBox itself would show as a title
        if (Length < Path.size()) {
            Path.resize(Length);
            break;
        }
        Path.resize(Path.size() * 2);  // truncated: try a larger buffer
    }
    const std::size_t Slash = Path.find_last_of("\\/:");
    std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    const std::size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos && Dot > 0)
        Name.resize(Dot);
    return Name;
}

// A window program has no console for the runtime's own report: a box says
// that it stops, with the error's message where there is one.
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

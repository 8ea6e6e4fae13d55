// What the program does with an exception that nothing caught: say so in a
// box and stop, instead of vanishing without a word (a window program has no
// console for the runtime's own report).
//
// This replaces the C++ runtime's default handler, which also brings a name
// demangler of some 45 KiB into every program.

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::string Message = "The program stopped because of an error it could not handle.";
    if (const std::exception_ptr Error = std::current_exception()) {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& Caught) {
            Message += "\n\n";
            Message += Caught.what();
        } catch (...) {
        }
    }
    MessageBoxA(nullptr, Message.c_str(), nullptr, MB_ICONERROR | MB_OK | MB_TASKMODAL);
    std::abort();
}

}  // namespace __gnu_cxx

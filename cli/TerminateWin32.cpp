// What the program does with an exception that nothing caught (RunCli
// catches every std::exception, so only a foreign one or a broken noexcept
// ends up here): one line on standard error, then stop with status 1.
//
// This replaces the C++ runtime's default handler, which would also bring a
// name demangler of some 45 KiB into the program.

#include "Console.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::string Message = "fwreport-cli: stopped by an error it could not handle";
    if (const std::exception_ptr Error = std::current_exception()) {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& Caught) {
            Message += ": ";
            Message += Caught.what();
        } catch (...) {
        }
    }
    Message += PlatformNewline();
    WriteStandardError(Message);
    std::_Exit(1);
}

}  // namespace __gnu_cxx

#include "Terminate.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::string Error;
    if (const std::exception_ptr Current = std::current_exception()) {
        try {
            std::rethrow_exception(Current);
        } catch (const std::exception& Caught) {
            Error = Caught.what();
        } catch (...) {
        }
    }
    ReportUncaughtError(Error);
    // The program has said why it stops; abort would have the C runtime
    // add a report of its own.
    std::_Exit(1);
}

}  // namespace __gnu_cxx

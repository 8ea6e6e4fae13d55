// SPDX-License-Identifier: MIT
// fwreport-cli's word on an exception that nothing caught (RunCommandLine
// catches every std::exception, so only a foreign one or a broken noexcept
// ends up here): one line on standard error.

#include "Console.h"
#include "Terminate.h"

void ReportUncaughtError(const std::string& Error) noexcept
{
    try {
        std::string Line = "fwreport-cli: stopped by an error it could not handle";
        if (!Error.empty())
            Line += ": " + Error;
        Line += "\n";
        WriteStandardError(WithPlatformLineEnds(Line));
    } catch (...) {
        // Out of memory: nothing left to tell anyone.
    }
}

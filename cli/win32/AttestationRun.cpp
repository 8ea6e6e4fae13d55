// SPDX-License-Identifier: MIT
// The Windows build carries no public-key library: it makes quotes and
// reports, and a Linux verifier checks them.
#include "AttestationRun.h"

namespace {

TCliResult NotInThisBuild(const char* What)
{
    TCliResult Result;
    Result.ExitStatus = ExitUsageError;
    Result.Errors = ErrorLine(std::string("the Windows build does not ") + What + ": run fwreport-cli on Linux for that");
    return Result;
}

}  // namespace

TCliResult RunVerify(const TCliOptions&)
{
    return NotInThisBuild("verify quotes");
}

TCliResult RunMakeCredential(const TCliOptions&)
{
    return NotInThisBuild("make credentials");
}

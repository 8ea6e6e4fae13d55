// SPDX-License-Identifier: MIT
// The Windows build carries no public-key library: it makes quotes and
// reports, and a Linux verifier checks them.
#include "AttestationRun.h"

namespace {

TRunResult NotInThisBuild(const char* What)
{
    return FailedRunSaying(ExitUsageError,
                           std::string("the Windows build does not ") + What + ": run fwreport-cli on Linux for that");
}

}  // namespace

TRunResult RunVerify(const TOptions&, const TModeRow&, TLogStyle)
{
    return NotInThisBuild("verify quotes");
}

TRunResult RunMakeCredential(const TOptions&, const TModeRow&, TLogStyle)
{
    return NotInThisBuild("make credentials");
}

// SPDX-License-Identifier: MIT
// fwreport-cli --enrol where there is no TPM to enrol: one line that says
// so and exit status 1. (A software TPM's enrolment is tested in
// tests/tpm.)
#include "Options.h"
#include "Run.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Wine's TBS answers that there is no TPM, as a machine without one does.
TEST(CliEnrol, NoTpmThroughTbsIsOneLine)
{
    const TRunResult Result = RunCommandLine({"--enrol"});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Errors,
              "fwreport-cli: Cannot talk to the TPM through TBS (Tbsip_Submit_Command): no TPM here (TBS says "
              "0x8028400F).\n");
    EXPECT_TRUE(Result.Output.empty());
    // TBS is the only way on Windows.
    EXPECT_EQ(RunCommandLine({"--enrol", "--tpm-device", "unix:/tmp/tpm.sock"}).Errors,
              "fwreport-cli: Cannot talk to the TPM through TBS (Tbsip_Submit_Command): on Windows the TPM is reached "
              "through TBS only, not unix:/tmp/tpm.sock.\n");
}
#else
TEST(CliEnrol, NoTpmDeviceIsOneLine)
{
    if (::access("/dev/tpmrm0", F_OK) == 0 || ::access("/dev/tpm0", F_OK) == 0)
        GTEST_SKIP() << "this machine has a TPM device";
    const TRunResult Result = RunCommandLine({"--enrol", "--json"});
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Errors, "fwreport-cli: No TPM here: neither /dev/tpmrm0 nor /dev/tpm0 exists (no TPM, or its "
                             "driver is not loaded). --tpm-device DEVICE names another TPM, such as a software TPM's "
                             "socket.\n");
    EXPECT_TRUE(Result.Output.empty());
}
#endif

}  // namespace

// SPDX-License-Identifier: MIT
#include "Enrol.h"

#include "Enrolment.h"
#include "EnrolmentView.h"
#include "firmware/TpmTransport.h"

namespace {

TRunResult Fail(const std::string& Message)
{
    // Every TPM-side failure becomes a failed run with ExitReadFailure and the exception's
    // message.
    return FailedRunSaying(ExitReadFailure, Message);
}

}  // namespace

TRunResult RunEnrol(const TOptions& Options, const TModeRow&, TLogStyle)
{
    try {
        // An absent --tpm-device is passed on as an empty name.
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport(Options.TpmDevice.value_or(""));
        TEnrolment Enrolment;
        {
            // Transport is declared first, so it outlives this client; the block ends the client's
            // life once the enrolment is read.
            TTpm2Client Client(*Transport);
            Enrolment = ReadEnrolment(Client);
        }
        TRunResult Result;
        // Name() of the transport is passed to both formatters, for text or JSON alike.
        Result.Output = Options.Json ? FormatEnrolmentJson(Enrolment, Transport->Name())
                                                          : FormatEnrolmentText(Enrolment, Transport->Name());
        Result.OutputComplete = true;
        return Result;
    } catch (const EMeasuredReadError& Error) {
        return Fail(Error.what());
    } catch (const ETpm12& Error) {
        return Fail(Error.what());
    } catch (const EEndorsementUnavailable& Error) {
        return Fail(Error.what());
    } catch (const ETpmError& Error) {
        return Fail(Error.what());
    } catch (const ETpmResponseError& Error) {
        return Fail(Error.what());
    }
}

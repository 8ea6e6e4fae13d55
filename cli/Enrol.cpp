// SPDX-License-Identifier: MIT
#include "Enrol.h"

#include "Enrolment.h"
#include "EnrolmentView.h"
#include "TpmTransport.h"

namespace {

TCliResult Fail(const std::string& Message)
{
    TCliResult Result;
    Result.ExitStatus = ExitReadFailure;
    Result.Errors = ErrorLine(Message);
    return Result;
}

}  // namespace

TCliResult RunEnrol(const TCliOptions& Options)
{
    try {
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport(Options.TpmDevice.value_or(""));
        TEnrolment Enrolment;
        {
            TTpm2Client Client(*Transport);
            Enrolment = ReadEnrolment(Client);
        }
        TCliResult Result;
        Result.Output = Options.Mode == TOutputMode::Json ? FormatEnrolmentJson(Enrolment, Transport->Name())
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

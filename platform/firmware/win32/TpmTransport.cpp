// SPDX-License-Identifier: MIT
// The TPM's command transport on Windows: the TPM Base Services'
// Tbsip_Submit_Command. tbs.dll and its functions are looked up at run
// time, as the event log's are, so the program still starts where there
// is no TBS.
#include "firmware/TpmTransport.h"

#include "Tbs.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

using TSubmitCommand = TTbsResult(WINAPI*)(TTbsContext, UINT32, UINT32, const BYTE*, UINT32, BYTE*, UINT32*);

constexpr UINT32 LocalityZero = 0;
constexpr UINT32 PriorityNormal = 200;

// Named in every error message this file raises, so the message says which route to the TPM
// failed.
const char* const Device = "TBS (Tbsip_Submit_Command)";

// Every error leaves as EMeasuredReadError, with Why appended to the same lead-in.
[[noreturn]] void Fail(TMeasuredReadProblem Problem, const std::string& Why)
{
    throw EMeasuredReadError(Problem, std::string("Cannot talk to the TPM through ") + Device + ": " + Why);
}

// Sorts a failing TBS result into a problem class. TPM not found, service not running and service
// disabled count as NoTpm; access denied and a blocked command count as NotPermitted; any other
// code counts as Failed. Each message carries the code in hex, e.g. 0x80284012 for access denied.
[[noreturn]] void Fail(TTbsResult Code)
{
    switch (Code) {
    case TbsTpmNotFound:
    case TbsServiceNotRunning:
    case TbsServiceDisabled:
        Fail(TMeasuredReadProblem::NoTpm, "no TPM here (TBS says " + TbsCodeText(Code) + ").");
    case TbsAccessDenied:
        Fail(TMeasuredReadProblem::NotPermitted,
             "access denied (TBS says " + TbsCodeText(Code) + "): run the program as an administrator.");
    case TbsCommandBlocked:
        Fail(TMeasuredReadProblem::NotPermitted,
             "Windows blocks this TPM command (TBS says " + TbsCodeText(Code) +
                 "): run the program as an administrator, or allow the command in the TPM's group policy.");
    default:
        Fail(TMeasuredReadProblem::Failed, "TBS says " + TbsCodeText(Code) + ".");
    }
}

template <class TFunction>
TFunction Lookup(HMODULE Module, const char* Name)
{
    // GetProcAddress returns a generic function pointer, which is cast through void (*)() to the
    // wanted type; the result is null where the export is absent.
    return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
}

class TTbsTransport final : public TTpmTransport {
public:
    // Loads tbs.dll and opens a context that lasts as long as the object. Create and Submitter are
    // required; Close may be missing, and then the context is never closed.
    TTbsTransport() : Module(LoadLibraryA("tbs.dll"))
    {
        if (!Module)
            Fail(TMeasuredReadProblem::NoTpm, "no TPM here: this Windows has no TPM Base Services (tbs.dll).");
        const auto Create = Lookup<TTbsContextCreate>(Module, "Tbsi_Context_Create");
        Submitter = Lookup<TSubmitCommand>(Module, "Tbsip_Submit_Command");
        Close = Lookup<TTbsContextClose>(Module, "Tbsip_Context_Close");
        if (!Create || !Submitter)
            Fail(TMeasuredReadProblem::NoTpm, "no TPM here: this Windows' TPM Base Services lack Tbsip_Submit_Command.");
        // A TPM 1.2 is included so that it is told apart from no TPM at all.
        const TTbsContextParams2 Parameters = {2, (1u << 1) | (1u << 2)};
        const TTbsResult Result = Create(&Parameters, &Context);
        if (Result != TbsSuccess) {
            Context = nullptr;
            Fail(Result);
        }
    }
    // The context is closed before the library is freed, since Close lives in that library.
    ~TTbsTransport() override
    {
        if (Context && Close)
            Close(Context);
        FreeLibrary(Module);
    }
    TTbsTransport(const TTbsTransport&) = delete;
    TTbsTransport& operator=(const TTbsTransport&) = delete;

    // Sends one command and returns the response bytes. The buffer starts at Tpm2::MaxMessageSize;
    // Size goes in as its capacity and comes back as the length written, so a 10-byte response
    // leaves a 10-byte string.
    std::string Submit(std::string_view Command) override
    {
        std::string Response(Tpm2::MaxMessageSize, '\0');
        UINT32 Size = static_cast<UINT32>(Response.size());
        const TTbsResult Result =
            Submitter(Context, LocalityZero, PriorityNormal, reinterpret_cast<const BYTE*>(Command.data()),
                      static_cast<UINT32>(Command.size()), reinterpret_cast<BYTE*>(Response.data()), &Size);
        if (Result != TbsSuccess)
            Fail(Result);
        // A reported length beyond the buffer is refused instead of being used to grow the string.
        if (Size > Response.size())
            Fail(TMeasuredReadProblem::Failed, "TBS claims a response of " + std::to_string(Size) + " bytes.");
        Response.resize(Size);
        return Response;
    }
    std::string Name() const override { return "TBS"; }

private:
    HMODULE Module;
    TTbsContext Context = nullptr;
    TSubmitCommand Submitter = nullptr;
    TTbsContextClose Close = nullptr;
};

}  // namespace

std::string DefaultTpmDeviceName() { return "TBS"; }

// Only an empty name or exactly "TBS", case included, is accepted; each call loads tbs.dll and
// opens a fresh context.
std::unique_ptr<TTpmTransport> OpenTpmTransport(const std::string& Name)
{
    if (!Name.empty() && Name != "TBS")
        Fail(TMeasuredReadProblem::Failed, "on Windows the TPM is reached through TBS only, not " + Name + ".");
    return std::make_unique<TTbsTransport>();
}

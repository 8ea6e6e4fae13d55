// SPDX-License-Identifier: MIT
// The measured boot on Windows: the event log through the TPM Base Services
// (TBS). tbs.dll and its functions are looked up at run time, so the
// program still starts on Windows 9x and on systems without TBS.

#include "firmware/MeasuredBoot.h"

#include "BootPartition.h"

#include "EventLog.h"
#include "firmware/TpmTransport.h"
#include "Tbs.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

using TGetTcgLog = TTbsResult(WINAPI*)(TTbsContext, BYTE*, UINT32*);

// The prefix shared by every TBS error below.
const char* const CannotRead = "Cannot read the TPM event log through Tbsi_Get_TCG_Log: ";

// Maps a TBS result to a problem kind: a missing TPM, a stopped or disabled service, or a missing
// log is NoTpm; a denied access is NotPermitted; anything else is Failed.
[[noreturn]] void Fail(TTbsResult Code)
{
    switch (Code) {
    case TbsTpmNotFound:
    case TbsServiceNotRunning:
    case TbsServiceDisabled:
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 std::string(CannotRead) + "no TPM here (TBS says " + TbsCodeText(Code) +
                                     "). --event-log FILE reads a saved log.");
    case TbsNoEventLog:
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 std::string(CannotRead) + "the firmware left no event log (TBS says " +
                                     TbsCodeText(Code) + ").");
    case TbsAccessDenied:
        throw EMeasuredReadError(TMeasuredReadProblem::NotPermitted,
                                 std::string(CannotRead) + "access denied (TBS says " + TbsCodeText(Code) +
                                     "): run the program as an administrator.");
    default:
        throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                 std::string(CannotRead) + "TBS says " + TbsCodeText(Code) + ".");
    }
}

// Owns tbs.dll and one TBS context for a single read. Copying is deleted so that the context is
// closed and the library freed only once.
class TTbs {
public:
    // LoadLibraryA leaves Module null when tbs.dll is absent; ReadLog reports that as no TPM.
    TTbs() : Module(LoadLibraryA("tbs.dll")) {}
    ~TTbs()
    {
        if (Context && Close)
            Close(Context);
        if (Module)
            FreeLibrary(Module);
    }
    TTbs(const TTbs&) = delete;
    TTbs& operator=(const TTbs&) = delete;

    std::string ReadLog()
    {
        if (!Module)
            throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                     std::string(CannotRead) +
                                         "no TPM here: this Windows has no TPM Base Services (tbs.dll). "
                                         "--event-log FILE reads a saved log.");
        const auto Create = reinterpret_cast<TTbsContextCreate>(
            reinterpret_cast<void (*)()>(GetProcAddress(Module, "Tbsi_Context_Create")));
        const auto GetLog = reinterpret_cast<TGetTcgLog>(
            reinterpret_cast<void (*)()>(GetProcAddress(Module, "Tbsi_Get_TCG_Log")));
        // Close is looked up before the context is made, so the destructor can close it on every
        // later failure.
        Close = reinterpret_cast<TTbsContextClose>(
            reinterpret_cast<void (*)()>(GetProcAddress(Module, "Tbsip_Context_Close")));
        if (!Create || !GetLog)
            throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                     std::string(CannotRead) +
                                         "no TPM here: this Windows' TPM Base Services lack Tbsi_Get_TCG_Log.");
        const TTbsContextParams2 Parameters = {2, (1u << 1) | (1u << 2)};
        TTbsResult Result = Create(&Parameters, &Context);
        if (Result != TbsSuccess) {
            // Cleared so the destructor does not close a context that was never made.
            Context = nullptr;
            Fail(Result);
        }
        // The first call tells the size, the second fills the buffer.
        UINT32 Size = 0;
        // The size query with no buffer may answer either success or insufficient buffer; both
        // carry the size.
        Result = GetLog(Context, nullptr, &Size);
        if (Result != TbsSuccess && Result != TbsInsufficientBuffer)
            Fail(Result);
        // A log of no bytes is reported as no event log.
        if (Size == 0)
            Fail(TbsNoEventLog);
        // The claimed size is bounded before it is allocated.
        if (Size > MaxEventLogSize)
            throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                     std::string(CannotRead) + "TBS claims " + std::to_string(Size) +
                                         " bytes, more than any firmware's log.");
        std::string Bytes(Size, '\0');
        Result = GetLog(Context, reinterpret_cast<BYTE*>(Bytes.data()), &Size);
        if (Result != TbsSuccess)
            Fail(Result);
        // The second call may report fewer bytes than the first; the buffer is trimmed to them,
        // never grown.
        Bytes.resize(Size < Bytes.size() ? Size : Bytes.size());
        return Bytes;
    }

private:
    HMODULE Module;
    TTbsContext Context = nullptr;
    TTbsContextClose Close = nullptr;
};

}  // namespace

std::string ReadMachineEventLog()
{
    // On the stack, so the context and library are released whether ReadLog returns or throws.
    TTbs Tbs;
    return Tbs.ReadLog();
}

std::string MachineEventLogSource()
{
    return "Tbsi_Get_TCG_Log";
}

// Never throws: a TPM 1.2 gives values with only the major version set, and any other failure
// gives default values.
TTpmPcrValues ReadMachinePcrValues()
{
    // TBS gives PCR values only through raw TPM commands: TPM2_PCR_Read
    // through Tbsip_Submit_Command. Where that cannot be had, the verdicts
    // say that no TPM values were given.
    try {
        // An empty name picks the platform's default transport.
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport("");
        TTpm2Client Client(*Transport);
        return ReadTpmPcrValues(Client);
    } catch (const ETpm12&) {
        TTpmPcrValues Values;
        Values.TpmVersionMajor = 1;
        return Values;
    } catch (const std::exception&) {
        return {};
    }
}

// Windows mounts no EFI system partition; it is not looked for there.
std::optional<std::string> MachineEspFolder()
{
    // Always empty on Windows.
    return std::nullopt;
}

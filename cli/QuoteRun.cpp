// SPDX-License-Identifier: MIT
#include "QuoteRun.h"

#include "AttestationJson.h"
#include "Console.h"
#include "firmware/Firmware.h"
#include "Credential.h"
#include "Enrolment.h"
#include "EventLog.h"
#include "FirmwareImage.h"
#include "firmware/MeasuredBoot.h"
#include "MeasuredComparison.h"
#include "MeasuredRun.h"
#include "ReadOnlyFile.h"
#include "ReportJsonWriter.h"
#include "Tpm2PublicKey.h"
#include "firmware/TpmTransport.h"

#include "Hex.h"
#include "Text.h"

#include <algorithm>

namespace {

// A bank whose values this program can check against a replay.
std::optional<std::uint16_t> BankOfName(std::string_view Name)
{
    // A name that is known but whose bank cannot be replayed yields none, just as an unknown name
    // does, so a quote is only asked for in banks the log's replay can check.
    const std::optional<std::uint16_t> Bank = AlgorithmByName(Name);
    return Bank && CanReplay(*Bank) ? Bank : std::nullopt;
}

// "sha256:0,2,7+sha1:0,2,7", as tpm2_quote's -l takes it. Throws EUsageError.
TPcrSelection ParseQuotePcrs(const std::string& Text)
{
    // Each '+'-separated part must be BANK:LIST; "sha256:0,2+sha1:7" yields two entries, sha256
    // with PCRs 0 and 2 and sha1 with PCR 7.
    TPcrSelection Selection;
    std::size_t Start = 0;
    // Looping while Start <= size makes an empty text or a trailing '+' produce an empty part,
    // which has no colon and is refused.
    while (Start <= Text.size()) {
        const std::size_t End = std::min(Text.find('+', Start), Text.size());
        const std::string Part = Text.substr(Start, End - Start);
        const std::size_t Colon = Part.find(':');
        const std::optional<std::uint16_t> Bank = BankOfName(Part.substr(0, Colon));
        if (Colon == std::string::npos || !Bank)
            throw EUsageError("--quote-pcrs takes BANK:PCR,PCR...+BANK:..., not '" + Text + "'");
        TPcrBankSelection Entry{*Bank, {}};
        std::size_t At = Colon + 1;
        // The same <= bound makes "sha256:" or a trailing or doubled comma yield an empty number,
        // which is not a PCR number and is refused.
        while (At <= Part.size()) {
            const std::size_t Comma = std::min(Part.find(',', At), Part.size());
            const std::optional<std::uint32_t> Pcr = ParsePcrNumber(std::string_view(Part).substr(At, Comma - At));
            if (!Pcr)
                throw EUsageError("--quote-pcrs names PCR 0 to 23 by number, not '" + Text + "'");
            // Pcrs is a set, so a PCR named twice in one bank is kept once and the PCRs come out
            // ascending.
            Entry.Pcrs.insert(*Pcr);
            At = Comma + 1;
        }
        Selection.push_back(std::move(Entry));
        Start = End + 1;
    }
    return Selection;
}

// The watched PCRs in every bank the log replays that the TPM has.
TPcrSelection WatchedSelection(const TLogReplay& Replay, const TPcrSelection& Allocated)
{
    // A bank is chosen only when the replay reproduced it and the TPM allocates at least one PCR
    // in it; each chosen bank gets DefaultWatchedPcrs, and an empty result is refused by RunQuote.
    TPcrSelection Selection;
    for (const TBankReplay& Bank : Replay.Banks) {
        if (!Bank.Replayed)
            continue;
        for (const TPcrBankSelection& Have : Allocated)
            if (Have.Hash == Bank.Algorithm && !Have.Pcrs.empty())
                Selection.push_back({Bank.Algorithm, std::set<unsigned>(DefaultWatchedPcrs.begin(), DefaultWatchedPcrs.end())});
    }
    return Selection;
}

template <typename TRun>
TRunResult WithTpmErrors(TRun Run)
{
    // Failures of these listed kinds raised inside Run become an ExitReadFailure result with the
    // exception's message, or a fixed sentence for a TPM 1.2; any other exception propagates.
    try {
        return Run();
    } catch (const ETpm12&) {
        return FailedRunSaying(ExitReadFailure, "This TPM is a TPM 1.2: a quote needs a TPM 2.0 and is not offered.");
    } catch (const EMeasuredReadError& Error) {
        return FailedRunSaying(ExitReadFailure, Error.what());
    } catch (const EEndorsementUnavailable& Error) {
        return FailedRunSaying(ExitReadFailure, Error.what());
    } catch (const ETpmError& Error) {
        return FailedRunSaying(ExitReadFailure, Error.what());
    } catch (const EParseError& Error) {
        return FailedRunSaying(ExitReadFailure, Error.what());
    }
}

}  // namespace

TRunResult RunQuote(const TOptions& Options, const TModeRow&, TLogStyle)
{
    // Options.Nonce is dereferenced unchecked, so it must be set on entry; text that is not hex,
    // or decodes to nothing or to more than 64 bytes, is a usage error.
    const std::optional<std::string> Nonce = ParseHexBytes(*Options.Nonce);
    // TPM2B_DATA holds at most a SHA-512 digest's 64 bytes.
    if (!Nonce || Nonce->empty() || Nonce->size() > 64)
        return FailedRunSaying(ExitUsageError, "--nonce takes 1 to 64 bytes as hex digits, not '" + *Options.Nonce + "'");
    std::optional<TPcrSelection> Chosen;
    // Parsed before the log or the TPM is touched, so a malformed --quote-pcrs fails at once as a
    // usage error.
    if (Options.QuotePcrs) {
        try {
            Chosen = ParseQuotePcrs(*Options.QuotePcrs);
        } catch (const EUsageError& Error) {
            return FailedRunSaying(ExitUsageError, Error.what());
        }
    }
    // The log: --event-log's, or the machine's.
    TMeasuredReading Measured = ReadMeasuredPart(Options, TMeasuredNeed::WholeLog);
    // A read that failed outright ends with the status the reader chose; one that found no log
    // ends with the reader's problem or, when it gave none, a hint to pass --event-log.
    if (Measured.FailureStatus)
        return FailedRunSaying(*Measured.FailureStatus, Measured.Failure);
    if (!Measured.Report)
        return FailedRunSaying(ExitReadFailure, Measured.Problem.empty()
                                                    ? "no TPM event log to quote with: --event-log FILE names one"
                                                    : Measured.Problem);
    // All TPM traffic runs inside WithTpmErrors, so a TPM or parse failure becomes a result
    // instead of an exception.
    return WithTpmErrors([&] {
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport(Options.TpmDevice.value_or(""));
        TTpm2Client Client(*Transport);
        const TPcrSelection Selection =
            Chosen ? *Chosen : WatchedSelection(Measured.Report->Replay, Client.AllocatedPcrs());
        if (Selection.empty())
            return FailedRunSaying(ExitReadFailure, "the TPM has none of the event log's banks to quote");
        // A primary key under the endorsement hierarchy, so the same template recreates the same
        // AK on this TPM; RunActivate creates it the same way.
        const TCreatedPrimary Ak = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
        // The values read before and after the quote are the ones it signs
        // unless a PCR was extended in between; then it is taken again.
        TQuoteResult Quote;
        std::map<std::pair<std::uint16_t, unsigned>, std::string> Values;
        // At most three rounds; if the PCRs still change after the third, the last quote and the
        // values read before it are kept.
        for (int Try = 0; Try < 3; ++Try) {
            Values = Client.ReadPcrs(Selection);
            Quote = Client.Quote(Ak.Handle, *Nonce, Selection);
            if (Client.ReadPcrs(Selection) == Values)
                break;
        }
        Client.FlushContext(Ak.Handle);

        TQuotePart Part;
        Part.Attest = Quote.Attest;
        Part.Signature = Quote.Signature;
        Part.AkPublic = Ak.Public.Sized();
        Part.AkPem = PemText("PUBLIC KEY", SubjectPublicKeyInfo(Ak.Public));
        Part.Nonce = *Nonce;
        Part.Selection = Selection;
        const TTpmPcrValues Tpm = Tpm2PcrValues(Values);
        Part.Values = Tpm;
        // Clock, reset and restart counts come from the signed attest structure, so they match
        // what the signature covers.
        const TQuoteAttest Attest = ParseQuoteAttest(AsBytes(Quote.Attest));
        Part.Clock = Attest.Clock;
        Part.ResetCount = Attest.ResetCount;
        Part.RestartCount = Attest.RestartCount;

        // The report's measured part is judged by the values quoted.
        const TMeasuredReport Report = BuildMeasuredReport(Measured.Report->Source, Measured.Report->LogBytes(), Tpm);
        std::string Error;
        // An unreadable firmware image does not fail the quote: its problem is folded onto one
        // line and carried in the JSON.
        const TReport Quoted{ReadTodaysReport(Options.ImagePath, Error), Report};
        const std::string Json = ReportJson(Quoted, Options.ImagePath.value_or(SystemTextToUtf8(FirmwareSourceName())),
                                            FoldOntoOneLine(Error));
        TRunResult Result;
        if (Options.Json) {
            Result.Output = WithAttestation(Json, Part);
        } else {
            Result.Output = "quote of AK " + FormatHexBytes(TpmName(Ak.Public)) + " with nonce " + FormatHexBytes(*Nonce) + "\n";
            // Text view, one line per quoted PCR such as "sha256 7 " and its hex value; Find's
            // result is dereferenced unchecked, so every selected PCR must have a value in Tpm.
            for (const TPcrBankSelection& Bank : Part.Selection)
                for (const std::uint32_t Pcr : Bank.Pcrs)
                    Result.Output += AlgorithmName(Bank.Hash) + " " + std::to_string(Pcr) + " " +
                                     FormatHexBytes(*Tpm.Find(Bank.Hash, Pcr)) + "\n";
            Result.Output += "clock " + std::to_string(Part.Clock) + " ms, reset count " +
                             std::to_string(Part.ResetCount) + ", restart count " + std::to_string(Part.RestartCount) +
                             "\nattest " + FormatHexBytes(Part.Attest) + "\nsignature " + FormatHexBytes(Part.Signature) + "\n";
        }
        Result.OutputComplete = true;
        return Result;
    });
}

TRunResult RunActivate(const TOptions& Options, const TModeRow&, TLogStyle)
{
    TCredentialBlob Blob;
    try {
        // A blob is capped at 64 KiB; file and format problems are both usage errors naming the
        // file, raised before any TPM is opened.
        Blob = ParseCredentialBlob(AsBytes(ReadWholeFile(*Options.ActivatePath, 1u << 16, "a credential blob")));
    } catch (const EFileProblem& Problem) {
        return FailedRunSaying(ExitUsageError, "the credential file '" + *Options.ActivatePath + "' " + Problem.what());
    } catch (const ECredentialError& Error) {
        return FailedRunSaying(ExitUsageError, "the credential file '" + *Options.ActivatePath + "': " + Error.what());
    }
    return WithTpmErrors([&] {
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport(Options.TpmDevice.value_or(""));
        TTpm2Client Client(*Transport);
        // ActivateCredential releases the secret only when the blob was made with this EK's public
        // key for this AK's name.
        const TCreatedPrimary Ek = Client.CreatePrimary(Tpm2::RhEndorsement, RsaEkTemplate());
        const TCreatedPrimary Ak = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
        // The EK's policy: PolicySecret of the endorsement hierarchy.
        const TStartedSession Session = Client.StartAuthSession(Tpm2::SePolicy);
        Client.PolicySecret(Tpm2::RhEndorsement, Session.Handle);
        // The AK is authorised by password and the EK by the policy session just satisfied.
        const std::string Secret = Client.ActivateCredential(Ak.Handle, PasswordAuth(), Ek.Handle,
                                                             PolicyAuth(Session.Handle), Blob.IdObject,
                                                             Blob.EncryptedSecret);
        TRunResult Result;
        // The secret's bytes as they were sealed, as tpm2_activatecredential writes them.
        Result.Output = Secret;
        Result.OutputIsMetrics = true;
        Result.OutputComplete = true;
        return Result;
    });
}

// SPDX-License-Identifier: MIT
#include "AttestationRun.h"

#include "Attestation.h"

#include "AttestationJson.h"
#include "AttestationViews.h"
#include "Credential.h"
#include "ReadOnlyFile.h"
#include "ReportFile.h"
#include "SavedReportFile.h"
#include "TpmCrypto.h"
#include "WrittenFile.h"

#include "Hex.h"
#include "Text.h"

#include <ctime>
#include <filesystem>

namespace {

TRunResult Fail(int ExitStatus, const std::string& Message)
{
    return FailedRunSaying(ExitStatus, Message);
}

// A small file whole: a PEM, a secret, the verifier's state. Throws
// EFileProblem.
std::string ReadSmallFile(const std::string& Path, const std::string& Expected)
{
    // 1u << 20 is 1,048,576 bytes, the most any of these small files may hold.
    return ReadWholeFile(Path, 1u << 20, Expected);
}


}  // namespace

// Judges a saved quote against the AK, the nonce and, when given, the AK's name, a baseline and
// the verifier's state. It records the quote's counters in the state when the quote verifies, then
// formats the outcome. Nonce, AkPath and VerifyPath are dereferenced unchecked, so the mode must
// have set them.
TRunResult RunVerify(const TOptions& Options, const TModeRow&, TLogStyle)
{
    const std::optional<std::string> Nonce = ParseHexBytes(*Options.Nonce);
    // A nonce that is not hex, is empty or is longer than 64 bytes (130 digits give 65) is a usage
    // error.
    if (!Nonce || Nonce->empty() || Nonce->size() > 64)
        return Fail(ExitUsageError, "--nonce takes 1 to 64 bytes as hex digits, not '" + *Options.Nonce + "'");
    std::optional<std::string> AkName;
    // The name is parsed only when given, through the assignment inside the test. An empty parse
    // is refused like bad hex.
    if (Options.AkName && (!(AkName = ParseHexBytes(*Options.AkName)) || AkName->empty()))
        return Fail(ExitUsageError, "--ak-name takes the AK's name as hex digits, not '" + *Options.AkName + "'");

    TQuoteExpectation Expected;
    Expected.Nonce = *Nonce;
    Expected.EnrolledAkName = AkName;
    Expected.Watched.assign(DefaultWatchedPcrs.begin(), DefaultWatchedPcrs.end());
    try {
        Expected.EnrolledAk = ReadPublicKeyPem(ReadSmallFile(*Options.AkPath, "an AK's PEM file"));
    } catch (const EFileProblem& Problem) {
        return Fail(ExitUsageError, "the AK file '" + *Options.AkPath + "' " + Problem.what());
    } catch (const ECryptoError& Problem) {
        return Fail(ExitUsageError, "the AK file '" + *Options.AkPath + "' cannot be used: " + Problem.what());
    }

    // The quote's file: a report with its measured part and the attestation.
    TSavedReport Report;
    TQuotePart Quote;
    try {
        // The file is read once and parsed twice from the same bytes: as a saved report for its
        // measured part, and for the quote itself.
        const std::string Json = ReadReportFile(*Options.VerifyPath);
        Report = ParseSavedReportFile(Json, *Options.VerifyPath);
        Quote = ParseAttestationPart(Json);
    } catch (const EReportFileError& Error) {
        return Fail(ExitUsageError, Error.what());
    } catch (const EQuoteFileError& Error) {
        return Fail(ExitUsageError, "the quote file '" + *Options.VerifyPath + "' " + Error.what());
    }
    if (!Report.Measured)
        return Fail(ExitUsageError, "the quote file '" + *Options.VerifyPath +
                                        "' has no measured part: its event log is what the quote is checked against");

    std::optional<TSavedReport> Baseline;
    if (Options.BaselinePath) {
        try {
            Baseline = ReadSavedReport(*Options.BaselinePath);
        } catch (const EReportFileError& Error) {
            return Fail(ExitUsageError, Error.what());
        }
        if (!Baseline->Measured)
            return Fail(ExitUsageError, "the baseline '" + *Options.BaselinePath +
                                            "' has no measured part to compare the quote's with");
    }

    std::optional<TVerifierState> State;
    if (Options.StatePath) {
        // The first quote of a machine has no state yet.
        std::error_code Missing;
        try {
            // exists returning false with Missing clear is the only case treated as a first quote,
            // and State then stays empty. When the check itself fails, the read is still tried, so
            // its error is reported instead of the state being taken as new.
            if (std::filesystem::exists(std::filesystem::u8path(*Options.StatePath), Missing) || Missing)
                State = ParseVerifierState(ReadSmallFile(*Options.StatePath, "a verifier's state"));
        } catch (const EFileProblem& Problem) {
            return Fail(ExitUsageError, "the state file '" + *Options.StatePath + "' " + Problem.what());
        } catch (const EQuoteFileError& Error) {
            return Fail(ExitUsageError, "the state file '" + *Options.StatePath + "' " + Error.what());
        }
        // Expected.Last takes the counters saved after the last verified quote.
        if (State)
            Expected.Last = State->Last;
    }

    TQuoteEvidence Evidence;
    Evidence.Attest = Quote.Attest;
    Evidence.Signature = Quote.Signature;
    Evidence.AkPublic = Quote.AkPublic;
    Evidence.Values = Quote.Values;
    const TQuoteVerification Verification = VerifyQuote(Evidence, Expected, Report.Measured->Replay,
        [](const TAttestationKey& Key, const TTpmSignature& Signature, const std::string& Message) {
            try {
                return VerifyTpmSignature(Key, Signature, Message);
            } catch (const ECryptoError&) {
                return false;
            }
        });

    // What the watch compares: the PCR values, here the quoted ones, and
    // the facts of the two logs.
    std::optional<TMeasuredComparison> Comparison;
    if (Verification.Verified() && Baseline) {
        // A copy of the measured part with its PCR values replaced by the quoted ones, so the
        // baseline is compared with what the quote carries rather than the values saved beside the
        // log.
        TMeasuredReport Quoted = *Report.Measured;
        Quoted.Tpm = Quote.Values;
        Comparison = CompareMeasured(MeasuredStateOf(*Baseline->Measured), MeasuredStateOf(Quoted));
    }

    TVerifyOutcome Outcome;
    // Outcome only points at Verification and Comparison, locals that live until return, so it
    // must not be kept past this function.
    Outcome.Verification = &Verification;
    Outcome.Baseline = Comparison ? &*Comparison : nullptr;
    Outcome.Machine = Options.Machine.value_or("");
    TRunResult Result;
    if (Verification.Verified()) {
        const std::uint64_t Now = static_cast<std::uint64_t>(std::time(nullptr));
        Outcome.LastSuccess = Now;
        if (Options.StatePath) {
            TVerifierState Next;
            // The verified quote's clock, reset count and restart count become the state's Last,
            // which the next run with this state file reads back as Expected.Last.
            Next.Last = {Verification.Attest->Clock, Verification.Attest->ResetCount, Verification.Attest->RestartCount};
            Next.LastSuccess = Now;
            try {
                // A failed write ends the run with ExitWriteFailure and no output, even though the
                // quote verified.
                ReplaceFileContent(*Options.StatePath, VerifierStateJson(Next));
            } catch (const EFileProblem& Problem) {
                return Fail(ExitWriteFailure, "the state file '" + *Options.StatePath + "' " + Problem.what());
            }
        }
        // A verified quote whose comparison with the baseline changed gives ExitChanged. Any other
        // verified quote, with or without a baseline, gives ExitSuccess.
        Result.ExitStatus = Comparison && Comparison->Changed() ? ExitChanged : ExitSuccess;
    } else {
        if (State)
            Outcome.LastSuccess = State->LastSuccess;
        // The status follows the first finding only: 4 plus its fault's value, so a fault of value
        // 2 gives 6. Every finding still gets its own error line.
        Result.ExitStatus = QuoteFaultExitStatus(Verification.Findings.front().Fault);
        for (const TQuoteFinding& Finding : Verification.Findings)
            Result.Errors += ErrorLine("quote refused: " + QuoteFindingSentence(Finding));
    }
    // Json wins over Metrics when both are set; text is the default.
    if (Options.Json)
        Result.Output = FormatVerifyJson(Outcome);
    else if (Options.Metrics)
        Result.Output = FormatVerifyMetrics(Outcome);
    else
        Result.Output = FormatVerifyText(Outcome);
    Result.OutputIsMetrics = Options.Metrics;
    Result.OutputComplete = true;
    return Result;
}

// Builds a credential blob for the AK named by --name. It reads the EK, verifying it through its
// certificate when --ek-ca is given, then reads the secret, encrypts a fresh seed to the EK with
// RSA-OAEP and has MakeCredentialBlob wrap the secret.
TRunResult RunMakeCredential(const TOptions& Options, const TModeRow&, TLogStyle)
{
    // The shortest name accepted is 22 bytes, 2 for the algorithm and 20 of digest; a SHA-256 name
    // has 34.
    const std::optional<std::string> Name = ParseHexBytes(*Options.CredentialName);
    // A name is its algorithm (2 bytes) and a digest.
    if (!Name || Name->size() < 22)
        return Fail(ExitUsageError, "--name takes the AK's TPM name as hex digits (its algorithm, then its digest), "
                                    "not '" + *Options.CredentialName + "'");
    TPublicKey Ek;
    std::string Secret;
    try {
        const std::string EkPem = ReadSmallFile(*Options.EkPath, "an EK's PEM file");
        // Without --ek-ca the PEM is taken as the EK's public key. With it, EkPem is a certificate
        // whose key is used only once it verifies against the CA file's certificates.
        if (!Options.EkCaPath) {
            Ek = ReadPublicKeyPem(EkPem);
        } else {
            // The key the certificate holds, once the certificate verifies.
            std::string Authorities;
            try {
                Authorities = ReadSmallFile(*Options.EkCaPath, "a PEM file of CA certificates");
            } catch (const EFileProblem& Problem) {
                return Fail(ExitUsageError, "the CA file '" + *Options.EkCaPath + "' " + Problem.what());
            }
            Ek = VerifiedCertificateKey(EkPem, Authorities);
        }
    } catch (const EFileProblem& Problem) {
        return Fail(ExitUsageError, "the EK file '" + *Options.EkPath + "' " + Problem.what());
    } catch (const ECertificateFileError& Problem) {
        // Problem.Authorities tells whether the CA file or the EK certificate could not be used,
        // and the message names that file.
        return Fail(ExitUsageError, (Problem.Authorities ? "the CA file '" + *Options.EkCaPath
                                                         : "the EK certificate file '" + *Options.EkPath) +
                                        "' cannot be used: " + Problem.what());
    } catch (const ECertificateRefused& Refusal) {
        // Only a certificate that fails to verify has its own status; every other problem here is
        // a usage error.
        return Fail(ExitEkNotVerified, "the EK certificate '" + *Options.EkPath +
                                           "' does not verify against the CA certificates in '" + *Options.EkCaPath +
                                           "': " + Refusal.what());
    } catch (const ECryptoError& Problem) {
        return Fail(ExitUsageError, "the EK file '" + *Options.EkPath + "' cannot be used: " + Problem.what());
    }
    // The seed is encrypted with RSA-OAEP below, so an ECC EK is refused before the secret file is
    // read.
    if (Ek.Type != Tpm2::AlgRsa)
        return Fail(ExitUsageError, "the EK file '" + *Options.EkPath +
                                        "' holds an ECC key; --make-credential takes the RSA EK");
    try {
        Secret = ReadSmallFile(*Options.SecretPath, "a secret");
    } catch (const EFileProblem& Problem) {
        return Fail(ExitUsageError, "the secret file '" + *Options.SecretPath + "' " + Problem.what());
    }
    try {
        // The seed is as long as the EK's name digest, SHA-256's.
        const std::string Seed = RandomBytes(32);
        // The length 9 keeps the literal's terminating zero byte, so the OAEP label is "IDENTITY"
        // followed by a zero byte.
        const std::string EncryptedSeed = RsaOaepSha256Encrypt(Ek, std::string("IDENTITY", 9), Seed);
        const TCredentialBlob Blob = MakeCredentialBlob(Seed, EncryptedSeed, *Name, Secret, Aes128CfbEncrypt);
        TRunResult Result;
        Result.Output = MarshalCredentialBlob(Blob);
        Result.OutputComplete = true;
        // Bytes, not text: no line ends are made of them.
        Result.OutputIsMetrics = true;
        return Result;
    } catch (const ECredentialError& Error) {
        return Fail(ExitUsageError, Error.what());
    } catch (const ECryptoError& Error) {
        return Fail(ExitUsageError, std::string("the credential cannot be made: ") + Error.what());
    }
}

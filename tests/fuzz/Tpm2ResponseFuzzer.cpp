// SPDX-License-Identifier: MIT
// The TPM 2.0 response parsers on any bytes: the first byte chooses the
// command, the rest is its response. Each gives its result, or
// ETpmResponseError at an offset inside the response saying what was
// expected, or ETpmError with a nonzero code and its description, or
// ETpm12; nothing else. A public area that parses parses again from its
// own bytes to the same key, and its name is its nameAlg and a digest.
// The same bytes are read as each of a quote's structures too, which give
// their result or ETpmStructureError at an offset inside them.
#include "Attestation.h"
#include "FuzzCheck.h"
#include "Tpm2Commands.h"
#include "Tpm2PublicKey.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

void CheckPublic(const TTpmPublic& Public)
{
    const TTpmPublic Again = ParseTpmPublicArea("again", Public.Area);
    FUZZ_CHECK(Again.Area == Public.Area);
    FUZZ_CHECK(Again.Type == Public.Type && Again.Modulus == Public.Modulus && Again.X == Public.X &&
               Again.Y == Public.Y);
    FUZZ_CHECK(Public.Sized().size() == Public.Area.size() + 2);
    try {
        const std::string Name = TpmName(Public);
        FUZZ_CHECK(Name.size() > 2 && Name.size() <= 66);
    } catch (const std::invalid_argument&) {
    }
    try {
        const std::string Der = SubjectPublicKeyInfo(Public);
        FUZZ_CHECK(Der.size() > 2 && Der[0] == '\x30');
        FUZZ_CHECK(CertificateDer(Der) == Der);
    } catch (const std::invalid_argument&) {
    }
}

void Parse(std::uint8_t Command, std::string_view Response)
{
    switch (Command % 11) {
    case 0: {
        const TPcrReadResult Result = ParseTpm2PcrReadResponse(Response);
        std::size_t Selected = 0;
        for (const TPcrBankSelection& Bank : Result.Selection)
            Selected += Bank.Pcrs.size();
        FUZZ_CHECK(Selected == Result.Digests.size());
        break;
    }
    case 1: {
        const TCreatedPrimary Result = ParseTpm2CreatePrimaryResponse(Response);
        FUZZ_CHECK((Result.Handle >> 24) == Tpm2::HtTransient);
        CheckPublic(Result.Public);
        break;
    }
    case 2: {
        const TQuoteResult Result = ParseTpm2QuoteResponse(Response);
        FUZZ_CHECK(Result.Signature.size() >= 2 && Result.Attest.size() <= 2048);
        break;
    }
    case 3:
        CheckPublic(ParseTpm2ReadPublicResponse(Response).Public);
        break;
    case 4:
        FUZZ_CHECK(ParseTpm2NvReadPublicResponse(Response).AuthPolicy.size() <= 64);
        break;
    case 5:
        FUZZ_CHECK(ParseTpm2NvReadResponse(Response).size() + 16 <= Response.size());
        break;
    case 6:
        FUZZ_CHECK(ParseTpm2StartAuthSessionResponse(Response).NonceTpm.size() <= 64);
        break;
    case 7:
        FUZZ_CHECK(ParseTpm2PolicySecretResponse(Response).Timeout.size() <= 8);
        break;
    case 8:
        FUZZ_CHECK(ParseTpm2ActivateCredentialResponse(Response).size() <= 64);
        break;
    case 9:
        ParseTpm2FlushContextResponse(Response);
        FUZZ_CHECK(Response.size() == 10);
        break;
    default: {
        const TCapabilityData Result = ParseTpm2GetCapabilityResponse(Response);
        FUZZ_CHECK(Result.Handles.size() * 4 + Result.Properties.size() * 8 + Result.Algorithms.size() * 6 <=
                   Response.size());
        break;
    }
    }
}

// A quote's TPMS_ATTEST, TPMT_SIGNATURE and TPM2B_PUBLIC, as a verifier
// reads them from a quote file.
void ParseQuoteStructures(std::string_view Bytes)
{
    const std::span<const std::uint8_t> Span = AsBytes(Bytes);
    for (int Structure = 0; Structure < 3; ++Structure) {
        try {
            if (Structure == 0) {
                const TQuoteAttest Attest = ParseQuoteAttest(Span);
                FUZZ_CHECK(Attest.Type == Tpm2::StAttestQuote && Attest.PcrDigest.size() <= 64);
                for (const TPcrBankSelection& Bank : Attest.Selection)
                    FUZZ_CHECK(Bank.Pcrs.empty() || *Bank.Pcrs.rbegin() < 32);
            } else if (Structure == 1) {
                const TTpmSignature Signature = ParseTpmtSignature(Span);
                FUZZ_CHECK(Signature.R.size() <= 128 && Signature.S.size() <= 128 &&
                           Signature.RsaSignature.size() <= 512);
            } else {
                // The key's TPM2B is the bytes it was read from, and it has a name.
                const TAttestationKey Key = ParseTpm2bPublic(Span);
                FUZZ_CHECK(Key.Sized() == Bytes);
                FUZZ_CHECK(TpmName(Key).size() > 2);
            }
        } catch (const ETpmStructureError& Error) {
            FUZZ_CHECK(Error.Offset <= Bytes.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    const std::string_view Response(reinterpret_cast<const char*>(Data + 1), Size - 1);
    try {
        Parse(Data[0], Response);
        FUZZ_CHECK(Response.size() >= 10);
    } catch (const ETpmResponseError& Error) {
        FUZZ_CHECK(Error.Offset <= Response.size());
        FUZZ_CHECK(!Error.Expected.empty());
    } catch (const ETpmError& Error) {
        FUZZ_CHECK(Error.Code != 0);
        FUZZ_CHECK(!DescribeTpmResponseCode(Error.Code).empty());
        for (char Character : std::string(Error.what()))
            FUZZ_CHECK(Character >= 0x20 && Character < 0x7F);
    } catch (const ETpm12&) {
        FUZZ_CHECK(Response.size() >= 2 && Response[0] == 0 && Response[1] == '\xC4');
    }
    ParseQuoteStructures(Response);
    return 0;
}

// SPDX-License-Identifier: MIT
#include "Attestation.h"

#include "EventLog.h"
#include "Hex.h"

#include <algorithm>

namespace {

// A structure of a quote, read as the TPM marshalled it.
TTpmReader StructureReader(std::string_view Structure, std::span<const std::uint8_t> Bytes)
{
    return TTpmReader(Structure, Bytes, 0, TTpmSource::Structure);
}

std::string WithoutLeadingZeros(const std::string& Number)
{
    // An all-zero number and an empty one both become empty, so they compare equal. "\0\x01\x02"
    // becomes "\x01\x02".
    const std::size_t First = Number.find_first_not_of('\0');
    return First == std::string::npos ? std::string() : Number.substr(First);
}

std::string PcrName(std::uint16_t Bank, std::uint32_t Pcr)
{
    return AlgorithmNameOrId(Bank) + " PCR " + std::to_string(Pcr);
}

}  // namespace

bool SameKey(const TPublicKey& A, const TPublicKey& B)
{
    if (A.Type != B.Type)
        return false;
    if (A.Type == Tpm2::AlgEcc)
        return A.Curve == B.Curve && WithoutLeadingZeros(A.X) == WithoutLeadingZeros(B.X) &&
               WithoutLeadingZeros(A.Y) == WithoutLeadingZeros(B.Y);
    // Any type that is not ECC is compared as RSA. An exponent of 0 counts as 65537, so a
    // TPM2B_PUBLIC's 0 matches a PEM's explicit 65537.
    const auto Exponent = [](std::uint32_t E) { return E == 0 ? 65537u : E; };
    return Exponent(A.Exponent) == Exponent(B.Exponent) &&
           WithoutLeadingZeros(A.Modulus) == WithoutLeadingZeros(B.Modulus);
}

TAttestationKey ParseTpm2bPublic(std::span<const std::uint8_t> Bytes)
{
    // The outer reader takes the size-prefixed area and refuses any byte after it before the area
    // itself is parsed.
    TTpmReader Outer = StructureReader("the TPM2B_PUBLIC", Bytes);
    const std::string Area = Outer.Sized("the public area");
    Outer.ExpectEnd("the TPM2B_PUBLIC");

    // A second reader over the area alone, so the offsets in its errors count from the
    // TPMT_PUBLIC's start.
    const TTpmReader Reader = StructureReader("the TPMT_PUBLIC", AsBytes(Area));
    TAttestationKey Public;
    // An EParseError from ParseTpmPublicArea is reported again through Reader at the same offset,
    // so the failure is named against the TPMT_PUBLIC.
    try {
        static_cast<TTpmPublic&>(Public) = ParseTpmPublicArea("the attestation key's public area", Area);
    } catch (const EParseError& Error) {
        Reader.FailAt(Error.Offset, "expected " + Error.Expected);
    }
    // Offset 0 is the TPMT_PUBLIC's type field and offset 2 its name algorithm field, which is
    // where these two refusals point.
    if (Public.Type != Tpm2::AlgRsa && Public.Type != Tpm2::AlgEcc)
        Reader.FailAt(0, "type " + FormatPrefixedHex(Public.Type, 4) + " is not an RSA or ECC key");
    if (!CanReplay(Public.NameAlg))
        Reader.FailAt(2, "name algorithm " + FormatPrefixedHex(Public.NameAlg, 4) + " is not one this program computes");
    // Copies the key fields into the form SameKey compares against an enrolled key taken from PEM.
    Public.Key = {Public.Type, Public.Curve, Public.X, Public.Y, Public.Modulus, Public.Exponent};
    return Public;
}

std::string EndorsementPrimaryQualifiedName(const TAttestationKey& Public)
{
    // The endorsement hierarchy's handle is hashed as 4 big-endian bytes ahead of the key's Name.
    // The name algorithm's 2-byte id leads the result.
    return BigEndianBytes(Public.NameAlg, 2) +
           DigestBytes(Public.NameAlg, BigEndianBytes(Tpm2::RhEndorsement, 4) + TpmName(Public));
}

TQuoteAttest ParseQuoteAttest(std::span<const std::uint8_t> Bytes)
{
    TTpmReader Reader = StructureReader("the TPMS_ATTEST", Bytes);
    TQuoteAttest Attest;
    Attest.Magic = Reader.U32("the magic");
    Attest.Type = Reader.U16("the type");
    // Only the type is checked here, at offset 4, just after the 4-byte magic. The magic is read
    // but judged in VerifyQuote, and any other type stops the parse before the body.
    if (Attest.Type != Tpm2::StAttestQuote)
        Reader.FailAt(4, "type " + FormatPrefixedHex(Attest.Type, 4) + " is not a quote's (0x8018)");
    Attest.QualifiedSigner = Reader.Sized("the qualified signer");
    Attest.ExtraData = Reader.Sized("the extra data");
    Attest.Clock = Reader.U64("the clock");
    Attest.ResetCount = Reader.U32("the reset count");
    Attest.RestartCount = Reader.U32("the restart count");
    Attest.Safe = Reader.U8("the safe flag") != 0;
    Attest.FirmwareVersion = Reader.U64("the firmware version");
    // The PC Client's 24 PCRs, and a byte to spare.
    Attest.Selection = ReadPcrSelection(Reader, 4);
    Attest.PcrDigest = Reader.Sized("the PCR digest", 64);
    Reader.ExpectEnd("the TPMS_ATTEST");
    return Attest;
}

TTpmSignature ParseTpmtSignature(std::span<const std::uint8_t> Bytes)
{
    TTpmReader Reader = StructureReader("the TPMT_SIGNATURE", Bytes);
    TTpmSignature Signature;
    Signature.Algorithm = Reader.U16("the algorithm");
    Signature.Hash = Reader.U16("the hash");
    if (Signature.Algorithm == Tpm2::AlgEcdsa) {
        Signature.R = Reader.Sized("R", 128);
        Signature.S = Reader.Sized("S", 128);
    } else if (Signature.Algorithm == Tpm2::AlgRsassa || Signature.Algorithm == Tpm2::AlgRsapss) {
        Signature.RsaSignature = Reader.Sized("the signature", 512);
    } else {
        Reader.FailAt(0, "algorithm " + FormatPrefixedHex(Signature.Algorithm, 4) + " is not ECDSA, RSASSA or RSAPSS");
    }
    Reader.ExpectEnd("the TPMT_SIGNATURE");
    return Signature;
}

std::optional<std::string> QuotedPcrDigest(std::uint16_t Hash, const TPcrSelection& Selection,
                                           const TTpmPcrValues& Values)
{
    if (!CanReplay(Hash))
        return std::nullopt;
    std::string Concatenated;
    // Values are concatenated in bank order, then PCR order within each bank. A selection of PCRs
    // 0 and 7 hashes value 0 followed by value 7. A hash that CanReplay rejects, or any missing
    // value, gives no digest.
    for (const TPcrBankSelection& Bank : Selection)
        for (const std::uint32_t Pcr : Bank.Pcrs) {
            const std::string* Value = Values.Find(Bank.Hash, Pcr);
            if (!Value)
                return std::nullopt;
            Concatenated += *Value;
        }
    return DigestBytes(Hash, Concatenated);
}

TQuoteVerification VerifyQuote(const TQuoteEvidence& Evidence, const TQuoteExpectation& Expected,
                               const TLogReplay& Replay, const TSignatureCheck& CheckSignature)
{
    TQuoteVerification Result;
    // Find records a finding and carries on. The only early return is when the attest could not be
    // read.
    auto Find = [&](TQuoteFault Fault, std::string Detail) {
        Result.Findings.push_back({Fault, std::move(Detail)});
    };
    std::optional<TTpmSignature> Signature;
    // Each of the three parts is parsed in its own try, so one unreadable part does not hide
    // faults in the others.
    try {
        // On failure, attest bytes of at least 6 whose magic is not TPM_GENERATED's or whose type
        // is not a quote's give NotQuote with those 6 bytes. Anything else gives Malformed with
        // the parse error.
        Result.Attest = ParseQuoteAttest(AsBytes(Evidence.Attest));
    } catch (const EAttestationError& Error) {
        // A structure of another type is a different fault from bytes that
        // are no structure.
        if (Evidence.Attest.size() >= 6 &&
            (Evidence.Attest.compare(0, 4, BigEndianBytes(Tpm2::Generated, 4)) != 0 ||
             Evidence.Attest.compare(4, 2, BigEndianBytes(Tpm2::StAttestQuote, 2)) != 0))
            Find(TQuoteFault::NotQuote, "magic " + FormatHexBytes(Evidence.Attest.substr(0, 4)) + ", type " +
                                            FormatHexBytes(Evidence.Attest.substr(4, 2)));
        else
            Find(TQuoteFault::Malformed, Error.what());
    }
    try {
        Signature = ParseTpmtSignature(AsBytes(Evidence.Signature));
    } catch (const EAttestationError& Error) {
        Find(TQuoteFault::Malformed, Error.what());
    }
    try {
        Result.Ak = ParseTpm2bPublic(AsBytes(Evidence.AkPublic));
    } catch (const EAttestationError& Error) {
        Find(TQuoteFault::Malformed, Error.what());
    }
    // A null pointer marks a part that could not be read, and each check below that needs the part
    // tests it first.
    const TQuoteAttest* Attest = Result.Attest ? &*Result.Attest : nullptr;
    const TAttestationKey* Ak = Result.Ak ? &*Result.Ak : nullptr;

    // ParseQuoteAttest does not check the magic, so a readable attest with a wrong magic is caught
    // here. An unreadable one was already classed above.
    if (Attest && Attest->Magic != Tpm2::Generated)
        Find(TQuoteFault::NotQuote, "magic " + FormatHex(Attest->Magic, 8, THexCase::Lower));
    if (Attest && Attest->ExtraData != Expected.Nonce)
        Find(TQuoteFault::Nonce, FormatHexBytes(Attest->ExtraData));

    // Missing joins the name of each absent attribute bit with commas, for example "restricted,
    // sign".
    if (Ak) {
        static const std::pair<std::uint32_t, const char*> Needed[] = {
            {Tpm2::ObjectFixedTpm, "fixedTPM"},
            {Tpm2::ObjectFixedParent, "fixedParent"},
            {Tpm2::ObjectSensitiveDataOrigin, "sensitiveDataOrigin"},
            {Tpm2::ObjectRestricted, "restricted"},
            {Tpm2::ObjectSign, "sign"}};
        std::string Missing;
        for (const auto& [Bit, Name] : Needed)
            if (!(Ak->Attributes & Bit))
                Missing += (Missing.empty() ? "" : ", ") + std::string(Name);
        if (!Missing.empty())
            Find(TQuoteFault::AkAttributes, Missing);

        // The key, then the enrolled name (only when the verifier keeps one), then the quote's
        // signer are tried in turn, and only the first mismatch is reported.
        if (!SameKey(Ak->Key, Expected.EnrolledAk))
            Find(TQuoteFault::AkNotEnrolled, "key");
        else if (Expected.EnrolledAkName && TpmName(*Ak) != *Expected.EnrolledAkName)
            Find(TQuoteFault::AkNotEnrolled, "name " + FormatHexBytes(TpmName(*Ak)));
        else if (Attest && Attest->QualifiedSigner != EndorsementPrimaryQualifiedName(*Ak))
            Find(TQuoteFault::AkNotEnrolled, "signer " + FormatHexBytes(Attest->QualifiedSigner));
    }
    // The raw attest bytes are the message, so this runs even when the attest could not be parsed,
    // as long as the key and signature were read.
    if (Ak && Signature && !CheckSignature(*Ak, *Signature, Evidence.Attest))
        Find(TQuoteFault::Signature, "");

    // Everything below reads the attest's selection, digest or counters.
    if (!Attest)
        return Result;
    // Every watched PCR of every bank the log replays that the quote
    // covers; a quoted bank the log cannot replay proves nothing.
    bool AnyBank = false;
    std::string Selection;
    // A bank the log did not replay is listed as not in the log, and its PCRs are not checked
    // against Watched. In a replayed bank, each watched PCR missing from the selection is listed.
    for (const TPcrBankSelection& Bank : Attest->Selection) {
        const TBankReplay* Replayed = Replay.Bank(Bank.Hash);
        if (!Replayed || !Replayed->Replayed) {
            Selection += (Selection.empty() ? "" : ", ") + AlgorithmName(Bank.Hash) + " not in the log";
            continue;
        }
        AnyBank = true;
        for (const std::uint32_t Pcr : Expected.Watched)
            if (std::find(Bank.Pcrs.begin(), Bank.Pcrs.end(), Pcr) == Bank.Pcrs.end())
                Selection += (Selection.empty() ? "" : ", ") + PcrName(Bank.Hash, Pcr) + " not quoted";
    }
    // Every unreplayed bank already adds text, so this case arises only when the quote selects no
    // bank at all.
    if (!AnyBank && Selection.empty())
        Selection = "no bank of the log";
    if (!Selection.empty())
        Find(TQuoteFault::Selection, Selection);

    // The digest uses the signature's hash, and SHA-256 is assumed when the signature could not be
    // read.
    const std::uint16_t Hash = Signature ? Signature->Hash : TpmAlgorithm::Sha256;
    const std::optional<std::string> Digest = QuotedPcrDigest(Hash, Attest->Selection, Evidence.Values);
    if (!Digest)
        Find(TQuoteFault::PcrDigest, "values missing");
    else if (*Digest != Attest->PcrDigest)
        Find(TQuoteFault::PcrDigest, FormatHexBytes(Attest->PcrDigest));

    std::string Differs;
    // Only PCRs of banks the log replayed are compared with the replay. Quoted banks outside the
    // log were already named in the Selection finding.
    for (const TPcrBankSelection& Bank : Attest->Selection)
        for (const std::uint32_t Pcr : Bank.Pcrs)
            if (JudgePcr(Replay, &Evidence.Values, Bank.Hash, Pcr) != TPcrVerdict::Matches &&
                Replay.Bank(Bank.Hash) && Replay.Bank(Bank.Hash)->Replayed)
                Differs += (Differs.empty() ? "" : ", ") + PcrName(Bank.Hash, Pcr);
    if (!Differs.empty())
        Find(TQuoteFault::Replay, Differs);

    if (Expected.Last) {
        const TLastQuote& Last = *Expected.Last;
        // The counters are compared in the order reset, restart, clock, and only the first that
        // went back is reported. Against a last quote of reset 3, restart 2, clock 1000, a quote
        // of 3, 1, 5000 gives "restart count 1 < 2". The clock is compared whenever neither count
        // went back, even when the reset count rose.
        if (Attest->ResetCount < Last.ResetCount)
            Find(TQuoteFault::Rollback, "reset count " + std::to_string(Attest->ResetCount) + " < " +
                                            std::to_string(Last.ResetCount));
        else if (Attest->ResetCount == Last.ResetCount && Attest->RestartCount < Last.RestartCount)
            Find(TQuoteFault::Rollback, "restart count " + std::to_string(Attest->RestartCount) + " < " +
                                            std::to_string(Last.RestartCount));
        else if (Attest->Clock < Last.Clock)
            Find(TQuoteFault::Rollback,
                 "clock " + std::to_string(Attest->Clock) + " < " + std::to_string(Last.Clock));
    }
    return Result;
}

// SPDX-License-Identifier: MIT
// The quote's structures on a real quote (swtpm, tpm2_quote over sha256
// PCR 0, 2, 7 and sha1 PCR 0, all zeros, nonce 0011223344556677, by an ECC
// P-256 restricted signing primary of the endorsement hierarchy), every
// truncation and lying size of them, and the verdict's pure checks.
#include "Attestation.h"

#include "EventLog.h"
#include "Hex.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Turns hex digits into raw bytes, half as many as there are digits. A parse failure is recorded
// as a test failure and the test goes on with the returned string.
std::string Bytes(std::string_view Digits)
{
    std::string Out(Digits.size() / 2, '\0');
    EXPECT_TRUE(ParseHexBytes(Digits, std::span(reinterpret_cast<std::uint8_t*>(Out.data()), Out.size())));
    return Out;
}

// A byte view of the string. It is only valid while that string lives, which for the substr
// temporaries below is to the end of the full expression.
std::span<const std::uint8_t> SpanOf(const std::string& Text)
{
    return {reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()};
}

// The quote's attest, its signature and the key's public area, as tpm2_quote and tpm2_readpublic
// wrote them.
const std::string Attest = Bytes(
    "ff54434780180022000bbf61c762f647a1d80ffbb28daeb3d5f4c50f87ca55ba5c763abaac23836914ff0008001122334455667700"
    "00000000004a2c000000020000000001201910230016363600000002000b0385000000040301000000205b517952cbe9c4c147bc3f"
    "3434f9d82409e76d09ea58905aefe7fb5415912d9a");
const std::string Signature = Bytes(
    "0018000b0020614c8e95026ac8ed76c4eabfec8bbb11285477e00c52c3ae8fbca4379b61847b0020e32b15d10dd0ca597c149e6841"
    "5e38731cebfaad1ed8885d768fd21524ed68da");
const std::string AkPublic = Bytes(
    "00580023000b00050072000000100018000b000300100020a7eb71918a1f29559ecf17c409d126f33096119e8ca8d29a15e2a04a65"
    "6148900020c7e4fc74a0b4efe6c4745b187e075deb5d5ec50758078827b7eb924276504e75");
// tpm2_readpublic's -n.
const std::string AkName = Bytes("000be526184b4dab5fa4844bfe9512a43d77ee403cbd83c92550ec769b5de1573890");

// The PCR values the quote covers, keyed by bank and index: SHA-256 PCRs 0, 2 and 7 as 32 zero
// bytes each, and SHA-1 PCR 0 as 20.
TTpmPcrValues ZeroValues()
{
    TTpmPcrValues Values;
    for (const std::uint32_t Pcr : {0u, 2u, 7u})
        Values.Values[{TpmAlgorithm::Sha256, Pcr}] = std::string(32, '\0');
    Values.Values[{TpmAlgorithm::Sha1, 0}] = std::string(20, '\0');
    return Values;
}

}  // namespace

TEST(Attestation, ReadsTheQuoteTpm2QuoteMade)
{
    const TQuoteAttest Quote = ParseQuoteAttest(SpanOf(Attest));
    EXPECT_EQ(Quote.Magic, Tpm2::Generated);
    EXPECT_EQ(Quote.Type, Tpm2::StAttestQuote);
    EXPECT_EQ(Quote.ExtraData, Bytes("0011223344556677"));
    EXPECT_EQ(Quote.Clock, 0x4a2cu);
    EXPECT_EQ(Quote.ResetCount, 2u);
    EXPECT_EQ(Quote.RestartCount, 0u);
    EXPECT_TRUE(Quote.Safe);
    ASSERT_EQ(Quote.Selection.size(), 2u);
    EXPECT_EQ(Quote.Selection[0].Hash, TpmAlgorithm::Sha256);
    EXPECT_EQ(Quote.Selection[0].Pcrs, (std::set<unsigned>{0, 2, 7}));
    EXPECT_EQ(Quote.Selection[1].Hash, TpmAlgorithm::Sha1);
    EXPECT_EQ(Quote.Selection[1].Pcrs, (std::set<unsigned>{0}));
    // tpm2_quote's calcDigest: SHA-256 over the values in the selection's order.
    EXPECT_EQ(QuotedPcrDigest(TpmAlgorithm::Sha256, Quote.Selection, ZeroValues()), Quote.PcrDigest);
    // With one selected value gone, QuotedPcrDigest gives nothing rather than a digest of the
    // rest.
    TTpmPcrValues Missing = ZeroValues();
    Missing.Values.erase({TpmAlgorithm::Sha1, 0});
    EXPECT_FALSE(QuotedPcrDigest(TpmAlgorithm::Sha256, Quote.Selection, Missing));
    // The selection marshalled again is the attest's own bytes.
    TTpmWriter Writer;
    WritePcrSelection(Writer, Quote.Selection);
    // The re-marshalled selection is searched for anywhere in the attest, not at a fixed offset.
    EXPECT_NE(Attest.find(Writer.Finish()), std::string::npos);

    const TTpmSignature Signed = ParseTpmtSignature(SpanOf(Signature));
    EXPECT_EQ(Signed.Algorithm, Tpm2::AlgEcdsa);
    EXPECT_EQ(Signed.Hash, TpmAlgorithm::Sha256);
    // R and S are 32 bytes each, the size of a P-256 number.
    EXPECT_EQ(Signed.R.size(), 32u);
    EXPECT_EQ(Signed.S.size(), 32u);
}

TEST(Attestation, NamesTheKeyAsTheTpmDoes)
{
    const TAttestationKey Ak = ParseTpm2bPublic(SpanOf(AkPublic));
    EXPECT_EQ(Ak.Type, Tpm2::AlgEcc);
    EXPECT_EQ(Ak.Key.Curve, Tpm2::EccNistP256);
    EXPECT_EQ(Ak.Scheme, Tpm2::AlgEcdsa);
    EXPECT_EQ(Ak.SchemeHash, TpmAlgorithm::Sha256);
    using namespace Tpm2;
    EXPECT_EQ(Ak.Attributes, ObjectFixedTpm | ObjectFixedParent | ObjectSensitiveDataOrigin | ObjectUserWithAuth |
                                 ObjectRestricted | ObjectSign);
    EXPECT_EQ(TpmName(Ak), AkName);
    // The quote's qualifiedSigner: the primary's qualified name.
    EXPECT_EQ(EndorsementPrimaryQualifiedName(Ak), ParseQuoteAttest(SpanOf(Attest)).QualifiedSigner);

    // SameKey compares the coordinates as numbers, so an extra leading zero byte still matches.
    // One flipped bit of Y, or another curve with the same coordinates, does not.
    TPublicKey Same = Ak.Key;
    Same.X = std::string(1, '\0') + Same.X;  // a leading zero is the same number
    EXPECT_TRUE(SameKey(Ak.Key, Same));
    TPublicKey Other = Ak.Key;
    Other.Y.back() ^= 1;
    EXPECT_FALSE(SameKey(Ak.Key, Other));
    Other = Ak.Key;
    Other.Curve = Tpm2::EccNistP384;
    EXPECT_FALSE(SameKey(Ak.Key, Other));
}

TEST(Attestation, RefusesEveryTruncationAndTrailingByte)
{
    // Captureless lambdas convert to the plain function pointer and throw away the parse result,
    // so only whether a parse throws is tested.
    const struct {
        const char* What;
        const std::string* Whole;
        void (*Parse)(std::span<const std::uint8_t>);
    } Structures[] = {
        {"attest", &Attest, [](std::span<const std::uint8_t> B) { ParseQuoteAttest(B); }},
        {"signature", &Signature, [](std::span<const std::uint8_t> B) { ParseTpmtSignature(B); }},
        {"public", &AkPublic, [](std::span<const std::uint8_t> B) { ParseTpm2bPublic(B); }},
    };
    for (const auto& Structure : Structures) {
        SCOPED_TRACE(Structure.What);
        // Every proper prefix, the empty one included, must throw EAttestationError. One trailing
        // zero byte must also throw, and only the whole structure is accepted.
        for (std::size_t Length = 0; Length < Structure.Whole->size(); ++Length)
            EXPECT_THROW(Structure.Parse(SpanOf(Structure.Whole->substr(0, Length))), EAttestationError) << Length;
        EXPECT_THROW(Structure.Parse(SpanOf(*Structure.Whole + std::string(1, '\0'))), EAttestationError);
        EXPECT_NO_THROW(Structure.Parse(SpanOf(*Structure.Whole)));
    }
}

TEST(Attestation, RefusesLyingSizesAndOtherTypes)
{
    // Each case overwrites bytes at an offset and expects the error text to contain Reason. The
    // selection count sits at 6 + 2 + 34 + 2 + 8 + 17 + 8 = 77, and its first bitmap size byte 6
    // further on, after the 4-byte count and the 2-byte hash. Attest.size() - 34 is the digest's
    // 2-byte size ahead of its 32 bytes, rewritten as 65.
    const struct {
        const char* What;
        std::size_t Offset;
        std::string Replacement;
        const char* Reason;
    } Cases[] = {
        {"a certify, not a quote", 4, Bytes("8017"), "is not a quote's"},
        {"a signer's name larger than the rest", 6, Bytes("ffff"), "ends inside the qualified signer"},
        // Magic and type, the signer's name, the nonce, the clock's 17 bytes, the firmware version.
        {"a selection of 17 banks", 6 + 2 + 0x22 + 2 + 8 + 17 + 8, Bytes("00000011"), "a selection of 17 banks"},
        {"a selection bitmap of 5 bytes", 6 + 2 + 0x22 + 2 + 8 + 17 + 8 + 4 + 2, Bytes("05"), "bitmap of 5 bytes"},
        {"a PCR digest of 65 bytes", Attest.size() - 34, Bytes("0041"), "more than 64"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        std::string Changed = Attest;
        Changed.replace(Case.Offset, Case.Replacement.size(), Case.Replacement);
        // A parse that does not throw is a failure. An exception of another type escapes the catch
        // and fails the test as well.
        try {
            ParseQuoteAttest(SpanOf(Changed));
            ADD_FAILURE() << "accepted";
        } catch (const EAttestationError& Error) {
            EXPECT_NE(std::string(Error.what()).find(Case.Reason), std::string::npos) << Error.what();
        }
    }
    // A keyed hash is no signing key.
    std::string KeyedHash = AkPublic;
    // Offset 2 is the type, just after the 2-byte size of the public area.
    KeyedHash.replace(2, 2, Bytes("0008"));
    EXPECT_THROW(ParseTpm2bPublic(SpanOf(KeyedHash)), EAttestationError);
    std::string Hmac = Signature;
    // The signature's algorithm is its first two bytes.
    Hmac.replace(0, 2, Bytes("0005"));
    EXPECT_THROW(ParseTpmtSignature(SpanOf(Hmac)), EAttestationError);
}

TEST(Attestation, RefusesTheFaultsThatNeedNoSignature)
{
    // An empty log: no bank replayed, so the selection proves nothing.
    const TLogReplay Replay;
    const TAttestationKey Ak = ParseTpm2bPublic(SpanOf(AkPublic));
    TQuoteExpectation Expected;
    Expected.Nonce = Bytes("0011223344556677");
    Expected.EnrolledAk = Ak.Key;
    Expected.Watched = {0, 2, 7};
    // The fields are in aggregate order: attest, signature, public area, then the PCR values.
    const TQuoteEvidence Evidence{Attest, Signature, AkPublic, ZeroValues()};
    // Returns the faults in the order the findings were reported. Several comparisons below depend
    // on that order.
    const auto Faults = [&](const TQuoteEvidence& Given, const TQuoteExpectation& Expecting) {
        // The signature is libcrypto's to check (the swtpm test does);
        // here it stands as good, so that only the other checks speak.
        const TQuoteVerification Result =
            VerifyQuote(Given, Expecting, Replay, [](const auto&, const auto&, const auto&) { return true; });
        std::vector<TQuoteFault> Found;
        for (const TQuoteFinding& Finding : Result.Findings)
            Found.push_back(Finding.Fault);
        return Found;
    };
    // With everything else right, only the empty replay is reported.
    EXPECT_EQ(Faults(Evidence, Expected), (std::vector<TQuoteFault>{TQuoteFault::Selection}));

    // A wrong nonce is reported ahead of the selection fault.
    TQuoteExpectation WrongNonce = Expected;
    WrongNonce.Nonce = Bytes("00");
    EXPECT_EQ(Faults(Evidence, WrongNonce), (std::vector<TQuoteFault>{TQuoteFault::Nonce, TQuoteFault::Selection}));

    TQuoteExpectation Later = Expected;
    // These are compared with the quote's clock 0x4a2c, reset count 2 and restart count 0. A
    // higher earlier clock under the same reset count, a higher earlier restart count, or a higher
    // earlier reset count with a lower clock each count as a rollback.
    Later.Last = TLastQuote{0x4a2d, 2, 0};
    EXPECT_EQ(Faults(Evidence, Later), (std::vector<TQuoteFault>{TQuoteFault::Selection, TQuoteFault::Rollback}));
    Later.Last = TLastQuote{0, 2, 1};
    EXPECT_EQ(Faults(Evidence, Later), (std::vector<TQuoteFault>{TQuoteFault::Selection, TQuoteFault::Rollback}));
    Later.Last = TLastQuote{0x4a2c, 2, 0};  // the same counters: not backwards
    EXPECT_EQ(Faults(Evidence, Later), (std::vector<TQuoteFault>{TQuoteFault::Selection}));
    Later.Last = TLastQuote{0, 3, 0};
    EXPECT_EQ(Faults(Evidence, Later), (std::vector<TQuoteFault>{TQuoteFault::Selection, TQuoteFault::Rollback}));

    TQuoteEvidence NotGenerated = Evidence;
    // Zeroing the first magic byte must make NotQuote the first fault. Only the front of the list
    // is checked.
    NotGenerated.Attest[0] = '\0';
    EXPECT_EQ(Faults(NotGenerated, Expected).front(), TQuoteFault::NotQuote);

    TQuoteEvidence OtherValues = Evidence;
    // Changing one byte of SHA-256 PCR 7 must raise PcrDigest somewhere in the list. Its position
    // is not fixed.
    OtherValues.Values.Values[{TpmAlgorithm::Sha256, 7}][0] = 1;
    const std::vector<TQuoteFault> Found = Faults(OtherValues, Expected);
    EXPECT_NE(std::find(Found.begin(), Found.end(), TQuoteFault::PcrDigest), Found.end());

    TQuoteExpectation OtherName = Expected;
    // An enrolled name that differs from the key's own name must make AkNotEnrolled the first
    // fault.
    OtherName.EnrolledAkName = Bytes("000b") + std::string(32, '\0');
    EXPECT_EQ(Faults(Evidence, OtherName).front(), TQuoteFault::AkNotEnrolled);

    TQuoteEvidence Garbage = Evidence;
    // A public area that cannot be parsed must be reported first, as Malformed.
    Garbage.AkPublic = "xx";
    EXPECT_EQ(Faults(Garbage, Expected).front(), TQuoteFault::Malformed);
}

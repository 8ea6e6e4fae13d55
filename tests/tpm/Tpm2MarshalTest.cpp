// SPDX-License-Identifier: MIT
// The TPM 2.0 command layer on known bytes: commands against byte strings
// from the command reference and tpm2-tools' traces, the default templates
// against the EK profile's, response codes decoded, and every parser on
// good, cut and lying responses. Built for Windows too and run under Wine.
#include "Tpm2Commands.h"

#include "Hex.h"
#include "Replay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Turns spaced hex such as "8001 0000000c" into bytes. Spaces are dropped, the result has half as
// many bytes as digits, and a false return from ParseHexBytes is recorded as a failure naming the
// input.
std::string Bytes(std::string_view Digits)
{
    std::string Clean;
    for (char Character : Digits)
        if (Character != ' ')
            Clean.push_back(Character);
    std::string Result(Clean.size() / 2, '\0');
    EXPECT_TRUE(ParseHexBytes(Clean, {reinterpret_cast<std::uint8_t*>(Result.data()), Result.size()})) << Digits;
    return Result;
}

// Comparisons are made on hex so that a mismatch prints readable digits instead of raw bytes.
std::string Hex(const std::string& Value) { return FormatHexBytes(Value); }

// The expected hex of EkPolicyDigest, also spliced into both EK templates below.
const std::string EkPolicy = "837197674484b3f81a90cc8d46a5d724fd52d76e06520b64f2a1da1b331469aa";

TEST(Tpm2Marshal, CommandsAreTheKnownBytes)
{
    const TPcrSelection Pcr0 = {{Tpm2::AlgSha256, {0}}};
    // In the SHA-1 bank, PCRs {0, 2, 7} marshal as the bitmap 85 00 00 (1 + 4 + 0x80). The SHA-256
    // bank adds PCR 23, the top bit of the third byte, giving 85 00 80, as the expected command
    // below shows.
    const TPcrSelection Watched = {{Tpm2::AlgSha1, {0, 2, 7}}, {Tpm2::AlgSha256, {0, 2, 7, 23}}};
    // Each expected string is a whole command, header included, and its size field must equal the
    // byte count. Startup(CLEAR) is 2 + 4 + 4 + 2 = 12 bytes, 0x0c, and the one-PCR read is 2 + 4
    // + 4 + 4 + 2 + 1 + 3 = 20, 0x14.
    const struct {
        const char* Name;
        std::string Command;
        const char* Expected;
    } Cases[] = {
        {"Startup(CLEAR)", Tpm2StartupCommand(0), "8001 0000000c 00000144 0000"},
        {"FlushContext", Tpm2FlushContextCommand(0x80000001), "8001 0000000e 00000165 80000001"},
        {"PCR_Read of one PCR", Tpm2PcrReadCommand(Pcr0), "8001 00000014 0000017e 00000001 000b 03 010000"},
        {"PCR_Read of two banks", Tpm2PcrReadCommand(Watched),
         "8001 0000001a 0000017e 00000002 0004 03 850000 000b 03 850080"},
        {"GetCapability of the TPM properties", Tpm2GetCapabilityCommand(6, 0x100, 0x7f),
         "8001 00000016 0000017a 00000006 00000100 0000007f"},
        {"ReadPublic", Tpm2ReadPublicCommand(0x81010001), "8001 0000000e 00000173 81010001"},
        {"NV_ReadPublic", Tpm2NvReadPublicCommand(0x01c00002), "8001 0000000e 00000169 01c00002"},
        {"NV_Read by the index itself", Tpm2NvReadCommand(0x01c00002, 0x01c00002, PasswordAuth(), 0x200, 0x400),
         "8002 00000023 0000014e 01c00002 01c00002 00000009 40000009 0000 00 0000 0200 0400"},
        {"StartAuthSession, policy, SHA-256",
         Tpm2StartAuthSessionCommand(std::string(16, '\x11'), Tpm2::SePolicy, Tpm2::AlgSha256),
         "8001 0000002b 00000176 40000007 40000007 0010 11111111111111111111111111111111 0000 01 0010 000b"},
        {"PolicySecret(endorsement)", Tpm2PolicySecretCommand(Tpm2::RhEndorsement, PasswordAuth(), 0x03000000),
         "8002 00000029 00000151 4000000b 03000000 00000009 40000009 0000 00 0000 0000 0000 0000 00000000"},
        {"Quote with a nonce", Tpm2QuoteCommand(0x80000000, PasswordAuth("pw"), Bytes("0102"), Pcr0),
         "8002 0000002d 00000158 80000000 0000000b 40000009 0000 00 0002 7077 0002 0102 0010 00000001 000b 03 010000"},
        {"ActivateCredential with two sessions",
         Tpm2ActivateCredentialCommand(0x80000001, PasswordAuth(), 0x80000000, PolicyAuth(0x03000000), Bytes("aa"),
                                       Bytes("bbcc")),
         "8002 0000002f 00000147 80000001 80000000 00000012 40000009 0000 00 0000 03000000 0000 01 0000 0001 aa 0002 bbcc"},
        {"CreatePrimary under the endorsement hierarchy",
         Tpm2CreatePrimaryCommand(Tpm2::RhEndorsement, PasswordAuth(), Bytes("0023")),
         "8002 0000002b 00000131 4000000b 00000009 40000009 0000 00 0000 0004 0000 0000 0002 0023 0000 00000000"},
    };
    // Both sides pass through Bytes and then Hex, so the spacing in Expected does not matter.
    for (const auto& Case : Cases)
        EXPECT_EQ(Hex(Case.Command), Hex(Bytes(Case.Expected))) << Case.Name;
}

TEST(Tpm2Marshal, TemplatesAreTheEkProfilesAndTheDocumentedKey)
{
    EXPECT_EQ(Hex(EkPolicyDigest()), EkPolicy);
    // The 512 hex zeros are 256 zero bytes. They parse back as the all-zero Modulus checked below,
    // 2048 bits of it.
    EXPECT_EQ(Hex(RsaEkTemplate()),
              Hex(Bytes("0001 000b 000300b2 0020" + EkPolicy + "0006 0080 0043 0010 0800 00000000 0100" +
                        std::string(512, '0'))));
    // Each run of 64 hex zeros is 32 zero bytes, after its 0020 size.
    EXPECT_EQ(Hex(EccEkTemplate()), Hex(Bytes("0023 000b 000300b2 0020" + EkPolicy + "0006 0080 0043 0010 0003 0010 0020" +
                                              std::string(64, '0') + "0020" + std::string(64, '0'))));
    // 48 hex digits make 24 bytes, the length the name comment below counts on.
    EXPECT_EQ(Hex(AttestationKeyTemplate()), "0023000b00050072000000100018000b000300100000" "0000");

    // Each parses back to what it says.
    const TTpmPublic Ak = ParseTpmPublicArea("the template", AttestationKeyTemplate());
    EXPECT_EQ(Ak.Type, Tpm2::AlgEcc);
    // The attributes must equal exactly these six flags OR'd together, so any extra or missing bit
    // in the template fails.
    EXPECT_EQ(Ak.Attributes, Tpm2::ObjectFixedTpm | Tpm2::ObjectFixedParent | Tpm2::ObjectSensitiveDataOrigin |
                                 Tpm2::ObjectUserWithAuth | Tpm2::ObjectRestricted | Tpm2::ObjectSign);
    EXPECT_EQ(Ak.Scheme, Tpm2::AlgEcdsa);
    EXPECT_EQ(Ak.SchemeHash, Tpm2::AlgSha256);
    EXPECT_EQ(Ak.Curve, Tpm2::EccNistP256);
    const TTpmPublic Ek = ParseTpmPublicArea("the template", RsaEkTemplate());
    EXPECT_EQ(Ek.KeyBits, 2048);
    EXPECT_EQ(Ek.Modulus, std::string(256, '\0'));
    EXPECT_EQ(Ek.AuthPolicy, EkPolicyDigest());
    EXPECT_EQ(Ek.SymmetricBits, 128);
    EXPECT_EQ(Ek.SymmetricMode, Tpm2::AlgCfb);
    // The name is nameAlg || SHA-256(area): SHA-256 of the AK template's 24 bytes.
    EXPECT_EQ(Hex(TpmName(Ak)).substr(0, 4), "000b");
    // 34 bytes: the 2-byte algorithm identifier checked above plus a 32-byte digest.
    EXPECT_EQ(TpmName(Ak).size(), 34u);
}

TEST(Tpm2Marshal, ResponseCodesAreNamedWithWhatTheyMean)
{
    // Start must begin the description, while Contains may sit anywhere in it; an empty Contains
    // matches any text, since find of an empty string returns 0. Base is what BaseCode keeps:
    // 0x18B and 0x28B differ only in the handle number and both give 0x08B, 0x2D5 gives 0x095, and
    // 0x921 keeps all its bits.
    const struct {
        std::uint32_t Code;
        const char* Start;
        const char* Contains;
        std::uint32_t Base;
    } Cases[] = {
        {0x00000921, "TPM_RC_LOCKOUT (0x00000921)", "dictionary-attack lockout", 0x921},
        {0x00000902, "TPM_RC_OBJECT_MEMORY (0x00000902)", "no room for another loaded object", 0x902},
        {0x0000018B, "TPM_RC_HANDLE (0x0000018B, handle 1)", "defined NV index", 0x08B},
        {0x0000028B, "TPM_RC_HANDLE (0x0000028B, handle 2)", "not a loaded object", 0x08B},
        {0x00000185, "TPM_RC_HIERARCHY (0x00000185, handle 1)", "disabled", 0x085},
        {0x000009A2, "TPM_RC_BAD_AUTH (0x000009A2, session 1)", "wrong auth value", 0x0A2},
        {0x0000098E, "TPM_RC_AUTH_FAIL (0x0000098E, session 1)", "wrong auth value", 0x08E},
        {0x000002D5, "TPM_RC_SIZE (0x000002D5, parameter 2)", "wrong size", 0x095},
        {0x00000100, "TPM_RC_INITIALIZE (0x00000100)", "TPM2_Startup", 0x100},
        {0x00000143, "TPM_RC_COMMAND_CODE (0x00000143)", "does not implement", 0x143},
        {0x00000911, "TPM_RC_REFERENCE_H1 (0x00000911)", "not loaded", 0x911},
        {0x0000091A, "TPM_RC_REFERENCE_S2 (0x0000091A)", "not loaded", 0x91A},
        {0x0000001E, "0x0000001E: a TPM 1.2 response code", "", 0x01E},
        {0x00000501, "0x00000501: a vendor-defined response code", "", 0x501},
        {0x0008000B, "0x0008000B: a response code from a layer above the TPM", "", 0x00B},
        {0x0000017F, "an unknown response code (0x0000017F)", "", 0x17F},
    };
    for (const auto& Case : Cases) {
        const std::string Text = DescribeTpmResponseCode(Case.Code);
        EXPECT_EQ(Text.rfind(Case.Start, 0), 0u) << Text;
        EXPECT_NE(Text.find(Case.Contains), std::string::npos) << Text;
        EXPECT_EQ(ETpmError("TPM2_Quote", Case.Code).BaseCode(), Case.Base) << Text;
    }
    const ETpmError Error("TPM2_NV_ReadPublic", 0x18B);
    // what() is "The TPM refused", the command name, a colon, then the code's description.
    EXPECT_STREQ(Error.what(), "The TPM refused TPM2_NV_ReadPublic: TPM_RC_HANDLE (0x0000018B, handle 1): the "
                               "handle is not a loaded object or a defined NV index");
}

// A response: tag, size (filled in), response code, then Body.
std::string Response(std::uint16_t Tag, const std::string& Body, std::uint32_t Code = 0)
{
    // Body is appended as given, with no size prefix of its own. An empty body makes the 10-byte
    // response that LongSize below starts from.
    TTpmWriter Writer(Tag, Code);
    Writer.Bytes(Body);
    return Writer.Finish();
}

// A response with sessions: handles, parameter size, parameters, one empty
// password acknowledgement per session.
std::string SessionResponse(const std::string& Handles, const std::string& Parameters, unsigned Sessions = 1)
{
    std::string Body = Handles;
    TTpmWriter Size(0, 0);
    Size.U32(static_cast<std::uint32_t>(Parameters.size()));
    // Finish returns a 10-byte header followed by the U32. substr(10) keeps just the 4 bytes of
    // the parameter size, which go before the parameters.
    Body += Size.Finish().substr(10) + Parameters;
    for (unsigned I = 0; I < Sessions; ++I)
        Body += Bytes("0000 01 0000");
    return Response(Tpm2::StSessions, Body);
}

std::string Sized(const std::string& Value)
{
    TTpmWriter Writer(0, 0);
    Writer.Sized(Value);
    // Strips the writer's 10-byte header, leaving the 2-byte size and the value: a 32-byte value
    // becomes 34 bytes.
    return Writer.Finish().substr(10);
}

// Good is a response the parser must accept. Parse checks its fields with EXPECTs and lets the
// parser's refusal propagate as an exception.
struct TParser {
    const char* Name;
    std::string Good;
    std::function<void(std::string_view)> Parse;
};

std::vector<TParser> Parsers()
{
    const std::string Ak = AttestationKeyTemplate();
    const std::string AkName = TpmName(ParseTpmPublicArea("", Ak));
    // The NV public area is kept in one variable so that the name built from it below covers the
    // same bytes.
    const std::string NvArea = Bytes("01c00002 000b 42060004 0000 0320");
    std::vector<TParser> List;
    // Update counter 0x17, one SHA-256 selection expected to read as PCRs 0 and 2, then two
    // 32-byte digests, one per selected PCR.
    List.push_back({"PCR_Read",
                    Response(Tpm2::StNoSessions, Bytes("00000017 00000001 000b 03 050000 00000002") +
                                                     Sized(std::string(32, 'a')) + Sized(std::string(32, 'b'))),
                    [](std::string_view R) {
                        const TPcrReadResult Result = ParseTpm2PcrReadResponse(R);
                        EXPECT_EQ(Result.UpdateCounter, 0x17u);
                        EXPECT_EQ(Result.Selection, (TPcrSelection{{Tpm2::AlgSha256, {0, 2}}}));
                        EXPECT_EQ(Result.Digests, (std::vector<std::string>{std::string(32, 'a'), std::string(32, 'b')}));
                    }});
    // After the area, the name is given twice, each time as AkName, the name TpmName computes from
    // the template.
    List.push_back({"ReadPublic", Response(Tpm2::StNoSessions, Sized(Ak) + Sized(AkName) + Sized(AkName)),
                    [Ak, AkName](std::string_view R) {
                        const TReadPublicResult Result = ParseTpm2ReadPublicResponse(R);
                        EXPECT_EQ(Result.Public.Area, Ak);
                        EXPECT_EQ(Result.Name, AkName);
                    }});
    // A handle, then the parameters and one session. The checks cover the handle, the name at the
    // end and the curve from the area at the start.
    List.push_back({"CreatePrimary",
                    SessionResponse(Bytes("80000000"), Sized(Ak) + Sized(Bytes("0000")) + Sized(std::string(32, 'h')) +
                                                           Bytes("8021 4000000b") + Sized(std::string(32, 't')) +
                                                           Sized(AkName)),
                    [AkName](std::string_view R) {
                        const TCreatedPrimary Result = ParseTpm2CreatePrimaryResponse(R);
                        EXPECT_EQ(Result.Handle, 0x80000000u);
                        EXPECT_EQ(Result.Name, AkName);
                        EXPECT_EQ(Result.Public.Curve, Tpm2::EccNistP256);
                    }});
    // The quote has no handles, so Handles is empty. The signature is 0018 000b then two sized
    // 32-byte values, 4 + 34 + 34 bytes as checked below.
    List.push_back({"Quote",
                    SessionResponse("", Sized("ATTEST") + Bytes("0018 000b") + Sized(std::string(32, 'r')) +
                                            Sized(std::string(32, 's'))),
                    [](std::string_view R) {
                        const TQuoteResult Result = ParseTpm2QuoteResponse(R);
                        EXPECT_EQ(Result.Attest, "ATTEST");
                        EXPECT_EQ(Result.SignatureAlg, Tpm2::AlgEcdsa);
                        EXPECT_EQ(Result.R, std::string(32, 'r'));
                        EXPECT_EQ(Result.S, std::string(32, 's'));
                        EXPECT_EQ(Result.Signature.size(), 4u + 34 + 34);
                    }});
    // The name is 000b followed by the SHA-256 of NvArea, computed here so that it agrees with the
    // area.
    List.push_back({"NV_ReadPublic",
                    Response(Tpm2::StNoSessions, Sized(NvArea) + Sized(Bytes("000b") + DigestBytes(Tpm2::AlgSha256, NvArea))),
                    [](std::string_view R) {
                        const TNvPublic Result = ParseTpm2NvReadPublicResponse(R);
                        EXPECT_EQ(Result.Index, 0x01c00002u);
                        EXPECT_EQ(Result.Attributes, 0x42060004u);
                        EXPECT_EQ(Result.DataSize, 0x320u);
                    }});
    List.push_back({"NV_Read", SessionResponse("", Sized("certificate")),
                    [](std::string_view R) { EXPECT_EQ(ParseTpm2NvReadResponse(R), "certificate"); }});
    // A session handle and a 32-byte nonce, with no session area since the tag is StNoSessions.
    List.push_back({"StartAuthSession", Response(Tpm2::StNoSessions, Bytes("03000000") + Sized(std::string(32, 'n'))),
                    [](std::string_view R) {
                        const TStartedSession Result = ParseTpm2StartAuthSessionResponse(R);
                        EXPECT_EQ(Result.Handle, 0x03000000u);
                        EXPECT_EQ(Result.NonceTpm, std::string(32, 'n'));
                    }});
    List.push_back({"PolicySecret", SessionResponse("", Sized("") + Bytes("8022 40000007") + Sized("")),
                    [](std::string_view R) { EXPECT_EQ(ParseTpm2PolicySecretResponse(R).TicketTag, 0x8022); }});
    // Two session acknowledgements, matching the two sessions the ActivateCredential command
    // carries.
    List.push_back({"ActivateCredential", SessionResponse("", Sized("secret"), 2),
                    [](std::string_view R) { EXPECT_EQ(ParseTpm2ActivateCredentialResponse(R), "secret"); }});
    // The leading 01 is read as MoreData. The second of the two (property, value) pairs, 0x12c and
    // 0x400, is checked.
    List.push_back({"GetCapability",
                    Response(Tpm2::StNoSessions, Bytes("01 00000006 00000002 00000100 322e3000 0000012c 00000400")),
                    [](std::string_view R) {
                        const TCapabilityData Result = ParseTpm2GetCapabilityResponse(R);
                        EXPECT_TRUE(Result.MoreData);
                        ASSERT_EQ(Result.Properties.size(), 2u);
                        EXPECT_EQ(Result.Properties[1], (std::pair<std::uint32_t, std::uint32_t>{0x12c, 0x400}));
                    }});
    return List;
}

TEST(Tpm2Marshal, EveryParserReadsItsGoodResponse)
{
    for (const TParser& Parser : Parsers()) {
        // SCOPED_TRACE names the parser in any failure its EXPECTs report.
        SCOPED_TRACE(Parser.Name);
        Parser.Parse(Parser.Good);
    }
}

// Every cut of a good response, its size field made to agree, is refused
// with an offset inside it: no field is optional.
TEST(Tpm2Marshal, EveryCutResponseIsRefusedAtAnOffsetInsideIt)
{
    for (const TParser& Parser : Parsers()) {
        // Every prefix is tried, from the empty one up to one byte short of the whole.
        for (std::size_t Length = 0; Length < Parser.Good.size(); ++Length) {
            std::string Cut = Parser.Good.substr(0, Length);
            // The size field sits at offsets 2 to 5, so it is rewritten only once all four bytes
            // are present; shorter cuts keep what they have. A cut at Length 12 writes 00 00 00
            // 0c, big-endian.
            if (Length >= 6)
                for (unsigned I = 0; I < 4; ++I)
                    Cut[2 + I] = static_cast<char>(Length >> (24 - 8 * I));
            try {
                Parser.Parse(Cut);
                ADD_FAILURE() << Parser.Name << " accepted a cut at " << Length;
            } catch (const ETpmResponseError& Error) {
                // The reported offset must lie within the bytes received, and Expected must say
                // what was wanted there.
                EXPECT_LE(Error.Offset, Length) << Parser.Name;
                EXPECT_FALSE(Error.Expected.empty());
            }
        }
    }
}

TEST(Tpm2Marshal, LyingResponsesAreRefusedWithWhatWasExpected)
{
    const std::string Ak = AttestationKeyTemplate();
    const std::string AkName = TpmName(ParseTpmPublicArea("", Ak));
    const auto PcrRead = [](std::string_view R) { ParseTpm2PcrReadResponse(R); };
    const auto ReadPublic = [](std::string_view R) { ParseTpm2ReadPublicResponse(R); };
    const auto NvRead = [](std::string_view R) { ParseTpm2NvReadResponse(R); };
    // An empty body gives 10 bytes. Setting byte 5, the size's low byte, to 11 claims one byte
    // more than was sent, so the refusal comes at offset 2, where the size begins.
    std::string LongSize = Response(Tpm2::StNoSessions, "");
    LongSize[5] = 11;
    // The extra byte would make the size disagree, so the size's low byte is set to the new total:
    // 10 + 4 + 6 + 5 + 1 = 26 bytes, under 256. The size is then honest, and only the byte after
    // the sessions is wrong.
    std::string Trailing = SessionResponse("", Sized("data")) + "!";
    Trailing[5] = static_cast<char>(Trailing.size());
    // Offsets count from the response's first byte. In PCR_Read, 10 header bytes, a 4-byte
    // counter, a 4-byte selection count and a 2-byte hash put sizeofSelect at 20; after 3 select
    // bytes the digest count is at 24 and the first digest at 28. In ReadPublic, 10 + 26 bytes of
    // sized area put the name at 36. At offset 10, 0100 asks for 256 bytes where only 10 remain.
    const struct {
        const char* Name;
        std::string Bytes;
        std::function<void(std::string_view)> Parse;
        std::uint64_t Offset;
        const char* Expected;
    } Cases[] = {
        {"a size beyond the bytes", LongSize, PcrRead, 2, "a response size equal to the 10 bytes received, not 11"},
        {"an unknown tag", Response(0x8003, ""), PcrRead, 0, "a response tag of TPM_ST_NO_SESSIONS or TPM_ST_SESSIONS"},
        {"sessions where the command had none", Response(Tpm2::StSessions, Bytes("00000000")), PcrRead, 0,
         "a response tag of TPM_ST_NO_SESSIONS as the command's"},
        {"an error code with a body", Response(Tpm2::StNoSessions, "x", 0x921), PcrRead, 0,
         "an error response of 10 bytes"},
        {"more digests than PCRs selected",
         Response(Tpm2::StNoSessions, Bytes("00000001 00000001 000b 03 010000 00000002") + Sized(std::string(32, 'a')) +
                                          Sized(std::string(32, 'b'))),
         PcrRead, 24, "one digest for each of the 1 PCRs selected, not 2"},
        {"a digest of the wrong size",
         Response(Tpm2::StNoSessions, Bytes("00000001 00000001 000b 03 010000 00000001") + Sized(std::string(20, 'a'))),
         PcrRead, 28, "a PCR value of 32 bytes, not 20"},
        {"a digest count of 4 billion",
         Response(Tpm2::StNoSessions, Bytes("00000001 00000001 000b 03 010000 ffffffff")), PcrRead, 24,
         "a TPML_DIGEST's count of at most 8"},
        {"a selection of 255 bytes", Response(Tpm2::StNoSessions, Bytes("00000001 00000001 000b ff")), PcrRead, 20,
         "a sizeofSelect of at most 32, not 255"},
        {"a name that is not the public area's",
         Response(Tpm2::StNoSessions, Sized(Ak) + Sized(Bytes("000b") + std::string(32, 'x')) + Sized(AkName)),
         ReadPublic, 36, "the name of the public area the response gives"},
        {"a public area longer than its TPMT_PUBLIC",
         Response(Tpm2::StNoSessions, Sized(Ak + "z") + Sized(AkName) + Sized(AkName)), ReadPublic, 36,
         "the end of the TPMT_PUBLIC, found 1 more bytes"},
        {"a public area of an unknown type",
         Response(Tpm2::StNoSessions, Sized(Bytes("7777 000b 00000000 0000")) + Sized("") + Sized("")), ReadPublic, 22,
         "a TPMT_PUBLIC of type RSA, ECC, KEYEDHASH or SYMCIPHER, not 0x7777"},
        {"a TPM2B that claims more than is left",
         Response(Tpm2::StNoSessions, Bytes("0100") + std::string(10, 'a')), ReadPublic, 10,
         "a TPM2B_PUBLIC of 256 bytes, found 10 left"},
        {"a parameter size beyond the response", Response(Tpm2::StSessions, Bytes("00000100 0000")), NvRead, 10,
         "a parameter size of at most the 2 bytes left, not 256"},
        {"bytes after the sessions", Trailing, NvRead, Trailing.size() - 1,
         "the end of the response's sessions, found 1 more bytes"},
    };
    // Case.Expected must begin the error's Expected text, which may go on with more detail.
    for (const auto& Case : Cases) {
        try {
            Case.Parse(Case.Bytes);
            ADD_FAILURE() << Case.Name << " was accepted";
        } catch (const ETpmResponseError& Error) {
            EXPECT_EQ(Error.Offset, Case.Offset) << Case.Name << ": " << Error.what();
            EXPECT_EQ(Error.Expected.rfind(Case.Expected, 0), 0u) << Case.Name << ": " << Error.Expected;
        }
    }
}

TEST(Tpm2Marshal, ErrorCodesAndTpm12AnswersAreTheirOwnErrors)
{
    try {
        // A response carrying a non-zero code is caught as ETpmError holding that code, not as a
        // malformed response.
        ParseTpm2NvReadPublicResponse(Response(Tpm2::StNoSessions, "", 0x18B));
        ADD_FAILURE() << "an error code was accepted";
    } catch (const ETpmError& Error) {
        EXPECT_EQ(Error.Code, 0x18Bu);
        EXPECT_EQ(Error.BaseCode(), 0x08Bu);
    }
    // A TPM 1.2 answers TPM_TAG_RSP_COMMAND with TPM_BADTAG.
    EXPECT_THROW(ParseTpm2GetCapabilityResponse(Response(Tpm2::Tpm12ResponseTag, "", 0x1E)), ETpm12);
    // This fixed text is the same line fwreport-cli prints, after its name, when it meets a TPM
    // 1.2.
    EXPECT_STREQ(ETpm12().what(),
                 "This TPM is a TPM 1.2: a quote or an enrolment needs a TPM 2.0 and is not offered.");
}

}  // namespace

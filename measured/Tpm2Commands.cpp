// SPDX-License-Identifier: MIT
#include "Tpm2Commands.h"

#include "Hex.h"
#include "Replay.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Builds TPM 2.0 command byte strings, parses the responses to them, and wraps the two in a client
// that sends commands over a transport. Each command has a builder that writes with TTpmWriter and
// a parser that first calls OpenTpmResponse to check the header and split the handles from the
// parameters. The parser then reads the parameters with TTpmReader and rejects any trailing bytes.
// TTpm2Client pairs a builder with its parser for each call and resends commands whose answer asks
// for them again. It records the handles of the primaries and sessions it creates in Loaded, so
// that FlushContext or its destructor can release them. ParseTpmPublic and TpmName let the parsers
// check that a name the TPM returns is the digest of the public area it came with.
constexpr std::uint16_t AlgKeyedHash = 0x0008;
constexpr std::uint16_t AlgSymCipher = 0x0025;
constexpr std::uint16_t AlgHmac = 0x0005;
constexpr std::uint16_t AlgXor = 0x000A;
constexpr std::uint16_t AlgEcdaa = 0x001A;
constexpr std::uint16_t AlgEcSchnorr = 0x001C;
constexpr std::uint16_t AlgSm2 = 0x001B;
constexpr std::uint16_t StCreation = 0x8021;
constexpr std::uint32_t RcInitialize = 0x100;
// The largest digest of any bank, and of a name (an algorithm and a digest).
constexpr std::uint16_t MaxDigest = 64;
constexpr std::uint16_t MaxName = 2 + MaxDigest;

// Writes a command's authorization area. CloseSize32 completes the 32-bit size opened at Mark once
// every entry is written. Each auth then adds its session handle, sized nonce, attribute byte and
// sized HMAC, in the order given. That order must follow the order of the handles that need
// authorization.
void WriteAuths(TTpmWriter& Writer, std::initializer_list<const TTpmAuth*> Auths)
{
    const std::size_t Mark = Writer.OpenSize32();
    for (const TTpmAuth* Auth : Auths) {
        Writer.U32(Auth->Session);
        Writer.Sized(Auth->Nonce);
        Writer.U8(Auth->Attributes);
        Writer.Sized(Auth->Hmac);
    }
    Writer.CloseSize32(Mark);
}

// The key bits and the mode follow only a non-null algorithm. For a signing key only the two-byte
// null is present, and SymmetricBits and SymmetricMode keep their prior values.
void ReadSymmetric(TTpmReader& Reader, TTpmPublic& Public)
{
    Public.Symmetric = Reader.U16("the symmetric algorithm");
    if (Public.Symmetric != Tpm2::AlgNull) {
        Public.SymmetricBits = Reader.U16("the symmetric key bits");
        Public.SymmetricMode = Reader.U16("the symmetric mode");
    }
}

}  // namespace

// Gives the byte width of one point coordinate. It returns 0 for any curve other than P-256 or
// P-384, so callers can tell the curve apart.
std::size_t EccCoordinateSize(std::uint16_t Curve)
{
    switch (Curve) {
    case Tpm2::EccNistP256: return 32;
    case Tpm2::EccNistP384: return 48;
    default: return 0;
    }
}

// The password travels in the Hmac field; the session handle and the other fields keep TTpmAuth's
// defaults.
TTpmAuth PasswordAuth(std::string Password)
{
    TTpmAuth Auth;
    Auth.Hmac = std::move(Password);
    return Auth;
}

TTpmAuth PolicyAuth(std::uint32_t Session)
{
    TTpmAuth Auth;
    Auth.Session = Session;
    Auth.Attributes = 0x01;  // continueSession
    return Auth;
}

// Prefixes the area with its length as two big-endian bytes; a 310-byte area gives 0x01 0x36
// followed by the area.
std::string TTpmPublic::Sized() const { return BigEndianBytes(Area.size(), 2) + Area; }

TTpmPublic ParseTpmPublic(TTpmReader& Reader)
{
    TTpmPublic Public;
    // Rest is taken before any field is read, so Area holds every byte the reader spans, and
    // TpmName hashes those bytes. The reader must therefore span exactly one TPMT_PUBLIC, which
    // ExpectEnd below enforces.
    const std::span<const std::uint8_t> Whole = Reader.Rest();
    Public.Area.assign(reinterpret_cast<const char*>(Whole.data()), Whole.size());
    Public.Type = Reader.U16("a TPMT_PUBLIC's type");
    Public.NameAlg = Reader.U16("a TPMT_PUBLIC's nameAlg");
    Public.Attributes = Reader.U32("a TPMT_PUBLIC's objectAttributes");
    Public.AuthPolicy = Reader.Sized("a TPMT_PUBLIC's authPolicy", MaxDigest);
    switch (Public.Type) {
    case Tpm2::AlgRsa:
        ReadSymmetric(Reader, Public);
        Public.Scheme = Reader.U16("the RSA scheme");
        // A scheme hash follows only a non-null scheme; with a null scheme SchemeHash is left
        // untouched.
        if (Public.Scheme != Tpm2::AlgNull)
            Public.SchemeHash = Reader.U16("the RSA scheme's hash");
        Public.KeyBits = Reader.U16("the RSA key bits");
        Public.Exponent = Reader.U32("the RSA exponent");
        Public.Modulus = Reader.Sized("the RSA modulus", 512);
        break;
    case Tpm2::AlgEcc:
        ReadSymmetric(Reader, Public);
        Public.Scheme = Reader.U16("the ECC scheme");
        if (Public.Scheme != Tpm2::AlgNull)
            Public.SchemeHash = Reader.U16("the ECC scheme's hash");
        // An ECDAA scheme carries one more 16-bit count, which is read and discarded.
        if (Public.Scheme == AlgEcdaa)
            Reader.U16("the ECDAA scheme's count");
        Public.Curve = Reader.U16("the ECC curve");
        Public.Kdf = Reader.U16("the ECC KDF");
        if (Public.Kdf != Tpm2::AlgNull)
            Reader.U16("the ECC KDF's hash");
        // The unique point's coordinates are kept, each at most 128 bytes long.
        Public.X = Reader.Sized("the ECC point's x", 128);
        Public.Y = Reader.Sized("the ECC point's y", 128);
        break;
    case AlgKeyedHash:
        Public.Scheme = Reader.U16("the keyed-hash scheme");
        // Only HMAC and XOR carry a hash, and only XOR adds a KDF after it.
        if (Public.Scheme == AlgHmac || Public.Scheme == AlgXor)
            Public.SchemeHash = Reader.U16("the keyed-hash scheme's hash");
        if (Public.Scheme == AlgXor)
            Public.Kdf = Reader.U16("the XOR scheme's KDF");
        // The unique digest is read only to move past it.
        Reader.Sized("the keyed-hash unique digest", MaxDigest);
        break;
    case AlgSymCipher:
        ReadSymmetric(Reader, Public);
        Reader.Sized("the symmetric cipher's unique digest", MaxDigest);
        break;
    // Any other type is reported through Reader.Fail.
    default:
        Reader.Fail("a TPMT_PUBLIC of type RSA, ECC, KEYEDHASH or SYMCIPHER, not " + FormatPrefixedHex(Public.Type, 4, THexCase::Lower));
    }
    Reader.ExpectEnd("the TPMT_PUBLIC");
    return Public;
}

TTpmPublic ParseTpmPublicArea(std::string_view Source, std::string_view Area)
{
    // Source names the area in any error the reader raises.
    TTpmReader Reader(Source, AsBytes(Area));
    return ParseTpmPublic(Reader);
}

std::string TpmName(std::uint16_t NameAlg, std::string_view Area)
{
    // A name can only be computed for an algorithm that DigestBytes handles; any other algorithm
    // throws instead of giving a wrong name.
    if (!CanReplay(NameAlg))
        throw std::invalid_argument("a name algorithm this program does not compute: " +
                                    FormatPrefixedHex(NameAlg, 4, THexCase::Lower));
    // The algorithm's two bytes come first, then the digest of the area; for SHA-256 the name is 2
    // + 32 = 34 bytes.
    return BigEndianBytes(NameAlg, 2) + DigestBytes(NameAlg, std::string(Area));
}

std::string TpmName(const TTpmPublic& Public) { return TpmName(Public.NameAlg, Public.Area); }

namespace {

// Built once on first use. Both EK templates write it, and EkPolicyDigest returns a copy of it.
const std::string& PolicyDigest()
{
    // PolicySecret(TPM_RH_ENDORSEMENT) in SHA-256, as every default EK template names it.
    static const std::string Digest = {
        '\x83', '\x71', '\x97', '\x67', '\x44', '\x84', '\xB3', '\xF8', '\x1A', '\x90', '\xCC',
        '\x8D', '\x46', '\xA5', '\xD7', '\x24', '\xFD', '\x52', '\xD7', '\x6E', '\x06', '\x52',
        '\x0B', '\x64', '\xF2', '\xA1', '\xDA', '\x1B', '\x33', '\x14', '\x69', '\xAA'};
    return Digest;
}

// Unlike the attestation key's attribute set, this one sets ObjectAdminWithPolicy and
// ObjectDecrypt and leaves out ObjectUserWithAuth.
constexpr std::uint32_t EkAttributes = Tpm2::ObjectFixedTpm | Tpm2::ObjectFixedParent |
                                       Tpm2::ObjectSensitiveDataOrigin | Tpm2::ObjectAdminWithPolicy |
                                       Tpm2::ObjectRestricted | Tpm2::ObjectDecrypt;

}  // namespace

std::string EkPolicyDigest() { return PolicyDigest(); }

// Writes a bare TPMT_PUBLIC, with no size prefix and no command header, for CreatePrimary to send
// as its template.
std::string RsaEkTemplate()
{
    TTpmWriter Writer;
    Writer.U16(Tpm2::AlgRsa);
    Writer.U16(Tpm2::AlgSha256);
    Writer.U32(EkAttributes);
    Writer.Sized(PolicyDigest());
    // AES-128 in CFB mode is the symmetric definition for this restricted decryption key.
    Writer.U16(Tpm2::AlgAes);
    Writer.U16(128);
    Writer.U16(Tpm2::AlgCfb);
    Writer.U16(Tpm2::AlgNull);  // scheme
    Writer.U16(2048);
    Writer.U32(0);  // the default exponent, 65537
    // The unique field is 256 zero bytes, the width of a 2048-bit modulus (2048 / 8).
    Writer.Sized(std::string(256, '\0'));
    return Writer.Finish();
}

std::string EccEkTemplate()
{
    TTpmWriter Writer;
    Writer.U16(Tpm2::AlgEcc);
    Writer.U16(Tpm2::AlgSha256);
    Writer.U32(EkAttributes);
    Writer.Sized(PolicyDigest());
    Writer.U16(Tpm2::AlgAes);
    Writer.U16(128);
    Writer.U16(Tpm2::AlgCfb);
    Writer.U16(Tpm2::AlgNull);  // scheme
    Writer.U16(Tpm2::EccNistP256);
    Writer.U16(Tpm2::AlgNull);  // KDF
    // Each coordinate is 32 zero bytes, which is EccCoordinateSize(EccNistP256).
    Writer.Sized(std::string(32, '\0'));
    Writer.Sized(std::string(32, '\0'));
    return Writer.Finish();
}

// Defines a restricted P-256 signing key that signs with ECDSA over SHA-256. Its user role goes by
// its auth value, since it has ObjectUserWithAuth and an empty policy.
std::string AttestationKeyTemplate()
{
    TTpmWriter Writer;
    Writer.U16(Tpm2::AlgEcc);
    Writer.U16(Tpm2::AlgSha256);
    Writer.U32(Tpm2::ObjectFixedTpm | Tpm2::ObjectFixedParent | Tpm2::ObjectSensitiveDataOrigin |
               Tpm2::ObjectUserWithAuth | Tpm2::ObjectRestricted | Tpm2::ObjectSign);
    Writer.Sized({});           // no policy
    Writer.U16(Tpm2::AlgNull);  // no symmetric algorithm: a signing key
    Writer.U16(Tpm2::AlgEcdsa);
    Writer.U16(Tpm2::AlgSha256);
    Writer.U16(Tpm2::EccNistP256);
    Writer.U16(Tpm2::AlgNull);  // KDF
    Writer.Sized({});           // unique x and y empty
    Writer.Sized({});
    return Writer.Finish();
}

// Checks a response's header and returns its handles and a reader bounded to its parameters.
// Command is only the name used in errors. HandleCount and Sessions must match the command that
// was sent, because they decide what is read after the header.
TResponseParts OpenTpmResponse(std::string_view Command, std::string_view Response, unsigned HandleCount,
                               unsigned Sessions)
{
    TTpmReader Reader(Command, AsBytes(Response));
    const std::uint16_t Tag = Reader.U16("a response tag");
    // A TPM 1.2 tag is checked first, so callers get ETpm12 rather than a format error.
    if (Tag == Tpm2::Tpm12ResponseTag)
        throw ETpm12();
    if (Tag != Tpm2::StNoSessions && Tag != Tpm2::StSessions)
        throw ETpmResponseError(Command, 0, "a response tag of TPM_ST_NO_SESSIONS or TPM_ST_SESSIONS, not " +
                                                FormatPrefixedHex(Tag, 4, THexCase::Lower));
    const std::uint32_t Size = Reader.U32("a response size");
    // The size field sits at offset 2; it must equal the number of bytes received.
    if (Size != Response.size())
        throw ETpmResponseError(Command, 2,
                                "a response size equal to the " + std::to_string(Response.size()) +
                                    " bytes received, not " + std::to_string(Size));
    const std::uint32_t Code = Reader.U32("a response code");
    if (Code != 0) {
        // An error response must be only the 10-byte header with the no-sessions tag. Any other
        // shape is a malformed response rather than a TPM error code.
        if (Tag != Tpm2::StNoSessions || Size != 10)
            throw ETpmResponseError(Command, 0, "an error response of 10 bytes with TPM_ST_NO_SESSIONS");
        throw ETpmError(Command, Code);
    }
    // A successful response must carry sessions exactly when the command did.
    const std::uint16_t Wanted = Sessions ? Tpm2::StSessions : Tpm2::StNoSessions;
    if (Tag != Wanted)
        throw ETpmResponseError(Command, 0,
                                std::string("a response tag of ") +
                                    (Sessions ? "TPM_ST_SESSIONS" : "TPM_ST_NO_SESSIONS") +
                                    " as the command's, not " + FormatPrefixedHex(Tag, 4, THexCase::Lower));
    std::vector<std::uint32_t> Handles;
    for (unsigned I = 0; I < HandleCount; ++I)
        Handles.push_back(Reader.U32("a handle"));
    // Without sessions there is no parameterSize, and everything after the handles is parameters.
    if (!Sessions)
        return {Handles, Reader.Sub(Reader.Left(), "the parameters")};
    const std::uint64_t At = Reader.Offset();
    // With sessions, a parameterSize prefixes the parameters so the session area after them can be
    // found.
    const std::uint32_t ParameterSize = Reader.U32("a parameter size");
    if (ParameterSize > Reader.Left())
        throw ETpmResponseError(Command, At,
                                "a parameter size of at most the " + std::to_string(Reader.Left()) +
                                    " bytes left, not " + std::to_string(ParameterSize));
    TTpmReader Parameters = Reader.Sub(ParameterSize, "the parameters");
    // The TPM returns one auth entry per command session, and together these entries must use up
    // the rest of the response.
    for (unsigned I = 0; I < Sessions; ++I) {
        Reader.Sized("a session's nonceTPM", MaxDigest);
        Reader.U8("a session's attributes");
        Reader.Sized("a session's HMAC", MaxDigest);
    }
    Reader.ExpectEnd("the response's sessions");
    return {Handles, Parameters};
}

std::string Tpm2StartupCommand(std::uint16_t StartupType)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcStartup);
    Writer.U16(StartupType);
    return Writer.Finish();
}

void ParseTpm2StartupResponse(std::string_view Response)
{
    // A startup response has no parameters.
    OpenTpmResponse("TPM2_Startup", Response, 0, 0).Parameters.ExpectEnd("the response");
}

std::string Tpm2PcrReadCommand(const TPcrSelection& Selection)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcPcrRead);
    WritePcrSelection(Writer, Selection);
    return Writer.Finish();
}

TPcrReadResult ParseTpm2PcrReadResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_PCR_Read", Response, 0, 0).Parameters;
    TPcrReadResult Result;
    Result.UpdateCounter = Reader.U32("the pcrUpdateCounter");
    Result.Selection = ReadPcrSelection(Reader, MaxPcrSelect);
    const std::uint64_t At = Reader.Offset();
    // The count must equal the PCRs selected across every bank the TPM returned. Two banks of 8
    // PCRs each need 16 digests.
    const std::uint32_t Count = Reader.Count("a TPML_DIGEST's count", 8, 2);
    std::size_t Selected = 0;
    for (const TPcrBankSelection& Bank : Result.Selection)
        Selected += Bank.Pcrs.size();
    if (Count != Selected)
        throw ETpmResponseError(Reader.CommandName(), At,
                                "one digest for each of the " + std::to_string(Selected) + " PCRs selected, not " +
                                    std::to_string(Count));
    // Digests are stored in the returned selection's bank order, then in the order of each bank's
    // PCRs; ReadPcrs walks the selection in that same order.
    for (const TPcrBankSelection& Bank : Result.Selection)
        for (std::size_t I = 0; I < Bank.Pcrs.size(); ++I) {
            const std::uint64_t DigestAt = Reader.Offset();
            std::string Digest = Reader.Sized("a PCR value", MaxDigest);
            const std::size_t Expected = DigestSizeOf(Bank.Hash);
            // A hash of unknown size (DigestSizeOf gives 0) skips the length check.
            if (Expected != 0 && Digest.size() != Expected)
                throw ETpmResponseError(Reader.CommandName(), DigestAt,
                                        "a PCR value of " + std::to_string(Expected) + " bytes, not " +
                                            std::to_string(Digest.size()));
            Result.Digests.push_back(std::move(Digest));
        }
    Reader.ExpectEnd("the response");
    return Result;
}

// One auth authorizes the hierarchy handle.
std::string Tpm2CreatePrimaryCommand(std::uint32_t Hierarchy, const TTpmAuth& Auth, std::string_view Template)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcCreatePrimary);
    Writer.U32(Hierarchy);
    WriteAuths(Writer, {&Auth});
    // TPM2B_SENSITIVE_CREATE: no auth value, no data.
    Writer.U16(4);
    // The size 4 written above counts these two zero lengths, two bytes each: an empty auth value
    // and empty data.
    Writer.U16(0);
    Writer.U16(0);
    Writer.Sized(Template);
    Writer.Sized({});  // outsideInfo
    Writer.U32(0);     // creationPCR: none
    return Writer.Finish();
}

namespace {

// The public area and the name a response gives for it; the name must be
// the public area's.
TTpmPublic ReadPublicAndName(TTpmReader& Reader, std::string& Name)
{
    // The inner reader is bounded by the TPM2B_PUBLIC's size, so ParseTpmPublic sees exactly the
    // public area.
    TTpmReader Inner = Reader.SizedReader("a TPM2B_PUBLIC");
    TTpmPublic Public = ParseTpmPublic(Inner);
    const std::uint64_t At = Reader.Offset();
    Name = Reader.Sized("a TPM2B_NAME", MaxName);
    // The name is checked only for a name algorithm this program can hash; otherwise it is taken
    // as given.
    if (CanReplay(Public.NameAlg) && Name != TpmName(Public))
        throw ETpmResponseError(Reader.CommandName(), At, "the name of the public area the response gives");
    return Public;
}

}  // namespace

TCreatedPrimary ParseTpm2CreatePrimaryResponse(std::string_view Response)
{
    // The command has one handle and one session.
    TResponseParts Parts = OpenTpmResponse("TPM2_CreatePrimary", Response, 1, 1);
    TTpmReader& Reader = Parts.Parameters;
    TCreatedPrimary Result;
    Result.Handle = Parts.Handles[0];
    // A handle's top byte is its type; offset 10 points at the handle, just after the 10-byte
    // header.
    if ((Result.Handle >> 24) != Tpm2::HtTransient)
        throw ETpmResponseError(Reader.CommandName(), 10, "a transient object's handle");
    TTpmReader Inner = Reader.SizedReader("a TPM2B_PUBLIC");
    Result.Public = ParseTpmPublic(Inner);
    // The creation data, the creation hash and the ticket are read only to move past them; only
    // the ticket's tag is checked.
    Reader.Sized("a TPM2B_CREATION_DATA");
    Reader.Sized("a creation hash", MaxDigest);
    const std::uint64_t TagAt = Reader.Offset();
    if (Reader.U16("a creation ticket's tag") != StCreation)
        throw ETpmResponseError(Reader.CommandName(), TagAt, "a creation ticket's tag of TPM_ST_CREATION");
    Reader.U32("a creation ticket's hierarchy");
    Reader.Sized("a creation ticket's digest", MaxDigest);
    const std::uint64_t At = Reader.Offset();
    Result.Name = Reader.Sized("a TPM2B_NAME", MaxName);
    // This name check mirrors the one in ReadPublicAndName.
    if (CanReplay(Result.Public.NameAlg) && Result.Name != TpmName(Result.Public))
        throw ETpmResponseError(Reader.CommandName(), At, "the name of the public area the response gives");
    Reader.ExpectEnd("the response's parameters");
    return Result;
}

std::string Tpm2QuoteCommand(std::uint32_t SignHandle, const TTpmAuth& Auth, std::string_view QualifyingData,
                             const TPcrSelection& Selection)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcQuote);
    Writer.U32(SignHandle);
    WriteAuths(Writer, {&Auth});
    Writer.Sized(QualifyingData);
    // The signing key's scheme must then be set, as the attestation template's ECDSA scheme is.
    Writer.U16(Tpm2::AlgNull);  // the key's own scheme
    WritePcrSelection(Writer, Selection);
    return Writer.Finish();
}

TQuoteResult ParseTpm2QuoteResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_Quote", Response, 0, 1).Parameters;
    TQuoteResult Result;
    Result.Attest = Reader.Sized("a TPM2B_ATTEST", 2048);
    // The raw TPMT_SIGNATURE bytes are kept before its fields are parsed, so a caller can pass
    // them on unchanged.
    const std::span<const std::uint8_t> Rest = Reader.Rest();
    Result.Signature.assign(reinterpret_cast<const char*>(Rest.data()), Rest.size());
    const std::uint64_t At = Reader.Offset();
    Result.SignatureAlg = Reader.U16("the signature's algorithm");
    switch (Result.SignatureAlg) {
    case Tpm2::AlgRsassa:
    case Tpm2::AlgRsapss:
        Result.SignatureHash = Reader.U16("the signature's hash");
        Result.RsaSignature = Reader.Sized("the RSA signature", 512);
        break;
    case Tpm2::AlgEcdsa:
    case AlgEcdaa:
    case AlgSm2:
    case AlgEcSchnorr:
        Result.SignatureHash = Reader.U16("the signature's hash");
        Result.R = Reader.Sized("the signature's r", 128);
        Result.S = Reader.Sized("the signature's s", 128);
        break;
    default:
        // Any other signature algorithm is rejected at the offset of its algorithm field.
        throw ETpmResponseError(Reader.CommandName(), At, "an RSA or ECC signature");
    }
    Reader.ExpectEnd("the response's parameters");
    return Result;
}

std::string Tpm2ReadPublicCommand(std::uint32_t Handle)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcReadPublic);
    Writer.U32(Handle);
    return Writer.Finish();
}

TReadPublicResult ParseTpm2ReadPublicResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_ReadPublic", Response, 0, 0).Parameters;
    TReadPublicResult Result;
    Result.Public = ReadPublicAndName(Reader, Result.Name);
    // The qualified name is returned without any check.
    Result.QualifiedName = Reader.Sized("a qualified name", MaxName);
    Reader.ExpectEnd("the response");
    return Result;
}

std::string Tpm2NvReadPublicCommand(std::uint32_t Index)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcNvReadPublic);
    Writer.U32(Index);
    return Writer.Finish();
}

TNvPublic ParseTpm2NvReadPublicResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_NV_ReadPublic", Response, 0, 0).Parameters;
    TNvPublic Result;
    TTpmReader Inner = Reader.SizedReader("a TPM2B_NV_PUBLIC");
    // Area is taken before any field is read, so the name digest below covers the whole
    // TPMS_NV_PUBLIC.
    const std::span<const std::uint8_t> Area = Inner.Rest();
    Result.Index = Inner.U32("the NV index");
    Result.NameAlg = Inner.U16("the NV index's nameAlg");
    Result.Attributes = Inner.U32("the NV index's attributes");
    Result.AuthPolicy = Inner.Sized("the NV index's authPolicy", MaxDigest);
    // ExpectEnd after dataSize rejects any bytes a longer structure would add.
    Result.DataSize = Inner.U16("the NV index's dataSize");
    Inner.ExpectEnd("the TPMS_NV_PUBLIC");
    const std::uint64_t At = Reader.Offset();
    Result.Name = Reader.Sized("a TPM2B_NAME", MaxName);
    if (CanReplay(Result.NameAlg) &&
        Result.Name != TpmName(Result.NameAlg, std::string_view(reinterpret_cast<const char*>(Area.data()), Area.size())))
        throw ETpmResponseError(Reader.CommandName(), At, "the name of the NV index's public area");
    Reader.ExpectEnd("the response");
    return Result;
}

std::string Tpm2NvReadCommand(std::uint32_t AuthHandle, std::uint32_t Index, const TTpmAuth& Auth,
                              std::uint16_t Size, std::uint16_t Offset)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcNvRead);
    // AuthHandle comes first, then the index; a single auth authorizes AuthHandle.
    Writer.U32(AuthHandle);
    Writer.U32(Index);
    WriteAuths(Writer, {&Auth});
    Writer.U16(Size);
    Writer.U16(Offset);
    return Writer.Finish();
}

std::string ParseTpm2NvReadResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_NV_Read", Response, 0, 1).Parameters;
    // No bound is given here; NvReadAll checks each piece's length against what it asked for.
    std::string Data = Reader.Sized("a TPM2B_MAX_NV_BUFFER");
    Reader.ExpectEnd("the response's parameters");
    return Data;
}

std::string Tpm2StartAuthSessionCommand(std::string_view NonceCaller, std::uint8_t SessionType,
                                        std::uint16_t AuthHash)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcStartAuthSession);
    Writer.U32(Tpm2::RhNull);  // tpmKey: unsalted
    Writer.U32(Tpm2::RhNull);  // bind: unbound
    Writer.Sized(NonceCaller);
    Writer.Sized({});  // encryptedSalt
    // The caller's SessionType chooses the kind of session, and the response parser accepts either
    // an HMAC or a policy handle.
    Writer.U8(SessionType);
    Writer.U16(Tpm2::AlgNull);  // no parameter encryption
    Writer.U16(AuthHash);
    return Writer.Finish();
}

TStartedSession ParseTpm2StartAuthSessionResponse(std::string_view Response)
{
    TResponseParts Parts = OpenTpmResponse("TPM2_StartAuthSession", Response, 1, 0);
    TStartedSession Result;
    Result.Handle = Parts.Handles[0];
    // A session handle's top byte must show an HMAC or a policy session; offset 10 is the handle.
    const std::uint32_t Kind = Result.Handle >> 24;
    if (Kind != Tpm2::HtHmacSession && Kind != Tpm2::HtPolicySession)
        throw ETpmResponseError(Parts.Parameters.CommandName(), 10, "a session's handle");
    Result.NonceTpm = Parts.Parameters.Sized("the nonceTPM", MaxDigest);
    Parts.Parameters.ExpectEnd("the response");
    return Result;
}

std::string Tpm2PolicySecretCommand(std::uint32_t AuthHandle, const TTpmAuth& Auth, std::uint32_t Session)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcPolicySecret);
    Writer.U32(AuthHandle);
    Writer.U32(Session);
    WriteAuths(Writer, {&Auth});
    Writer.Sized({});  // nonceTPM
    Writer.Sized({});  // cpHashA
    Writer.Sized({});  // policyRef
    Writer.U32(0);     // expiration
    return Writer.Finish();
}

TPolicySecretResult ParseTpm2PolicySecretResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_PolicySecret", Response, 0, 1).Parameters;
    TPolicySecretResult Result;
    // The timeout is at most 8 bytes; the ticket's fields are passed back unchecked.
    Result.Timeout = Reader.Sized("a TPM2B_TIMEOUT", 8);
    Result.TicketTag = Reader.U16("a policy ticket's tag");
    Result.TicketHierarchy = Reader.U32("a policy ticket's hierarchy");
    Result.TicketDigest = Reader.Sized("a policy ticket's digest", MaxDigest);
    Reader.ExpectEnd("the response's parameters");
    return Result;
}

std::string Tpm2ActivateCredentialCommand(std::uint32_t ActivateHandle, const TTpmAuth& ActivateAuth,
                                          std::uint32_t KeyHandle, const TTpmAuth& KeyAuth,
                                          std::string_view CredentialBlob, std::string_view Secret)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcActivateCredential);
    Writer.U32(ActivateHandle);
    Writer.U32(KeyHandle);
    // The auths follow the handle order: the object being activated first, then the key.
    WriteAuths(Writer, {&ActivateAuth, &KeyAuth});
    Writer.Sized(CredentialBlob);
    Writer.Sized(Secret);
    return Writer.Finish();
}

std::string ParseTpm2ActivateCredentialResponse(std::string_view Response)
{
    // Two sessions answer the command's two auths.
    TTpmReader Reader = OpenTpmResponse("TPM2_ActivateCredential", Response, 0, 2).Parameters;
    std::string Secret = Reader.Sized("the credential", MaxDigest);
    Reader.ExpectEnd("the response's parameters");
    return Secret;
}

std::string Tpm2FlushContextCommand(std::uint32_t Handle)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcFlushContext);
    Writer.U32(Handle);
    return Writer.Finish();
}

void ParseTpm2FlushContextResponse(std::string_view Response)
{
    OpenTpmResponse("TPM2_FlushContext", Response, 0, 0).Parameters.ExpectEnd("the response");
}

std::string Tpm2GetCapabilityCommand(std::uint32_t Capability, std::uint32_t Property, std::uint32_t Count)
{
    TTpmWriter Writer(Tpm2::StNoSessions, Tpm2::CcGetCapability);
    Writer.U32(Capability);
    Writer.U32(Property);
    Writer.U32(Count);
    return Writer.Finish();
}

TCapabilityData ParseTpm2GetCapabilityResponse(std::string_view Response)
{
    TTpmReader Reader = OpenTpmResponse("TPM2_GetCapability", Response, 0, 0).Parameters;
    TCapabilityData Result;
    const std::uint64_t At = Reader.Offset();
    const std::uint8_t More = Reader.U8("moreData");
    // Any moreData byte other than 0 or 1 is rejected.
    if (More > 1)
        throw ETpmResponseError(Reader.CommandName(), At, "moreData of YES or NO");
    Result.MoreData = More == 1;
    const std::uint64_t CapabilityAt = Reader.Offset();
    Result.Capability = Reader.U32("the capability");
    switch (Result.Capability) {
    case Tpm2::CapHandles:
        // Each capability fills only its own member of the result and leaves the others empty.
        for (std::uint32_t I = 0, N = Reader.Count("a TPML_HANDLE's count", 254, 4); I < N; ++I)
            Result.Handles.push_back(Reader.U32("a handle"));
        break;
    case Tpm2::CapTpmProperties:
        for (std::uint32_t I = 0, N = Reader.Count("a TPML_TAGGED_TPM_PROPERTY's count", 256, 8); I < N; ++I) {
            const std::uint32_t Property = Reader.U32("a property");
            Result.Properties.emplace_back(Property, Reader.U32("a property's value"));
        }
        break;
    case Tpm2::CapPcrs:
        Result.Pcrs = ReadPcrSelection(Reader, MaxPcrSelect);
        break;
    case Tpm2::CapAlgs:
        for (std::uint32_t I = 0, N = Reader.Count("a TPML_ALG_PROPERTY's count", 256, 6); I < N; ++I) {
            const std::uint16_t Algorithm = Reader.U16("an algorithm");
            Result.Algorithms.emplace_back(Algorithm, Reader.U32("an algorithm's attributes"));
        }
        break;
    default:
        throw ETpmResponseError(Reader.CommandName(), CapabilityAt,
                                "the capability of handles, TPM properties, PCRs or algorithms");
    }
    Reader.ExpectEnd("the response");
    return Result;
}

namespace {

constexpr std::uint32_t RcYielded = 0x908;
constexpr std::uint32_t RcTesting = 0x90A;
constexpr std::uint32_t RcRetry = 0x922;

// Whether a response is an error response of TPM_RC_RETRY, TPM_RC_YIELDED
// or TPM_RC_TESTING, which ask for the same command again.
bool AsksAgain(std::string_view Response)
{
    // Only a bare 10-byte error header can ask for a resend; success and any other shape return
    // false.
    if (Response.size() != 10)
        return false;
    // The reader's label is generic because the command's name is not known here.
    TTpmReader Header("a command", AsBytes(Response));
    if (Header.U16("a response tag") != Tpm2::StNoSessions)
        return false;
    Header.U32("a response size");
    const std::uint32_t Code = Header.U32("a response code");
    return Code == RcRetry || Code == RcYielded || Code == RcTesting;
}

}  // namespace

ETpm12::ETpm12()
    : std::runtime_error("This TPM is a TPM 1.2: a quote or an enrolment needs a TPM 2.0 and is not offered.")
{
}

TTpm2Client::TTpm2Client(TTpmTransport& Transport) : Link(Transport) {}

// Flushes the most recently loaded handle first. It calls Link.Submit directly, without Submit's
// resend loop.
TTpm2Client::~TTpm2Client()
{
    while (!Loaded.empty()) {
        const std::uint32_t Handle = Loaded.back();
        Loaded.pop_back();
        try {
            ParseTpm2FlushContextResponse(Link.Submit(Tpm2FlushContextCommand(Handle)));
        } catch (...) {
            // A handle that cannot be flushed is the TPM's or the link's
            // fault; the destructor has no one to tell.
        }
    }
}

std::string TTpm2Client::Submit(std::string_view Command)
{
    // A TPM that keeps asking for the command again is refused as it answers.
    for (int Attempt = 0;; ++Attempt) {
        std::string Response = Link.Submit(Command);
        // Attempt 0 to 100 gives at most 101 sends. On the last one even a resend request is
        // returned, and its parser then raises ETpmError with that code.
        if (Attempt == 100 || !AsksAgain(Response))
            return Response;
    }
}

void TTpm2Client::Startup()
{
    try {
        // An ETpmError with code RcInitialize is swallowed, so Startup succeeds; any other error
        // propagates.
        ParseTpm2StartupResponse(Submit(Tpm2StartupCommand(0)));
    } catch (const ETpmError& Error) {
        if (Error.Code != RcInitialize)
            throw;
    }
}

TCapabilityData TTpm2Client::GetCapability(std::uint32_t Capability, std::uint32_t Property, std::uint32_t Count)
{
    TCapabilityData Data = ParseTpm2GetCapabilityResponse(Submit(Tpm2GetCapabilityCommand(Capability, Property, Count)));
    // Offset 11 is the capability field, after the 10-byte header and the 1-byte moreData.
    if (Data.Capability != Capability)
        throw ETpmResponseError("TPM2_GetCapability", 11, "the capability asked for");
    return Data;
}

std::optional<std::uint32_t> TTpm2Client::Property(std::uint32_t Property)
{
    // One property is asked for, starting at the given tag. Only an entry with that exact tag is
    // returned; any other entry gives nullopt.
    for (const auto& [Name, Value] : GetCapability(Tpm2::CapTpmProperties, Property, 1).Properties)
        if (Name == Property)
            return Value;
    return std::nullopt;
}

TPcrSelection TTpm2Client::AllocatedPcrs()
{
    TPcrSelection Banks;
    // Banks with no PCRs allocated are dropped.
    for (TPcrBankSelection& Bank : GetCapability(Tpm2::CapPcrs, 0, 1).Pcrs)
        if (!Bank.Pcrs.empty())
            Banks.push_back(std::move(Bank));
    return Banks;
}

std::map<std::pair<std::uint16_t, unsigned>, std::string> TTpm2Client::ReadPcrs(const TPcrSelection& Selection)
{
    // The PCRs may change between two reads (the counter tells); then the
    // values would mix two states, so the whole selection is read again.
    for (int Attempt = 0; Attempt < 4; ++Attempt) {
        // Values are keyed by hash algorithm and PCR index. Each attempt starts empty, so values
        // from an earlier state never mix in.
        std::map<std::pair<std::uint16_t, unsigned>, std::string> Values;
        TPcrSelection Remaining = Selection;
        std::optional<std::uint32_t> Counter;
        bool Changed = false;
        while (!Changed) {
            // Banks already fully read are removed, so the next command asks only for what is
            // left. Example: SHA-256 PCRs 0 to 23, answered 8 at a time, take three reads (0–7,
            // 8–15, 16–23) before Remaining is empty.
            std::erase_if(Remaining, [](const TPcrBankSelection& Bank) { return Bank.Pcrs.empty(); });
            if (Remaining.empty())
                return Values;
            const TPcrReadResult Result = ParseTpm2PcrReadResponse(Submit(Tpm2PcrReadCommand(Remaining)));
            // The first read's counter is kept. If a later read shows another counter, the attempt
            // is dropped and the whole selection is read again.
            if (Counter && *Counter != Result.UpdateCounter) {
                Changed = true;
                break;
            }
            Counter = Result.UpdateCounter;
            std::size_t Next = 0;
            for (const TPcrBankSelection& Bank : Result.Selection) {
                // Each returned bank is matched to the asked bank with the same hash. A PCR that
                // was not asked for, or was already read, fails at offset 14: the selection after
                // the header and the 4-byte counter.
                auto Asked = std::find_if(Remaining.begin(), Remaining.end(),
                                          [&](const TPcrBankSelection& Other) { return Other.Hash == Bank.Hash; });
                for (unsigned Pcr : Bank.Pcrs) {
                    if (Asked == Remaining.end() || !Asked->Pcrs.count(Pcr))
                        throw ETpmResponseError("TPM2_PCR_Read", 14, "only PCRs that were asked for");
                    Asked->Pcrs.erase(Pcr);
                    // Next walks Result.Digests in the same bank-then-PCR order in which the
                    // parser filled them.
                    Values[{Bank.Hash, Pcr}] = Result.Digests[Next++];
                }
            }
            // What the TPM leaves out it does not have.
            if (Next == 0)
                return Values;
        }
    }
    // Four attempts in a row saw the counter change.
    throw std::runtime_error("The TPM's PCRs kept changing while they were read.");
}

TCreatedPrimary TTpm2Client::CreatePrimary(std::uint32_t Hierarchy, std::string_view Template, const TTpmAuth& Auth)
{
    TCreatedPrimary Result = ParseTpm2CreatePrimaryResponse(Submit(Tpm2CreatePrimaryCommand(Hierarchy, Auth, Template)));
    // The handle is recorded so that FlushContext or the destructor releases it.
    Loaded.push_back(Result.Handle);
    return Result;
}

TReadPublicResult TTpm2Client::ReadPublic(std::uint32_t Handle)
{
    return ParseTpm2ReadPublicResponse(Submit(Tpm2ReadPublicCommand(Handle)));
}

TNvPublic TTpm2Client::NvReadPublic(std::uint32_t Index)
{
    TNvPublic Result = ParseTpm2NvReadPublicResponse(Submit(Tpm2NvReadPublicCommand(Index)));
    // Offset 12 is the index inside the TPM2B_NV_PUBLIC: the 10-byte header plus its 2-byte size.
    if (Result.Index != Index)
        throw ETpmResponseError("TPM2_NV_ReadPublic", 12, "the NV index asked for");
    return Result;
}

std::string TTpm2Client::NvReadAll(std::uint32_t Index, const TTpmAuth& Auth)
{
    const TNvPublic Public = NvReadPublic(Index);
    // The index authorizes its own read when it allows auth reads or does not allow owner reads;
    // otherwise the owner hierarchy authorizes it.
    const std::uint32_t AuthHandle =
        (Public.Attributes & Tpm2::NvAuthRead) || !(Public.Attributes & Tpm2::NvOwnerRead) ? Index : Tpm2::RhOwner;
    // Chunk defaults to 512 when the TPM does not report the property, and is held between 1 and
    // 1024. A 1500-byte index with chunks of 512 is read as 512 bytes at offset 0, 512 at 512 and
    // 476 at 1024.
    std::uint32_t Chunk = Property(Tpm2::PtNvBufferMax).value_or(512);
    Chunk = std::clamp<std::uint32_t>(Chunk, 1, 1024);
    std::string Data;
    while (Data.size() < Public.DataSize) {
        const auto Size = static_cast<std::uint16_t>(std::min<std::size_t>(Chunk, Public.DataSize - Data.size()));
        const std::string Piece = ParseTpm2NvReadResponse(
            Submit(Tpm2NvReadCommand(AuthHandle, Index, Auth, Size, static_cast<std::uint16_t>(Data.size()))));
        // A short or long piece fails at offset 14, the start of the data after the header and the
        // parameterSize.
        if (Piece.size() != Size)
            throw ETpmResponseError("TPM2_NV_Read", 14,
                                    std::to_string(Size) + " bytes of NV data, not " + std::to_string(Piece.size()));
        Data += Piece;
    }
    return Data;
}

TStartedSession TTpm2Client::StartAuthSession(std::uint8_t SessionType, std::uint16_t AuthHash)
{
    // The caller's nonce must be at least 16 bytes. An unsalted, unbound
    // session's nonces protect HMACs, which this program does not use;
    // the TPM's own nonce is fresh each time.
    const std::string NonceCaller(DigestSizeOf(AuthHash) ? DigestSizeOf(AuthHash) : 32, '\x5A');
    TStartedSession Result =
        ParseTpm2StartAuthSessionResponse(Submit(Tpm2StartAuthSessionCommand(NonceCaller, SessionType, AuthHash)));
    // The session handle is recorded so it is flushed later.
    Loaded.push_back(Result.Handle);
    return Result;
}

TPolicySecretResult TTpm2Client::PolicySecret(std::uint32_t AuthHandle, std::uint32_t Session, const TTpmAuth& Auth)
{
    return ParseTpm2PolicySecretResponse(Submit(Tpm2PolicySecretCommand(AuthHandle, Auth, Session)));
}

std::string TTpm2Client::ActivateCredential(std::uint32_t ActivateHandle, const TTpmAuth& ActivateAuth,
                                            std::uint32_t KeyHandle, const TTpmAuth& KeyAuth,
                                            std::string_view CredentialBlob, std::string_view Secret)
{
    return ParseTpm2ActivateCredentialResponse(Submit(
        Tpm2ActivateCredentialCommand(ActivateHandle, ActivateAuth, KeyHandle, KeyAuth, CredentialBlob, Secret)));
}

TQuoteResult TTpm2Client::Quote(std::uint32_t SignHandle, std::string_view QualifyingData,
                                const TPcrSelection& Selection, const TTpmAuth& Auth)
{
    return ParseTpm2QuoteResponse(Submit(Tpm2QuoteCommand(SignHandle, Auth, QualifyingData, Selection)));
}

void TTpm2Client::FlushContext(std::uint32_t Handle)
{
    ParseTpm2FlushContextResponse(Submit(Tpm2FlushContextCommand(Handle)));
    // The handle is dropped from Loaded only after the flush succeeds; if the flush throws, the
    // destructor tries again.
    std::erase(Loaded, Handle);
}

TTpmPcrValues Tpm2PcrValues(std::map<std::pair<std::uint16_t, unsigned>, std::string> Read)
{
    TTpmPcrValues Values;
    // Each (hash algorithm, PCR index) key is copied over unchanged, and the values are moved
    // rather than copied.
    Values.TpmVersionMajor = 2;
    for (auto& [Key, Value] : Read)
        Values.Values[{Key.first, Key.second}] = std::move(Value);
    return Values;
}

TTpmPcrValues ReadTpmPcrValues(TTpm2Client& Client)
{
    TPcrSelection Selection = Client.AllocatedPcrs();
    for (TPcrBankSelection& Bank : Selection)
        std::erase_if(Bank.Pcrs, [](unsigned Pcr) { return Pcr > 23; });
    return Tpm2PcrValues(Client.ReadPcrs(Selection));
}

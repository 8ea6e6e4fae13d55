// SPDX-License-Identifier: MIT
// The TPM 2.0 commands this program sends, as pure byte logic: each command
// is a function that marshals it and a function that checks and unmarshals
// its response (Tpm2Marshal.h's reader: every tag, size and count checked,
// ETpmResponseError at the offset of the first fault, ETpmError for a
// response code other than success). TTpm2Client sends them through a
// TTpmTransport, which each system's reader provides, and flushes every
// transient object and session it made, so a TPM without a resource
// manager is left as it was found.
// Byte strings are std::string, as everywhere in this program.
#pragma once

#include "Replay.h"
#include "Tpm2Marshal.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tpm2 {
// Structure tags.
constexpr std::uint16_t StNoSessions = 0x8001;
constexpr std::uint16_t StSessions = 0x8002;
constexpr std::uint16_t StAttestQuote = 0x8018;
// The magic of every TPMS_ATTEST the TPM signs (TPM_GENERATED_VALUE).
constexpr std::uint32_t Generated = 0xFF544347;
// The tag a TPM 1.2 answers with.
constexpr std::uint16_t Tpm12ResponseTag = 0x00C4;

// Command codes.
constexpr std::uint32_t CcHierarchyControl = 0x00000121;
constexpr std::uint32_t CcCreatePrimary = 0x00000131;
constexpr std::uint32_t CcStartup = 0x00000144;
constexpr std::uint32_t CcActivateCredential = 0x00000147;
constexpr std::uint32_t CcNvRead = 0x0000014E;
constexpr std::uint32_t CcPolicySecret = 0x00000151;
constexpr std::uint32_t CcQuote = 0x00000158;
constexpr std::uint32_t CcFlushContext = 0x00000165;
constexpr std::uint32_t CcNvReadPublic = 0x00000169;
constexpr std::uint32_t CcReadPublic = 0x00000173;
constexpr std::uint32_t CcStartAuthSession = 0x00000176;
constexpr std::uint32_t CcGetCapability = 0x0000017A;
constexpr std::uint32_t CcPcrRead = 0x0000017E;

// Permanent handles.
constexpr std::uint32_t RhOwner = 0x40000001;
constexpr std::uint32_t RhNull = 0x40000007;
constexpr std::uint32_t RsPassword = 0x40000009;
constexpr std::uint32_t RhLockout = 0x4000000A;
constexpr std::uint32_t RhEndorsement = 0x4000000B;
constexpr std::uint32_t RhPlatform = 0x4000000C;

// The first byte of a handle tells its kind.
constexpr std::uint8_t HtNvIndex = 0x01;
constexpr std::uint8_t HtHmacSession = 0x02;
constexpr std::uint8_t HtPolicySession = 0x03;
constexpr std::uint8_t HtTransient = 0x80;

// Algorithms.
constexpr std::uint16_t AlgRsa = 0x0001;
constexpr std::uint16_t AlgSha1 = 0x0004;
constexpr std::uint16_t AlgAes = 0x0006;
constexpr std::uint16_t AlgSha256 = 0x000B;
constexpr std::uint16_t AlgSha384 = 0x000C;
constexpr std::uint16_t AlgSha512 = 0x000D;
constexpr std::uint16_t AlgNull = 0x0010;
constexpr std::uint16_t AlgRsassa = 0x0014;
constexpr std::uint16_t AlgRsapss = 0x0016;
constexpr std::uint16_t AlgEcdsa = 0x0018;
constexpr std::uint16_t AlgEcc = 0x0023;
constexpr std::uint16_t AlgCfb = 0x0043;
constexpr std::uint16_t EccNistP256 = 0x0003;
constexpr std::uint16_t EccNistP384 = 0x0004;

// Session types.
constexpr std::uint8_t SeHmac = 0x00;
constexpr std::uint8_t SePolicy = 0x01;

// Capabilities and properties.
constexpr std::uint32_t CapAlgs = 0x00000000;
constexpr std::uint32_t CapHandles = 0x00000001;
constexpr std::uint32_t CapPcrs = 0x00000005;
constexpr std::uint32_t CapTpmProperties = 0x00000006;
constexpr std::uint32_t PtFamilyIndicator = 0x00000100;
constexpr std::uint32_t PtManufacturer = 0x00000105;
constexpr std::uint32_t PtNvBufferMax = 0x0000012C;
constexpr std::uint32_t PtHrTransientMin = 0x0000010E;
constexpr std::uint32_t PtStartupClear = 0x00000205;

// TPMA_OBJECT bits.
constexpr std::uint32_t ObjectFixedTpm = 1u << 1;
constexpr std::uint32_t ObjectStClear = 1u << 2;
constexpr std::uint32_t ObjectFixedParent = 1u << 4;
constexpr std::uint32_t ObjectSensitiveDataOrigin = 1u << 5;
constexpr std::uint32_t ObjectUserWithAuth = 1u << 6;
constexpr std::uint32_t ObjectAdminWithPolicy = 1u << 7;
constexpr std::uint32_t ObjectNoDa = 1u << 10;
constexpr std::uint32_t ObjectEncryptedDuplication = 1u << 11;
constexpr std::uint32_t ObjectRestricted = 1u << 16;
constexpr std::uint32_t ObjectDecrypt = 1u << 17;
constexpr std::uint32_t ObjectSign = 1u << 18;

// TPMA_NV bits this program reads.
constexpr std::uint32_t NvPpRead = 1u << 16;
constexpr std::uint32_t NvOwnerRead = 1u << 17;
constexpr std::uint32_t NvAuthRead = 1u << 18;
constexpr std::uint32_t NvPolicyRead = 1u << 19;
constexpr std::uint32_t NvWritten = 1u << 29;

// The EK certificates' NV indices of the EK Credential Profile.
constexpr std::uint32_t NvRsaEkCertificate = 0x01C00002;
constexpr std::uint32_t NvEccEkCertificate = 0x01C0000A;

// The largest command or response this program sends or accepts.
constexpr std::size_t MaxMessageSize = 8192;
}  // namespace Tpm2

// One authorization of a command's authorization area (TPMS_AUTH_COMMAND).
struct TTpmAuth {
    std::uint32_t Session = Tpm2::RsPassword;
    std::string Nonce;
    std::uint8_t Attributes = 0;
    std::string Hmac;  // for a password session: the password
};
TTpmAuth PasswordAuth(std::string Password = {});
// A policy session's authorization, continued so that it stays loaded
// until it is flushed.
TTpmAuth PolicyAuth(std::uint32_t Session);

// The size of a point's coordinate on the curves this program knows (NIST
// P-256: 32 bytes, P-384: 48); 0 for another.
std::size_t EccCoordinateSize(std::uint16_t Curve);

// A TPMT_PUBLIC, as marshalled (Area) and with the fields this program uses.
struct TTpmPublic {
    std::string Area;  // the TPMT_PUBLIC's bytes, without the TPM2B's size
    std::uint16_t Type = 0;
    std::uint16_t NameAlg = 0;
    std::uint32_t Attributes = 0;
    std::string AuthPolicy;
    std::uint16_t Symmetric = Tpm2::AlgNull;
    std::uint16_t SymmetricBits = 0;
    std::uint16_t SymmetricMode = 0;
    std::uint16_t Scheme = Tpm2::AlgNull;
    std::uint16_t SchemeHash = 0;
    // RSA
    std::uint16_t KeyBits = 0;
    std::uint32_t Exponent = 0;  // 0 means 65537
    std::string Modulus;
    // ECC
    std::uint16_t Curve = 0;
    std::uint16_t Kdf = Tpm2::AlgNull;
    std::string X;
    std::string Y;

    // The TPM2B_PUBLIC: Area with its 16-bit size in front.
    std::string Sized() const;
};

// A TPMT_PUBLIC from the reader, which must hold exactly one.
TTpmPublic ParseTpmPublic(TTpmReader& Reader);
// A TPMT_PUBLIC from its bytes; throws ETpmResponseError naming Source.
TTpmPublic ParseTpmPublicArea(std::string_view Source, std::string_view Area);

// The TPM name of a public area (an object's TPMT_PUBLIC, an NV index's
// TPMS_NV_PUBLIC): its nameAlg, big-endian, then the digest of Area in that
// algorithm (SHA-1, SHA-256, SHA-384 or SHA-512). Throws
// std::invalid_argument for another.
std::string TpmName(std::uint16_t NameAlg, std::string_view Area);
std::string TpmName(const TTpmPublic& Public);

// The TCG default EK templates (EK Credential Profile, templates L-1 and L-2:
// RSA 2048 and ECC NIST P-256 with AES-128-CFB, the policy digest of
// PolicySecret(TPM_RH_ENDORSEMENT) and a zero-filled unique field), and the
// attestation key's template (docs/attestation.md, "Enrolment"): a restricted
// ECDSA-SHA256 signing key on NIST P-256 without auth value or policy.
std::string RsaEkTemplate();
std::string EccEkTemplate();
std::string AttestationKeyTemplate();
// The policy digest every default EK template names.
std::string EkPolicyDigest();

// The response code decoded by the header's checks; ETpmError when it is not success.
struct TResponseParts {
    std::vector<std::uint32_t> Handles;
    TTpmReader Parameters;
};
// Checks a response's header against the bytes received, throws ETpmError
// for a response code other than success, reads HandleCount handles, then
// the parameters (and, with Sessions, the parameter size and Sessions
// authorizations, which must end the response).
TResponseParts OpenTpmResponse(std::string_view Command, std::string_view Response, unsigned HandleCount,
                               unsigned Sessions);

// --- The commands: each marshals its command and checks its response. ---

std::string Tpm2StartupCommand(std::uint16_t StartupType);  // 0 = TPM_SU_CLEAR
void ParseTpm2StartupResponse(std::string_view Response);

struct TPcrReadResult {
    std::uint32_t UpdateCounter = 0;
    TPcrSelection Selection;
    std::vector<std::string> Digests;  // in the selection's order: bank by bank, PCRs ascending
};
std::string Tpm2PcrReadCommand(const TPcrSelection& Selection);
TPcrReadResult ParseTpm2PcrReadResponse(std::string_view Response);

struct TCreatedPrimary {
    std::uint32_t Handle = 0;
    TTpmPublic Public;
    std::string Name;
};
std::string Tpm2CreatePrimaryCommand(std::uint32_t Hierarchy, const TTpmAuth& Auth, std::string_view Template);
TCreatedPrimary ParseTpm2CreatePrimaryResponse(std::string_view Response);

struct TQuoteResult {
    std::string Attest;     // the TPMS_ATTEST, as marshalled
    std::string Signature;  // the TPMT_SIGNATURE, as marshalled
    std::uint16_t SignatureAlg = 0;
    std::uint16_t SignatureHash = 0;
    std::string R, S;       // ECDSA
    std::string RsaSignature;
};
std::string Tpm2QuoteCommand(std::uint32_t SignHandle, const TTpmAuth& Auth, std::string_view QualifyingData,
                             const TPcrSelection& Selection);
TQuoteResult ParseTpm2QuoteResponse(std::string_view Response);

struct TReadPublicResult {
    TTpmPublic Public;
    std::string Name;
    std::string QualifiedName;
};
std::string Tpm2ReadPublicCommand(std::uint32_t Handle);
TReadPublicResult ParseTpm2ReadPublicResponse(std::string_view Response);

struct TNvPublic {
    std::uint32_t Index = 0;
    std::uint16_t NameAlg = 0;
    std::uint32_t Attributes = 0;
    std::string AuthPolicy;
    std::uint16_t DataSize = 0;
    std::string Name;
};
std::string Tpm2NvReadPublicCommand(std::uint32_t Index);
TNvPublic ParseTpm2NvReadPublicResponse(std::string_view Response);

std::string Tpm2NvReadCommand(std::uint32_t AuthHandle, std::uint32_t Index, const TTpmAuth& Auth,
                              std::uint16_t Size, std::uint16_t Offset);
std::string ParseTpm2NvReadResponse(std::string_view Response);

struct TStartedSession {
    std::uint32_t Handle = 0;
    std::string NonceTpm;
};
// An unsalted, unbound session with no symmetric algorithm.
std::string Tpm2StartAuthSessionCommand(std::string_view NonceCaller, std::uint8_t SessionType,
                                        std::uint16_t AuthHash);
TStartedSession ParseTpm2StartAuthSessionResponse(std::string_view Response);

struct TPolicySecretResult {
    std::string Timeout;
    std::uint16_t TicketTag = 0;
    std::uint32_t TicketHierarchy = 0;
    std::string TicketDigest;
};
// PolicySecret(AuthHandle) on Session, with empty nonceTPM, cpHash and
// policyRef and no expiration.
std::string Tpm2PolicySecretCommand(std::uint32_t AuthHandle, const TTpmAuth& Auth, std::uint32_t Session);
TPolicySecretResult ParseTpm2PolicySecretResponse(std::string_view Response);

// CredentialBlob is the TPM2B_ID_OBJECT's bytes, Secret the
// TPM2B_ENCRYPTED_SECRET's, each without its size.
std::string Tpm2ActivateCredentialCommand(std::uint32_t ActivateHandle, const TTpmAuth& ActivateAuth,
                                          std::uint32_t KeyHandle, const TTpmAuth& KeyAuth,
                                          std::string_view CredentialBlob, std::string_view Secret);
std::string ParseTpm2ActivateCredentialResponse(std::string_view Response);

std::string Tpm2FlushContextCommand(std::uint32_t Handle);
void ParseTpm2FlushContextResponse(std::string_view Response);

struct TCapabilityData {
    bool MoreData = false;
    std::uint32_t Capability = 0;
    std::vector<std::uint32_t> Handles;                                  // TPM_CAP_HANDLES
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Properties;     // TPM_CAP_TPM_PROPERTIES
    TPcrSelection Pcrs;                                                  // TPM_CAP_PCRS
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Algorithms;     // TPM_CAP_ALGS
};
std::string Tpm2GetCapabilityCommand(std::uint32_t Capability, std::uint32_t Property, std::uint32_t Count);
TCapabilityData ParseTpm2GetCapabilityResponse(std::string_view Response);

// --- Sending them. ---

// Carries one command to the TPM and its response back, whole. Throws
// std::runtime_error (or a system's error type) naming the device.
class TTpmTransport {
public:
    virtual ~TTpmTransport() = default;
    virtual std::string Submit(std::string_view Command) = 0;
    // "/dev/tpmrm0", "unix:/run/swtpm.sock", "TBS".
    virtual std::string Name() const = 0;
};

// The TPM answered as a TPM 1.2: what this program asks of a TPM 2.0 is not offered.
class ETpm12 : public std::runtime_error {
public:
    ETpm12();
};

class TTpm2Client {
public:
    explicit TTpm2Client(TTpmTransport& Transport);
    // Flushes every transient object and session still loaded that this
    // client made; errors there are ignored.
    ~TTpm2Client();
    TTpm2Client(const TTpm2Client&) = delete;
    TTpm2Client& operator=(const TTpm2Client&) = delete;

    // Sends Command and gives its response, sending it again while the TPM
    // answers TPM_RC_RETRY, TPM_RC_YIELDED or TPM_RC_TESTING. (Each
    // response's checks throw ETpm12 where a TPM 1.2 answered.)
    std::string Submit(std::string_view Command);

    // TPM2_Startup(CLEAR); a TPM already started is fine.
    void Startup();
    TCapabilityData GetCapability(std::uint32_t Capability, std::uint32_t Property, std::uint32_t Count);
    // A TPM property's value, if the TPM reports it.
    std::optional<std::uint32_t> Property(std::uint32_t Property);
    // The banks the TPM has, each with the PCRs it allocates.
    TPcrSelection AllocatedPcrs();
    // Every selected PCR's value, in as many PCR_Read calls as the TPM
    // needs, read again whole where the PCRs changed in between; a PCR the
    // TPM does not return is missing from the map.
    std::map<std::pair<std::uint16_t, unsigned>, std::string> ReadPcrs(const TPcrSelection& Selection);
    TCreatedPrimary CreatePrimary(std::uint32_t Hierarchy, std::string_view Template,
                                  const TTpmAuth& Auth = PasswordAuth());
    TReadPublicResult ReadPublic(std::uint32_t Handle);
    TNvPublic NvReadPublic(std::uint32_t Index);
    // The whole content of an NV index, in chunks the TPM accepts,
    // authorized by the index itself (AUTHREAD) or by the owner (OWNERREAD).
    std::string NvReadAll(std::uint32_t Index, const TTpmAuth& Auth = PasswordAuth());
    TStartedSession StartAuthSession(std::uint8_t SessionType, std::uint16_t AuthHash = Tpm2::AlgSha256);
    TPolicySecretResult PolicySecret(std::uint32_t AuthHandle, std::uint32_t Session,
                                     const TTpmAuth& Auth = PasswordAuth());
    std::string ActivateCredential(std::uint32_t ActivateHandle, const TTpmAuth& ActivateAuth,
                                   std::uint32_t KeyHandle, const TTpmAuth& KeyAuth, std::string_view CredentialBlob,
                                   std::string_view Secret);
    TQuoteResult Quote(std::uint32_t SignHandle, std::string_view QualifyingData, const TPcrSelection& Selection,
                       const TTpmAuth& Auth = PasswordAuth());
    // Flushes a handle, which this client then no longer flushes itself.
    void FlushContext(std::uint32_t Handle);

    TTpmTransport& Transport() { return Link; }

private:
    TTpmTransport& Link;
    std::vector<std::uint32_t> Loaded;
};

// Values that ReadPcrs gave, as the replay's verdicts take them, with
// TpmVersionMajor 2.
TTpmPcrValues Tpm2PcrValues(std::map<std::pair<std::uint16_t, unsigned>, std::string> Read);

// PCR 0-23 of every bank the TPM has, as Tpm2PcrValues gives them.
TTpmPcrValues ReadTpmPcrValues(TTpm2Client& Client);

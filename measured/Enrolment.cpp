// SPDX-License-Identifier: MIT
#include "Enrolment.h"

#include "Tpm2PublicKey.h"

namespace {

constexpr std::uint32_t RcHierarchy = 0x085;
constexpr std::uint32_t RcAuthFail = 0x08E;
constexpr std::uint32_t RcBadAuth = 0x0A2;
constexpr std::uint32_t RcLockout = 0x921;
// What a TPM answers for a key type or curve it does not implement.
constexpr std::uint32_t Unsupported[] = {0x081 /* ASYMMETRIC */, 0x084 /* VALUE */, 0x087 /* KEY_SIZE */,
                                         0x08A /* TYPE */, 0x092 /* SCHEME */, 0x0A6 /* CURVE */};

// Builds the EEndorsementUnavailable message: the decoded response code, then advice chosen by the
// base code. The three cases are the hierarchy disabled, an authorization failure, or a general
// pointer for anything else.
std::string Why(const ETpmError& Cause)
{
    const std::uint32_t Base = Cause.BaseCode();
    std::string Text = "The TPM's endorsement hierarchy cannot be used, so neither its EK nor an attestation key "
                       "can be made (" + DescribeTpmResponseCode(Cause.Code) + "). ";
    if (Base == RcHierarchy)
        Text += "It is disabled: the firmware's TPM settings (or TPM2_HierarchyControl) enable it again, and "
                "every TPM2_Startup(CLEAR) does.";
    else if (Base == RcBadAuth || Base == RcAuthFail || Base == RcLockout)
        Text += "It has an authorization value, which this program does not know (it uses the empty one, as "
                "a TPM leaves it); where the operating system owns the TPM (Windows), run as an administrator "
                "or clear the endorsement authorization.";
    else
        Text += "Run as an administrator, or see docs/attestation.md, \"Enrolment\".";
    return Text;
}

// A primary key in the endorsement hierarchy, its public part read and the
// key flushed at once.
std::optional<TCreatedPrimary> Derive(TTpm2Client& Client, const std::string& Template, bool MayBeMissing)
{
    try {
        const TCreatedPrimary Key = Client.CreatePrimary(Tpm2::RhEndorsement, Template);
        // Flushed straight away, so at most one object from here is loaded at a time. Callers use
        // only the public area and name returned in Key, never the handle.
        Client.FlushContext(Key.Handle);
        return Key;
    } catch (const ETpmError& Error) {
        const std::uint32_t Base = Error.BaseCode();
        // Hierarchy and authorization failures mean no key can be made at all. They therefore
        // become EEndorsementUnavailable even when the key is allowed to be missing.
        if (Base == RcHierarchy || Base == RcBadAuth || Base == RcAuthFail || Base == RcLockout)
            throw EEndorsementUnavailable(Error);
        // Only an optional key treats an unsupported-algorithm answer as absence; for a required
        // key it is rethrown.
        if (MayBeMissing)
            for (std::uint32_t Code : Unsupported)
                if (Base == Code)
                    return std::nullopt;
        throw;
    }
}

TEnrolledKey Enrolled(TEnrolledAlgorithm Algorithm, const TCreatedPrimary& Key)
{
    return {Algorithm, Key.Public, Key.Name, SubjectPublicKeyInfo(Key.Public)};
}

}  // namespace

EEndorsementUnavailable::EEndorsementUnavailable(const ETpmError& Cause)
    : std::runtime_error(Why(Cause)), Code(Cause.Code)
{
}

TEnrolment ReadEnrolment(TTpm2Client& Client)
{
    TEnrolment Enrolment;
    // Both indices are always tried and both entries pushed, so Certificates holds two: RSA, then
    // ECC. Der stays empty where the index is undefined.
    for (const auto& [Algorithm, Index] : {std::pair{TEnrolledAlgorithm::Rsa2048, Tpm2::NvRsaEkCertificate},
                                           std::pair{TEnrolledAlgorithm::EccNistP256, Tpm2::NvEccEkCertificate}}) {
        TEkCertificate Certificate{Algorithm, Index, std::nullopt};
        try {
            // Only the handle error below is swallowed; any other TPM error ends enrolment.
            Certificate.Der = CertificateDer(Client.NvReadAll(Index));
        } catch (const ETpmError& Error) {
            // TPM_RC_HANDLE: no such index.
            if (Error.BaseCode() != 0x08B)
                throw;
        }
        Enrolment.Certificates.push_back(std::move(Certificate));
    }
    const std::optional<TCreatedPrimary> Rsa = Derive(Client, RsaEkTemplate(), true);
    if (Rsa)
        Enrolment.EndorsementKeys.push_back(Enrolled(TEnrolledAlgorithm::Rsa2048, *Rsa));
    const std::optional<TCreatedPrimary> Ecc = Derive(Client, EccEkTemplate(), true);
    if (Ecc)
        Enrolment.EndorsementKeys.push_back(Enrolled(TEnrolledAlgorithm::EccNistP256, *Ecc));
    // Derive with MayBeMissing false either returns a key or throws, so this dereference always
    // has a value.
    Enrolment.AttestationKey = Enrolled(TEnrolledAlgorithm::EccNistP256, *Derive(Client, AttestationKeyTemplate(), false));
    return Enrolment;
}

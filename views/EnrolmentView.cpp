// SPDX-License-Identifier: MIT
#include "EnrolmentView.h"

#include "Hex.h"
#include "Tpm2PublicKey.h"

#include <nlohmann/json.hpp>

namespace {

using TJson = nlohmann::ordered_json;

// Any algorithm other than Rsa2048 is written as ecc-nist-p256; AlgorithmWords below makes the
// same split.
const char* AlgorithmKey(TEnrolledAlgorithm Algorithm)
{
    return Algorithm == TEnrolledAlgorithm::Rsa2048 ? "rsa2048" : "ecc-nist-p256";
}

const char* AlgorithmWords(TEnrolledAlgorithm Algorithm)
{
    return Algorithm == TEnrolledAlgorithm::Rsa2048 ? "RSA 2048" : "ECC NIST P-256";
}

// The key's SubjectPublicKeyInfo bytes as a PEM "PUBLIC KEY" block.
std::string KeyPem(const TEnrolledKey& Key) { return PemText("PUBLIC KEY", Key.SubjectPublicKeyInfo); }

}  // namespace

// Writes the device line first, then each EK certificate, as a PEM block or " none" on the
// heading's line, then each EK and finally the AK. Each key gets PEM, the hex of its sized public
// area and its name. The AK heading is fixed text and does not read Ak.Algorithm.
std::string FormatEnrolmentText(const TEnrolment& Enrolment, const std::string& Device)
{
    std::string Text = "TPM: " + Device + "\n";
    for (const TEkCertificate& Certificate : Enrolment.Certificates) {
        Text += std::string("EK certificate, ") + AlgorithmWords(Certificate.Algorithm) + " (NV index " +
                FormatPrefixedHex(Certificate.Index, 8) + "):";
        Text += Certificate.Der ? "\n" + PemText("CERTIFICATE", *Certificate.Der) : std::string(" none\n");
    }
    for (const TEnrolledKey& Key : Enrolment.EndorsementKeys) {
        Text += std::string("EK public key, ") + AlgorithmWords(Key.Algorithm) + " (TCG default template):\n";
        Text += KeyPem(Key);
        Text += "EK public area (TPM2B_PUBLIC): " + FormatHexBytes(Key.Public.Sized()) + "\n";
        Text += "EK name: " + FormatHexBytes(Key.Name) + "\n";
    }
    const TEnrolledKey& Ak = Enrolment.AttestationKey;
    Text += "AK public key, ECC NIST P-256, ECDSA SHA-256 (restricted signing primary in the endorsement hierarchy):\n";
    Text += KeyPem(Ak);
    Text += "AK public area (TPM2B_PUBLIC): " + FormatHexBytes(Ak.Public.Sized()) + "\n";
    Text += "AK name: " + FormatHexBytes(Ak.Name) + "\n";
    return Text;
}

std::string FormatEnrolmentJson(const TEnrolment& Enrolment, const std::string& Device)
{
    TJson Root;
    Root["tpm_device"] = Device;
    TJson Certificates = TJson::array();
    for (const TEkCertificate& Certificate : Enrolment.Certificates) {
        TJson Entry;
        Entry["algorithm"] = AlgorithmKey(Certificate.Algorithm);
        Entry["nv_index"] = FormatPrefixedHex(Certificate.Index, 8);
        // A certificate that is absent is written as null, so every entry has all three members.
        Entry["pem"] = Certificate.Der ? TJson(PemText("CERTIFICATE", *Certificate.Der)) : TJson(nullptr);
        Certificates.push_back(std::move(Entry));
    }
    Root["ek_certificates"] = std::move(Certificates);
    // Shared by the EKs and the AK, so each key object has the same four members. Here the AK's
    // "algorithm" comes from its Algorithm field.
    const auto KeyJson = [](const TEnrolledKey& Key) {
        TJson Entry;
        Entry["algorithm"] = AlgorithmKey(Key.Algorithm);
        Entry["public_key_pem"] = KeyPem(Key);
        Entry["public_area"] = FormatHexBytes(Key.Public.Sized());
        Entry["name"] = FormatHexBytes(Key.Name);
        return Entry;
    };
    TJson Keys = TJson::array();
    for (const TEnrolledKey& Key : Enrolment.EndorsementKeys)
        Keys.push_back(KeyJson(Key));
    Root["endorsement_keys"] = std::move(Keys);
    Root["attestation_key"] = KeyJson(Enrolment.AttestationKey);
    return Root.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

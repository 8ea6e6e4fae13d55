// SPDX-License-Identifier: MIT
// libcrypto (OpenSSL 3) behind TpmCrypto.h. Every object is owned by a
// unique_ptr with the library's free function, so no path leaks one.
#include "TpmCrypto.h"

#include "EventLog.h"
#include "Hex.h"
#include "Tpm2PublicKey.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace {

// A deleter that calls the library's own free function, so each alias below lets a unique_ptr own
// one kind of libcrypto object.
template <typename T, void (*Free)(T*)>
struct TFree {
    void operator()(T* Object) const { Free(Object); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TKeyContext = std::unique_ptr<EVP_PKEY_CTX, TFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using TDigestContext = std::unique_ptr<EVP_MD_CTX, TFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TFree<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TNumber = std::unique_ptr<BIGNUM, TFree<BIGNUM, BN_free>>;
using TParamBuild = std::unique_ptr<OSSL_PARAM_BLD, TFree<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using TParams = std::unique_ptr<OSSL_PARAM, TFree<OSSL_PARAM, OSSL_PARAM_free>>;
using TCertificate = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TEcdsaSignature = std::unique_ptr<ECDSA_SIG, TFree<ECDSA_SIG, ECDSA_SIG_free>>;

// The library's own reason for the last failure, for a message.
std::string LibraryReason()
{
    // ERR_get_error takes the oldest entry in the thread's error queue; the clear then drops any
    // others, so a later failure is not reported with a stale reason.
    const unsigned long Code = ERR_get_error();
    ERR_clear_error();
    if (Code == 0)
        return "libcrypto gave no reason";
    // ERR_error_string_n cuts the text to fit the buffer and always ends it with a NUL.
    char Text[256];
    ERR_error_string_n(Code, Text, sizeof Text);
    return Text;
}

[[noreturn]] void Fail(const std::string& What)
{
    throw ECryptoError(What + " (" + LibraryReason() + ")");
}

// Maps a TPM curve id to the library's group name; any other curve gives nullptr, which LibraryKey
// refuses.
const char* CurveName(std::uint16_t Curve)
{
    switch (Curve) {
    case Tpm2::EccNistP256:
        return "prime256v1";
    case Tpm2::EccNistP384:
        return "secp384r1";
    }
    return nullptr;
}

// BN_bin2bn reads Bytes as an unsigned big-endian number; empty Bytes give zero.
TNumber Number(const std::string& Bytes)
{
    TNumber Value(BN_bin2bn(reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<int>(Bytes.size()),
                            nullptr));
    if (!Value)
        Fail("cannot hold a number");
    return Value;
}

// Pads on the left with zero bytes to Width: a 31-byte P-256 coordinate with Width 32 gets one
// leading zero. BN_bn2binpad fails when the number needs more than Width bytes.
std::string NumberBytes(const BIGNUM* Value, int Width)
{
    std::string Bytes(static_cast<std::size_t>(Width), '\0');
    if (BN_bn2binpad(Value, reinterpret_cast<unsigned char*>(Bytes.data()), Width) < 0)
        Fail("a number is larger than its key's size");
    return Bytes;
}

// Turns the TPM's form of a key into a libcrypto public key: values are pushed into a parameter
// builder, then EVP_PKEY_fromdata makes the key from them.
TKey LibraryKey(const TPublicKey& Key)
{
    TParamBuild Build(OSSL_PARAM_BLD_new());
    TNumber Modulus, Exponent;
    const char* Type = nullptr;
    std::string Point;
    if (Key.Type == Tpm2::AlgEcc) {
        const char* Curve = CurveName(Key.Curve);
        if (!Curve)
            throw ECryptoError("the key's curve " + FormatPrefixedHex(Key.Curve, 4) + " is not NIST P-256 or P-384");
        Type = "EC";
        try {
            // Only std::invalid_argument from building the point becomes an ECryptoError; anything
            // else passes on.
            Point = UncompressedEcPoint(Key.X, Key.Y, EccCoordinateSize(Key.Curve));
        } catch (const std::invalid_argument&) {
            throw ECryptoError("the key's point is larger than its curve");
        }
        // Build is checked here, not where it is made, so a failed OSSL_PARAM_BLD_new ends in the
        // same Fail as a failed push.
        if (!Build || !OSSL_PARAM_BLD_push_utf8_string(Build.get(), OSSL_PKEY_PARAM_GROUP_NAME, Curve, 0) ||
            !OSSL_PARAM_BLD_push_octet_string(Build.get(), OSSL_PKEY_PARAM_PUB_KEY, Point.data(), Point.size()))
            Fail("cannot describe the key");
    } else if (Key.Type == Tpm2::AlgRsa) {
        Type = "RSA";
        Modulus = Number(Key.Modulus);
        Exponent.reset(BN_new());
        // An exponent of 0 is taken as 65537, the TPM's default.
        if (!Exponent || !BN_set_word(Exponent.get(), Key.Exponent == 0 ? 65537 : Key.Exponent) || !Build ||
            !OSSL_PARAM_BLD_push_BN(Build.get(), OSSL_PKEY_PARAM_RSA_N, Modulus.get()) ||
            !OSSL_PARAM_BLD_push_BN(Build.get(), OSSL_PKEY_PARAM_RSA_E, Exponent.get()))
            Fail("cannot describe the key");
    } else {
        throw ECryptoError("the key is neither RSA nor ECC");
    }
    // Modulus, Exponent and Point are declared at the top so they still exist here, where the
    // builder reads the values it was given.
    TParams Params(OSSL_PARAM_BLD_to_param(Build.get()));
    TKeyContext Context(EVP_PKEY_CTX_new_from_name(nullptr, Type, nullptr));
    EVP_PKEY* Made = nullptr;
    if (!Params || !Context || EVP_PKEY_fromdata_init(Context.get()) <= 0 ||
        EVP_PKEY_fromdata(Context.get(), &Made, EVP_PKEY_PUBLIC_KEY, Params.get()) <= 0)
        Fail("the key is not a valid public key");
    // TKey now owns the key that EVP_PKEY_fromdata made.
    return TKey(Made);
}

// Maps a TPM hash id to its digest; any other id gives nullptr, which makes VerifyTpmSignature
// return false.
const EVP_MD* Digest(std::uint16_t Hash)
{
    switch (Hash) {
    case TpmAlgorithm::Sha1:
        return EVP_sha1();
    case TpmAlgorithm::Sha256:
        return EVP_sha256();
    case TpmAlgorithm::Sha384:
        return EVP_sha384();
    case TpmAlgorithm::Sha512:
        return EVP_sha512();
    }
    return nullptr;
}

// The TPM's form of Key, an RSA or NIST P-256/P-384 key.
TPublicKey PublicKeyOf(EVP_PKEY* Key)
{
    TPublicKey Public;
    if (EVP_PKEY_get_base_id(Key) == EVP_PKEY_EC) {
        // A curve name longer than this buffer makes the call below fail, and so Fail.
        char Group[64] = {};
        std::size_t Length = 0;
        if (!EVP_PKEY_get_utf8_string_param(Key, OSSL_PKEY_PARAM_GROUP_NAME, Group, sizeof Group, &Length))
            Fail("its EC key names no curve");
        const std::string Name(Group, Length);
        Public.Type = Tpm2::AlgEcc;
        // Only these two names map; any other curve becomes 0 and is refused.
        Public.Curve = Name == "prime256v1" ? Tpm2::EccNistP256
                       : Name == "secp384r1" ? Tpm2::EccNistP384
                                             : 0;
        if (Public.Curve == 0)
            throw ECryptoError("its EC key's curve " + Name + " is not NIST P-256 or P-384");
        BIGNUM* X = nullptr;
        BIGNUM* Y = nullptr;
        // If X is got but Y is not, X is freed by hand, since the owning pointers are made only
        // after both calls succeed.
        if (!EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_EC_PUB_X, &X) ||
            !EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_EC_PUB_Y, &Y)) {
            BN_free(X);
            Fail("its EC key has no point");
        }
        const TNumber OwnX(X), OwnY(Y);
        // Both coordinates are padded to the curve's coordinate size, so a short X still gets the
        // full width.
        const int Size = static_cast<int>(EccCoordinateSize(Public.Curve));
        Public.X = NumberBytes(X, Size);
        Public.Y = NumberBytes(Y, Size);
    } else if (EVP_PKEY_get_base_id(Key) == EVP_PKEY_RSA) {
        BIGNUM* N = nullptr;
        BIGNUM* E = nullptr;
        // As for the EC point: N is freed by hand when only E fails.
        if (!EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_RSA_N, &N) ||
            !EVP_PKEY_get_bn_param(Key, OSSL_PKEY_PARAM_RSA_E, &E)) {
            BN_free(N);
            Fail("its RSA key has no modulus");
        }
        const TNumber OwnN(N), OwnE(E);
        // Public.Exponent holds 32 bits, so a wider exponent is refused here rather than cut down
        // by the cast.
        if (BN_num_bits(E) > 32)
            throw ECryptoError("its RSA key's exponent is larger than a TPM's");
        Public.Type = Tpm2::AlgRsa;
        // The modulus keeps its minimal length, with no padding.
        Public.Modulus = NumberBytes(N, BN_num_bytes(N));
        Public.Exponent = static_cast<std::uint32_t>(BN_get_word(E));
    } else {
        throw ECryptoError("its key is neither RSA nor EC");
    }
    return Public;
}

// Frees the stack and every certificate in it.
void FreeCertificates(STACK_OF(X509)* Stack)
{
    sk_X509_pop_free(Stack, X509_free);
}
// Frees only the stack, for a list that borrows certificates owned elsewhere.
void FreeStack(STACK_OF(X509)* Stack)
{
    sk_X509_free(Stack);
}
// A stack that owns its certificates, and one that only lists them.
using TCertificates = std::unique_ptr<STACK_OF(X509), TFree<STACK_OF(X509), FreeCertificates>>;
using TCertificateList = std::unique_ptr<STACK_OF(X509), TFree<STACK_OF(X509), FreeStack>>;
using TStore = std::unique_ptr<X509_STORE, TFree<X509_STORE, X509_STORE_free>>;
using TStoreContext = std::unique_ptr<X509_STORE_CTX, TFree<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Every certificate of a PEM text, in its order; other PEM blocks (a key,
// say) are passed over. Throws ECertificateFileError for a damaged block,
// or where there is no certificate.
TCertificates PemCertificates(const std::string& Pem, bool Authorities)
{
    // Refuse builds the exception but does not throw it, so callers write throw Refuse(...); the
    // library's reason is added to What.
    const auto Refuse = [&](const std::string& What) -> ECertificateFileError {
        return ECertificateFileError(Authorities, What + " (" + LibraryReason() + ")");
    };
    TCertificates Certificates(sk_X509_new_null());
    TBio Bio(BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
    if (!Certificates || !Bio)
        throw Refuse("cannot read the PEM text");
    // Emptied first, so the check after the loop sees only errors from this reading.
    ERR_clear_error();
    while (X509* Certificate = PEM_read_bio_X509(Bio.get(), nullptr, nullptr, nullptr)) {
        // A certificate that could not be pushed is not owned by the stack yet, so it is freed
        // here.
        if (!sk_X509_push(Certificates.get(), Certificate)) {
            X509_free(Certificate);
            throw Refuse("cannot hold the certificates");
        }
    }
    // The end of the text is the one failure that is no fault.
    const unsigned long Last = ERR_peek_last_error();
    // A text with two certificates, for example, ends with PEM_R_NO_START_LINE after the second
    // one is read.
    if (ERR_GET_LIB(Last) == ERR_LIB_PEM && ERR_GET_REASON(Last) == PEM_R_NO_START_LINE)
        ERR_clear_error();
    else if (Last != 0)
        throw Refuse("it holds a PEM certificate that cannot be read");
    // A text holding only a key block reaches this point with no certificates.
    if (sk_X509_num(Certificates.get()) == 0)
        throw ECertificateFileError(Authorities, "it holds no PEM certificate");
    return Certificates;
}

// A certificate's subject, one line, for a message.
std::string SubjectLine(X509* Certificate)
{
    // XN_FLAG_RFC2253 prints the name on a single line; "?" stands in when the memory BIO or the
    // printing fails.
    TBio Bio(BIO_new(BIO_s_mem()));
    if (!Bio || X509_NAME_print_ex(Bio.get(), X509_get_subject_name(Certificate), 0, XN_FLAG_RFC2253) < 0)
        return "?";
    char* Text = nullptr;
    // The BIO's data is not NUL-terminated, so Length bounds the copy, which is made before Bio
    // frees the buffer.
    const long Length = BIO_get_mem_data(Bio.get(), &Text);
    return Length > 0 ? std::string(Text, static_cast<std::size_t>(Length)) : "an empty subject";
}

}  // namespace

// A bare public key is tried first; when that fails, the text is read again from a fresh BIO as a
// certificate, because the first read used up the BIO.
TPublicKey ReadPublicKeyPem(const std::string& Pem)
{
    TBio Bio(BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
    if (!Bio)
        Fail("cannot read the PEM text");
    TKey Key(PEM_read_bio_PUBKEY(Bio.get(), nullptr, nullptr, nullptr));
    if (!Key) {
        ERR_clear_error();
        TBio Again(BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
        TCertificate Certificate(Again ? PEM_read_bio_X509(Again.get(), nullptr, nullptr, nullptr) : nullptr);
        if (Certificate)
            Key.reset(X509_get_pubkey(Certificate.get()));
        if (!Key)
            Fail("it holds no PEM public key or certificate");
    }
    return PublicKeyOf(Key.get());
}

// The first certificate of CertificatePem is the one verified, the rest of that file serve as
// intermediates, and every certificate of AuthoritiesPem is a trust anchor. Both PemCertificates
// calls throw on an empty list, so index 0 always exists.
TPublicKey VerifiedCertificateKey(const std::string& CertificatePem, const std::string& AuthoritiesPem)
{
    const TCertificates Given = PemCertificates(CertificatePem, false);
    const TCertificates Authorities = PemCertificates(AuthoritiesPem, true);
    X509* Certificate = sk_X509_value(Given.get(), 0);
    TStore Store(X509_STORE_new());
    if (!Store)
        Fail("cannot hold the CA certificates");
    // The store takes its own reference to each certificate, so Authorities can still free its
    // copies.
    for (int Index = 0; Index < sk_X509_num(Authorities.get()); ++Index)
        if (!X509_STORE_add_cert(Store.get(), sk_X509_value(Authorities.get(), Index)))
            Fail("cannot hold the CA certificates");
    // The rest of the certificate's file: intermediates, not anchors.
    TCertificateList Untrusted(sk_X509_new_null());
    // Untrusted borrows Given's certificates; Given is declared first, so it outlives both this
    // list and Context. A null Untrusted stops the loop and is refused below.
    for (int Index = 1; Untrusted && Index < sk_X509_num(Given.get()); ++Index)
        if (!sk_X509_push(Untrusted.get(), sk_X509_value(Given.get(), Index)))
            Fail("cannot hold the certificates");
    TStoreContext Context(X509_STORE_CTX_new());
    if (!Untrusted || !Context || !X509_STORE_CTX_init(Context.get(), Store.get(), Certificate, Untrusted.get()))
        Fail("cannot start verifying the certificate");
    // The error, its depth and the certificate concerned are read right after verifying, while the
    // context still holds them.
    const int Verified = X509_verify_cert(Context.get());
    const int Error = X509_STORE_CTX_get_error(Context.get());
    const int Depth = X509_STORE_CTX_get_error_depth(Context.get());
    X509* Concerned = X509_STORE_CTX_get_current_cert(Context.get());
    if (Verified != 1) {
        ERR_clear_error();
        std::string Reason = X509_verify_cert_error_string(Error);
        // The subject is added only above the given certificate: an expired intermediate at depth
        // 1 gives "certificate has expired (at CN=...)".
        if (Depth > 0 && Concerned)
            Reason += " (at " + SubjectLine(Concerned) + ")";
        throw ECertificateRefused(Reason);
    }
    TKey Key(X509_get_pubkey(Certificate));
    if (!Key)
        Fail("the certificate's public key cannot be read");
    return PublicKeyOf(Key.get());
}

// Returns false for an unknown hash or for a signature that does not suit the key; libcrypto
// failures throw ECryptoError, and true comes only when EVP_DigestVerify returns 1.
bool VerifyTpmSignature(const TAttestationKey& Key, const TTpmSignature& Signature, const std::string& Message)
{
    const EVP_MD* Hash = Digest(Signature.Hash);
    if (!Hash)
        return false;
    const bool Ecdsa = Signature.Algorithm == Tpm2::AlgEcdsa;
    // An ECDSA signature needs an ECC key and any other signature a non-ECC key: an ECDSA
    // signature with an RSA key gives false.
    if (Ecdsa != (Key.Type == Tpm2::AlgEcc))
        return false;
    const TKey Library = LibraryKey(Key.Key);
    std::string Encoded;
    if (Ecdsa) {
        // The TPM gives R and S; libcrypto verifies the DER form.
        TEcdsaSignature Pair(ECDSA_SIG_new());
        TNumber R = Number(Signature.R), S = Number(Signature.S);
        // ECDSA_SIG_set0 takes R and S only when it succeeds, so they are released after it; on
        // failure the TNumbers still free them.
        if (!Pair || !ECDSA_SIG_set0(Pair.get(), R.get(), S.get()))
            Fail("cannot hold the signature");
        R.release();
        S.release();
        unsigned char* Der = nullptr;
        // Given a null Der, i2d_ECDSA_SIG allocates the buffer, which is freed once its bytes are
        // copied.
        const int Length = i2d_ECDSA_SIG(Pair.get(), &Der);
        if (Length <= 0)
            Fail("cannot encode the signature");
        Encoded.assign(reinterpret_cast<const char*>(Der), static_cast<std::size_t>(Length));
        OPENSSL_free(Der);
    } else {
        // An RSA signature is verified exactly as the TPM gave it.
        Encoded = Signature.RsaSignature;
    }
    TDigestContext Context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* KeyContext = nullptr;
    // KeyContext belongs to Context and must not be freed on its own.
    if (!Context || EVP_DigestVerifyInit(Context.get(), &KeyContext, Hash, nullptr, Library.get()) <= 0)
        Fail("cannot start verifying");
    // For RSA-PSS the salt length is found from the signature; other RSA signatures keep the
    // default PKCS#1 v1.5 padding.
    if (Signature.Algorithm == Tpm2::AlgRsapss &&
        (EVP_PKEY_CTX_set_rsa_padding(KeyContext, RSA_PKCS1_PSS_PADDING) <= 0 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(KeyContext, RSA_PSS_SALTLEN_AUTO) <= 0))
        Fail("cannot set RSA-PSS");
    const int Verified = EVP_DigestVerify(Context.get(), reinterpret_cast<const unsigned char*>(Encoded.data()),
                                          Encoded.size(), reinterpret_cast<const unsigned char*>(Message.data()),
                                          Message.size());
    // A failed check leaves entries in the error queue; they are cleared so no later message
    // reports them. A result below 0 also gives false.
    ERR_clear_error();
    return Verified == 1;
}

// Uses SHA-256 both as the OAEP digest and for MGF1, with Label as the OAEP label.
std::string RsaOaepSha256Encrypt(const TPublicKey& Key, const std::string& Label, const std::string& Plain)
{
    if (Key.Type != Tpm2::AlgRsa)
        throw ECryptoError("the key is not an RSA key");
    const TKey Library = LibraryKey(Key);
    TKeyContext Context(EVP_PKEY_CTX_new(Library.get(), nullptr));
    if (!Context || EVP_PKEY_encrypt_init(Context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(Context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(Context.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(Context.get(), EVP_sha256()) <= 0)
        Fail("cannot set up RSA-OAEP");
    // The context takes the label and frees it with the library's free.
    auto* Copy = static_cast<unsigned char*>(OPENSSL_memdup(Label.data(), Label.size()));
    if (!Copy || EVP_PKEY_CTX_set0_rsa_oaep_label(Context.get(), Copy, static_cast<int>(Label.size())) <= 0) {
        // Reached only when the context did not take the copy, so it is still this function's to
        // free.
        OPENSSL_free(Copy);
        Fail("cannot set the OAEP label");
    }
    std::size_t Length = 0;
    const auto* In = reinterpret_cast<const unsigned char*>(Plain.data());
    // The first call, with no output buffer, gives the largest possible length; the second writes
    // the bytes and sets the real length used by the resize.
    if (EVP_PKEY_encrypt(Context.get(), nullptr, &Length, In, Plain.size()) <= 0)
        Fail("cannot encrypt to the key");
    std::string Out(Length, '\0');
    if (EVP_PKEY_encrypt(Context.get(), reinterpret_cast<unsigned char*>(Out.data()), &Length, In, Plain.size()) <= 0)
        Fail("cannot encrypt to the key");
    Out.resize(Length);
    return Out;
}

// AES-128 in CFB128 mode with an IV of 16 zero bytes; CFB is a stream mode, so the output is as
// long as Plain.
std::string Aes128CfbEncrypt(const std::string& Key, const std::string& Plain)
{
    if (Key.size() != 16)
        throw ECryptoError("an AES-128 key has 16 bytes");
    const unsigned char Iv[16] = {};
    TCipherContext Context(EVP_CIPHER_CTX_new());
    std::string Out(Plain.size(), '\0');
    int Length = 0, Final = 0;
    if (!Context ||
        EVP_EncryptInit_ex(Context.get(), EVP_aes_128_cfb128(), nullptr,
                           reinterpret_cast<const unsigned char*>(Key.data()), Iv) != 1 ||
        EVP_EncryptUpdate(Context.get(), reinterpret_cast<unsigned char*>(Out.data()), &Length,
                          reinterpret_cast<const unsigned char*>(Plain.data()), static_cast<int>(Plain.size())) != 1 ||
        EVP_EncryptFinal_ex(Context.get(), reinterpret_cast<unsigned char*>(Out.data()) + Length, &Final) != 1)
        Fail("cannot encrypt with AES-128-CFB");
    // Length plus Final equals Plain.size(): 20 bytes in give 20 bytes out.
    Out.resize(static_cast<std::size_t>(Length + Final));
    return Out;
}

std::string RandomBytes(std::size_t Count)
{
    std::string Bytes(Count, '\0');
    // RAND_bytes fills the buffer from the library's random generator; if it fails, Fail throws.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(Bytes.data()), static_cast<int>(Count)) != 1)
        Fail("the random generator failed");
    return Bytes;
}

// SPDX-License-Identifier: MIT
// The Windows build carries no public-key library: it makes quotes and
// reports, and a Linux verifier checks them.
#include "TpmCrypto.h"

namespace {

[[noreturn]] void NotHere()
{
    throw ENoCrypto("the Windows build does not verify quotes or make credentials: run fwreport-cli on Linux for that");
}

}  // namespace

bool HaveTpmCrypto()
{
    return false;
}

TPublicKey ReadPublicKeyPem(const std::string&)
{
    NotHere();
}

std::string PublicKeyPem(const TPublicKey&)
{
    NotHere();
}

bool VerifyTpmSignature(const TTpmPublic&, const TTpmSignature&, const std::string&)
{
    NotHere();
}

std::string RsaOaepSha256Encrypt(const TPublicKey&, const std::string&, const std::string&)
{
    NotHere();
}

std::string Aes128CfbEncrypt(const std::string&, const std::string&)
{
    NotHere();
}

std::string RandomBytes(std::size_t)
{
    NotHere();
}

// SPDX-License-Identifier: MIT
// Every command of the TPM 2.0 layer against a software TPM that the test
// starts itself, through the transport a user names with --tpm-device: the
// successes, checked against tpm2-tools and OpenSSL where they can be, and
// the TPM's refusals (a missing NV index, a full object table, a wrong
// auth value, a disabled hierarchy, the lockout) with their decoded codes.
#include "Swtpm.h"
#include "firmware/TpmTransport.h"
#include "Tpm2Commands.h"
#include "Tpm2PublicKey.h"

#include "Hex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

std::string ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes)
{
    std::ofstream(Path, std::ios::binary) << Bytes;
}

bool HaveTool(const char* Name)
{
    int Status = 0;
    RunCommand(std::string("command -v ") + Name + " >/dev/null", Status);
    return Status == 0;
}

class Tpm2Swtpm : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (TSwtpm::Available())
            Tpm = new TSwtpm();
    }
    static void TearDownTestSuite()
    {
        delete Tpm;
        Tpm = nullptr;
    }
    void SetUp() override
    {
        if (!Tpm)
            GTEST_SKIP() << "swtpm, swtpm_setup or swtpm_localca is not installed";
        Tpm->Start();
        Transport = OpenTpmTransport(Tpm->Device());
    }
    void TearDown() override
    {
        Transport.reset();
        if (Tpm)
            Tpm->Stop();
    }
    // The transient objects loaded now.
    std::vector<std::uint32_t> Transients()
    {
        TTpm2Client Client(*Transport);
        return Client.GetCapability(Tpm2::CapHandles, 0x80000000, 64).Handles;
    }
    std::string Tools(const std::string& Arguments, int& Status)
    {
        return RunCommand("export TPM2TOOLS_TCTI='" + Tpm->Tcti() + "'; " + Arguments, Status);
    }

    static TSwtpm* Tpm;
    std::unique_ptr<TTpmTransport> Transport;
};

TSwtpm* Tpm2Swtpm::Tpm = nullptr;

// HierarchyControl, which the product never sends: the test's way to
// disable a hierarchy.
std::string HierarchyControl(std::uint32_t AuthHandle, std::uint32_t Enable, bool State)
{
    TTpmWriter Writer(Tpm2::StSessions, Tpm2::CcHierarchyControl);
    Writer.U32(AuthHandle);
    Writer.U32(9);
    Writer.U32(Tpm2::RsPassword);
    Writer.U16(0);
    Writer.U8(0);
    Writer.U16(0);
    Writer.U32(Enable);
    Writer.U8(State ? 1 : 0);
    return Writer.Finish();
}

// DictionaryAttackLockReset with a given lockout auth value.
std::string LockReset(const std::string& Password)
{
    TTpmWriter Writer(Tpm2::StSessions, 0x00000139);
    Writer.U32(Tpm2::RhLockout);
    Writer.U32(static_cast<std::uint32_t>(9 + Password.size()));
    Writer.U32(Tpm2::RsPassword);
    Writer.U16(0);
    Writer.U8(0);
    Writer.Sized(Password);
    return Writer.Finish();
}

TEST_F(Tpm2Swtpm, CapabilitiesPcrsAndTheEkCertificate)
{
    TTpm2Client Client(*Transport);
    EXPECT_EQ(Client.Property(Tpm2::PtFamilyIndicator), 0x322E3000u);  // "2.0"
    EXPECT_EQ(Client.Property(Tpm2::PtNvBufferMax), 1024u);
    const TPcrSelection Banks = Client.AllocatedPcrs();
    ASSERT_EQ(Banks.size(), 2u);
    EXPECT_EQ(Banks[0].Hash, Tpm2::AlgSha1);
    EXPECT_EQ(Banks[1].Hash, Tpm2::AlgSha256);
    EXPECT_EQ(Banks[1].Pcrs.size(), 24u);

    // All 48 PCRs take several PCR_Read calls (8 values each); PCR 0-15 are
    // zero after a reset, 16-23 too (no locality 4 here).
    const auto Values = Client.ReadPcrs(Banks);
    ASSERT_EQ(Values.size(), 48u);
    EXPECT_EQ(Values.at({Tpm2::AlgSha256, 7}), std::string(32, '\0'));
    EXPECT_EQ(Values.at({Tpm2::AlgSha1, 23}), std::string(20, '\0'));
    // As the replay's verdicts take them (the machine's, where sysfs shows none).
    const TTpmPcrValues ForReplay = ReadTpmPcrValues(Client);
    EXPECT_EQ(ForReplay.TpmVersionMajor, 2);
    ASSERT_EQ(ForReplay.Values.size(), 48u);
    EXPECT_TRUE(ForReplay.HasBank(Tpm2::AlgSha1));
    EXPECT_EQ(*ForReplay.Find(Tpm2::AlgSha256, 7), std::string(32, '\0'));

    const TNvPublic Index = Client.NvReadPublic(Tpm2::NvRsaEkCertificate);
    EXPECT_EQ(Index.NameAlg, Tpm2::AlgSha256);
    const std::string Certificate = Client.NvReadAll(Tpm2::NvRsaEkCertificate);
    ASSERT_EQ(Certificate.size(), Index.DataSize);
    // As --enrol prints it.
    WriteFile(Tpm->Folder() + "/ek.pem", PemText("CERTIFICATE", CertificateDer(Certificate)));
    int Status = 0;
    const std::string Verdict =
        RunCommand("openssl verify -CAfile " + Tpm->CaFile() + " " + Tpm->Folder() + "/ek.pem 2>&1", Status);
    EXPECT_EQ(Status, 0) << Verdict;
}

TEST_F(Tpm2Swtpm, KeysFromTemplatesAreTheSameEachTimeAndAreFlushed)
{
    {
        TTpm2Client Client(*Transport);
        const TCreatedPrimary Ek = Client.CreatePrimary(Tpm2::RhEndorsement, RsaEkTemplate());
        const TCreatedPrimary Ak = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
        EXPECT_EQ(Client.ReadPublic(Ak.Handle).Name, Ak.Name);
        EXPECT_EQ(Ak.Public.Attributes & Tpm2::ObjectRestricted, Tpm2::ObjectRestricted);
        EXPECT_EQ(Ak.Public.X.size(), 32u);
        // The same template gives the same key.
        const TCreatedPrimary Again = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
        EXPECT_EQ(Again.Name, Ak.Name);
        EXPECT_EQ(Transients().size(), 3u);
        EXPECT_EQ(Client.ReadPublic(Ek.Handle).Public.Area, Ek.Public.Area);
    }
    // The client flushed all three.
    EXPECT_TRUE(Transients().empty());
}

TEST_F(Tpm2Swtpm, QuoteAndCredentialActivation)
{
    TTpm2Client Client(*Transport);
    const TCreatedPrimary Ak = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
    const TQuoteResult Quote = Client.Quote(Ak.Handle, "nonce-1234", {{Tpm2::AlgSha256, {0, 2, 7}}});
    EXPECT_EQ(FormatHexBytes(Quote.Attest.substr(0, 6)), "ff5443478018");  // TPM_GENERATED, TPM_ST_ATTEST_QUOTE
    EXPECT_NE(Quote.Attest.find("nonce-1234"), std::string::npos);
    EXPECT_EQ(Quote.SignatureAlg, Tpm2::AlgEcdsa);
    EXPECT_EQ(Quote.R.size(), 32u);

    // The verifier's side: tpm2_makecredential without a TPM, to the EK
    // and the AK's name.
    if (!HaveTool("tpm2_makecredential"))
        GTEST_SKIP() << "tpm2-tools is not installed";
    const TCreatedPrimary Ek = Client.CreatePrimary(Tpm2::RhEndorsement, RsaEkTemplate());
    const std::string Folder = Tpm->Folder();
    WriteFile(Folder + "/ek.pub", Ek.Public.Sized());
    WriteFile(Folder + "/secret", "the verifier's secret");
    int Status = 0;
    const std::string Log = RunCommand("tpm2_makecredential -T none -u " + Folder + "/ek.pub -s " + Folder +
                                           "/secret -n " + FormatHexBytes(Ak.Name) + " -o " + Folder + "/blob 2>&1",
                                       Status);
    ASSERT_EQ(Status, 0) << Log;
    // tpm2-tools' file: a magic, a version, then the two TPM2Bs.
    const std::string Blob = ReadFile(Folder + "/blob");
    TTpmReader Reader("the blob", AsBytes(Blob));
    Reader.U32("magic");
    Reader.U32("version");
    const std::string Credential = Reader.Sized("the credential");
    const std::string Secret = Reader.Sized("the secret");

    const TStartedSession Session = Client.StartAuthSession(Tpm2::SePolicy);
    Client.PolicySecret(Tpm2::RhEndorsement, Session.Handle);
    EXPECT_EQ(Client.ActivateCredential(Ak.Handle, PasswordAuth(), Ek.Handle, PolicyAuth(Session.Handle), Credential,
                                        Secret),
              "the verifier's secret");
    // Without the policy the EK refuses.
    EXPECT_THROW(
        Client.ActivateCredential(Ak.Handle, PasswordAuth(), Ek.Handle, PasswordAuth(), Credential, Secret),
        ETpmError);
    Client.FlushContext(Session.Handle);
    Client.FlushContext(Ek.Handle);
    EXPECT_EQ(Transients(), std::vector<std::uint32_t>{Ak.Handle});
}

TEST_F(Tpm2Swtpm, RefusalsAreTheTpmsCodesDecoded)
{
    TTpm2Client Client(*Transport);
    const auto Refused = [](auto Command) -> std::pair<std::uint32_t, std::string> {
        try {
            Command();
        } catch (const ETpmError& Error) {
            return {Error.Code, Error.what()};
        }
        return {0, "accepted"};
    };
    // No ECC P-256 EK certificate on swtpm: its ECC EK is P-384's.
    auto [Code, Message] = Refused([&] { Client.NvReadPublic(Tpm2::NvEccEkCertificate); });
    EXPECT_EQ(Code, 0x18Bu) << Message;
    EXPECT_NE(Message.find("TPM_RC_HANDLE"), std::string::npos) << Message;

    std::tie(Code, Message) =
        Refused([&] { Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate(), PasswordAuth("wrong")); });
    EXPECT_EQ(Code, 0x9A2u) << Message;  // TPM_RC_BAD_AUTH, session 1

    // swtpm holds three objects.
    for (int I = 0; I < 3; ++I)
        Client.CreatePrimary(Tpm2::RhOwner, AttestationKeyTemplate());
    std::tie(Code, Message) = Refused([&] { Client.CreatePrimary(Tpm2::RhOwner, AttestationKeyTemplate()); });
    EXPECT_EQ(Code, 0x902u) << Message;
    EXPECT_NE(Message.find("TPM_RC_OBJECT_MEMORY"), std::string::npos) << Message;

    // A flushed handle is gone.
    const std::uint32_t Gone = Transients().back();
    Client.FlushContext(Gone);
    std::tie(Code, Message) = Refused([&] { Client.ReadPublic(Gone); });
    EXPECT_EQ(Code, 0x910u) << Message;
    EXPECT_NE(Message.find("TPM_RC_REFERENCE_H0"), std::string::npos) << Message;

    // The endorsement hierarchy disabled, as a platform may leave it.
    OpenTpmResponse("TPM2_HierarchyControl",
                    Client.Submit(HierarchyControl(Tpm2::RhEndorsement, Tpm2::RhEndorsement, false)), 0, 1);
    std::tie(Code, Message) = Refused([&] { Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate()); });
    EXPECT_EQ(Code & 0xFFu, 0x85u) << Message;  // TPM_RC_HIERARCHY
    EXPECT_NE(Message.find("TPM_RC_HIERARCHY"), std::string::npos) << Message;

    // A wrong lockout auth locks the lockout hierarchy out.
    std::tie(Code, Message) = Refused([&] { OpenTpmResponse("TPM2_DictionaryAttackLockReset", Client.Submit(LockReset("x")), 0, 1); });
    EXPECT_EQ(Code, 0x98Eu) << Message;  // TPM_RC_AUTH_FAIL, session 1
    std::tie(Code, Message) = Refused([&] { OpenTpmResponse("TPM2_DictionaryAttackLockReset", Client.Submit(LockReset("")), 0, 1); });
    EXPECT_EQ(Code, 0x921u) << Message;
    EXPECT_NE(Message.find("TPM_RC_LOCKOUT"), std::string::npos) << Message;
}

TEST_F(Tpm2Swtpm, TheTcpTransportAndWhatANamedDeviceThatIsNoneSays)
{
    Transport.reset();
    Tpm->Start(47000 + static_cast<int>(::getpid() % 10000));
    Transport = OpenTpmTransport(Tpm->Device());
    TTpm2Client Client(*Transport);
    EXPECT_EQ(Client.Property(Tpm2::PtFamilyIndicator), 0x322E3000u);

    const struct {
        std::string Device;
        TMeasuredReadProblem Problem;
        const char* Contains;
    } Cases[] = {
        {"unix:" + Tpm->Folder() + "/none.sock", TMeasuredReadProblem::NoTpm, "is the software TPM running"},
        {Tpm->Folder() + "/no-such-device", TMeasuredReadProblem::NoTpm, "no TPM here"},
        {Tpm->Folder(), TMeasuredReadProblem::Failed, "not a character device"},
        {"tcp:127.0.0.1", TMeasuredReadProblem::Failed, "tcp:HOST:PORT is needed"},
    };
    for (const auto& Case : Cases) {
        try {
            OpenTpmTransport(Case.Device);
            ADD_FAILURE() << Case.Device << " opened";
        } catch (const EMeasuredReadError& Error) {
            EXPECT_EQ(Error.Problem, Case.Problem) << Error.what();
            EXPECT_NE(std::string(Error.what()).find(Case.Contains), std::string::npos) << Error.what();
            EXPECT_NE(std::string(Error.what()).find(Case.Device), std::string::npos) << Error.what();
        }
    }
}

}  // namespace

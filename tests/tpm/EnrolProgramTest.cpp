// SPDX-License-Identifier: MIT
// fwreport-cli --enrol as a user runs it, against a software TPM with an
// EK certificate from swtpm's local CA, each answer checked by another
// tool: the EK public key and area against tpm2_createek's, the AK's name
// against tpm2_createprimary's for the documented template, the EK
// certificate by openssl verify against the local CA, whose key is the EK's.
#include "Swtpm.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which then
// fails the comparison it feeds.
std::string ReadFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

// Lowercase hex, high nibble first: the byte 0x1C gives "1c", two digits per byte. The report's
// public_area and name fields are compared in this form.
std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Text;
    for (unsigned char Byte : Bytes) {
        Text.push_back(Digits[Byte >> 4]);
        Text.push_back(Digits[Byte & 15]);
    }
    return Text;
}

// One software TPM, with one state and one local CA, serves the whole suite. Each test restarts
// swtpm on it, so TPM2_Startup(CLEAR) undoes what the previous test changed, such as a disabled
// endorsement hierarchy.
class EnrolProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Tpm stays null when a tool is missing, and SetUp then skips every test instead of
        // failing it.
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
    }
    void TearDown() override
    {
        if (Tpm)
            Tpm->Stop();
    }
    // Runs the program against this TPM with its standard error merged into the returned text, so
    // refusals can be compared whole. The device is single-quoted for the shell.
    std::string Enrol(const std::string& Arguments, int& Status)
    {
        return RunCommand(std::string(FWREPORT_CLI_PATH) + " --enrol --tpm-device '" + Tpm->Device() + "' " +
                              Arguments + " 2>&1",
                          Status);
    }
    // The export and the tools run in one shell, so TPM2TOOLS_TCTI points the tools at this swtpm
    // only for that command line.
    std::string Tools(const std::string& Arguments, int& Status)
    {
        return RunCommand("export TPM2TOOLS_TCTI='" + Tpm->Tcti() + "'; " + Arguments, Status);
    }
    static TSwtpm* Tpm;
};

TSwtpm* EnrolProgram::Tpm = nullptr;

TEST_F(EnrolProgram, EveryPartIsWhatAnotherToolSays)
{
    int Status = 0;
    const std::string Output = Enrol("--json", Status);
    ASSERT_EQ(Status, 0) << Output;
    const nlohmann::json Report = nlohmann::json::parse(Output);
    // The same AK on every run.
    EXPECT_EQ(nlohmann::json::parse(Enrol("--json", Status))["attestation_key"], Report["attestation_key"]);

    const std::string Folder = Tpm->Folder();
    // The certificate and the EK key are saved as files for openssl and for the PEM comparisons
    // below.
    std::ofstream(Folder + "/ek-cert.pem") << Report["ek_certificates"][0]["pem"].get<std::string>();
    std::ofstream(Folder + "/ek-key.pem") << Report["endorsement_keys"][0]["public_key_pem"].get<std::string>();
    EXPECT_EQ(Report["ek_certificates"][0]["nv_index"], "0x01C00002");
    EXPECT_TRUE(Report["ek_certificates"][1]["pem"].is_null());  // swtpm's ECC EK is P-384's, at 0x01C00016
    ASSERT_EQ(Report["endorsement_keys"].size(), 2u);
    EXPECT_EQ(Report["endorsement_keys"][1]["algorithm"], "ecc-nist-p256");

    // verify builds the chain from the issuer and root in CaFile. The public key of the verified
    // certificate must then match, byte for byte, the EK key the program reported.
    std::string Log = RunCommand("openssl verify -CAfile " + Tpm->CaFile() + " " + Folder + "/ek-cert.pem 2>&1", Status);
    EXPECT_EQ(Status, 0) << Log;
    EXPECT_EQ(RunCommand("openssl x509 -in " + Folder + "/ek-cert.pem -noout -pubkey", Status),
              ReadFile(Folder + "/ek-key.pem"));

    // The comma runs the lookup first, then tests its status. Without tpm2-tools, the openssl
    // checks above still count.
    if (RunCommand("command -v tpm2_createek", Status), Status != 0)
        GTEST_SKIP() << "tpm2-tools is not installed";
    // swtpm has no resource manager: what a run leaves loaded stays.
    EXPECT_EQ(Tools("tpm2_getcap handles-transient", Status), "");
    EXPECT_EQ(Status, 0);
    // Three readings joined by &&: the RSA EK as a public area and as PEM, then the ECC EK as a
    // public area. Status is that of the first command that fails.
    Log = Tools("tpm2_createek -c - -G rsa -u " + Folder + "/ek.pub -f tss 2>&1 && tpm2_createek -c - -G rsa -u " +
                    Folder + "/ek.pem -f pem 2>&1 && tpm2_createek -c - -G ecc -u " + Folder + "/ecc-ek.pub -f tss 2>&1",
                Status);
    ASSERT_EQ(Status, 0) << Log;
    EXPECT_EQ(Hex(ReadFile(Folder + "/ek.pub")), Report["endorsement_keys"][0]["public_area"]);
    EXPECT_EQ(ReadFile(Folder + "/ek.pem"), ReadFile(Folder + "/ek-key.pem"));
    EXPECT_EQ(Hex(ReadFile(Folder + "/ecc-ek.pub")), Report["endorsement_keys"][1]["public_area"]);

    // Makes the AK by hand from the documented template. Writing 2>&1 before >/dev/null sends
    // errors to Log and discards normal output, and tpm2_flushcontext -t unloads the transient
    // objects this left.
    Log = Tools("tpm2_createprimary -C e -G ecc256:ecdsa-sha256:null -g sha256 -a "
                "'fixedtpm|fixedparent|sensitivedataorigin|userwithauth|restricted|sign' -c " +
                    Folder + "/ak.ctx 2>&1 >/dev/null && tpm2_readpublic -c " + Folder + "/ak.ctx -n " + Folder +
                    "/ak.name -o " + Folder + "/ak.pem -f pem 2>&1 >/dev/null; tpm2_flushcontext -t",
                Status);
    EXPECT_EQ(Hex(ReadFile(Folder + "/ak.name")), Report["attestation_key"]["name"]) << Log;
    EXPECT_EQ(ReadFile(Folder + "/ak.pem"), Report["attestation_key"]["public_key_pem"]) << Log;
}

TEST_F(EnrolProgram, TheTextHasThePemBlocksAndTheSameKeys)
{
    int Status = 0;
    const nlohmann::json Report = nlohmann::json::parse(Enrol("--json", Status));
    const std::string Text = Enrol("", Status);
    ASSERT_EQ(Status, 0) << Text;
    EXPECT_NE(Text.find(Report["ek_certificates"][0]["pem"].get<std::string>()), std::string::npos);
    EXPECT_NE(Text.find("EK certificate, ECC NIST P-256 (NV index 0x01C0000A): none\n"), std::string::npos);
    EXPECT_NE(Text.find("AK name: " + Report["attestation_key"]["name"].get<std::string>() + "\n"), std::string::npos);
    EXPECT_NE(Text.find(Report["attestation_key"]["public_key_pem"].get<std::string>()), std::string::npos);
}

TEST_F(EnrolProgram, ADisabledEndorsementHierarchyIsSaid)
{
    int Status = 0;
    if (RunCommand("command -v tpm2_hierarchycontrol", Status), Status != 0)
        GTEST_SKIP() << "tpm2-tools is not installed";
    // Disables the endorsement hierarchy on the running TPM. The next test's Start enables it
    // again.
    const std::string Log = Tools("tpm2_hierarchycontrol -C e ehEnable clear 2>&1", Status);
    ASSERT_EQ(Status, 0) << Log;
    const std::string Output = Enrol("", Status);
    EXPECT_EQ(Status, 1);
    // rfind at 0 only tests that Output begins with this text. What follows the response code's
    // name is checked only for the words below.
    EXPECT_EQ(Output.rfind("fwreport-cli: The TPM's endorsement hierarchy cannot be used, so neither its EK nor an "
                           "attestation key can be made (TPM_RC_HIERARCHY",
                           0),
              0u)
        << Output;
    EXPECT_NE(Output.find("It is disabled"), std::string::npos) << Output;
}

TEST_F(EnrolProgram, ATpm12IsOneLine)
{
    // StartTpm12 stops the TPM 2.0 that SetUp started and serves a TPM 1.2 on the same Unix
    // socket, so the same Device() reaches it.
    Tpm->StartTpm12();
    int Status = 0;
    const std::string Output = Enrol("--json", Status);
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(Output, "fwreport-cli: This TPM is a TPM 1.2: a quote or an enrolment needs a TPM 2.0 and is not "
                      "offered.\n");
}

TEST_F(EnrolProgram, NoSuchTpmIsOneLine)
{
    int Status = 0;
    // A socket path that nothing listens on. The swtpm that SetUp started is left unused.
    const std::string Output = RunCommand(std::string(FWREPORT_CLI_PATH) + " --enrol --tpm-device unix:" +
                                              Tpm->Folder() + "/none.sock 2>&1",
                                          Status);
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(Output, "fwreport-cli: Cannot talk to the TPM at unix:" + Tpm->Folder() +
                          "/none.sock: No such file or directory (is the software TPM running, with --server "
                          "type=unixio,path=" + Tpm->Folder() + "/none.sock?)\n");
}

}  // namespace

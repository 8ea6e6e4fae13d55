// SPDX-License-Identifier: MIT
// The Linux readers of the measured boot against folders standing in for
// securityfs and sysfs.
#include "DropRoot.h"
#include "LinuxMeasuredBoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Like the temporary folder elsewhere, but Write returns the written file's path so it can be
// passed straight on.
class TFolder {
public:
    TFolder()
    {
        char Template[] = "/tmp/fwreport-measured.XXXXXX";
        Root = mkdtemp(Template);
    }
    ~TFolder() { std::filesystem::remove_all(Root); }
    std::string Write(const std::string& Name, const std::string& Bytes) const
    {
        const std::filesystem::path Path = Root / Name;
        std::filesystem::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary) << Bytes;
        return Path.string();
    }
    std::string Path(const std::string& Name = {}) const { return (Root / Name).string(); }

private:
    std::filesystem::path Root;
};

TEST(MeasuredBootReader, EachFailureSaysWhyAndWhatHelps)
{
    const TFolder Unmounted;
    const TFolder Mounted;
    // Mounted holds an lsm file and tpm0 entries while Unmounted holds nothing. Only for Unmounted
    // is securityfs reported as not mounted, with a mount command as the remedy.
    Mounted.Write("lsm", "capability\n");
    Mounted.Write("tpm0/empty", "");
    std::filesystem::create_directories(Mounted.Path("tpm0/folder"));
    const std::string Huge = Mounted.Path("tpm0/huge");
    // resize_file sets the size to one byte past MaxEventLogSize without writing data. The message
    // gives that limit as 67108864 bytes.
    std::filesystem::resize_file(Mounted.Write("tpm0/huge", ""), MaxEventLogSize + 1);
    const struct {
        const char* Name;
        std::string Log;
        std::string Root;
        TMeasuredReadProblem Problem;
        std::string Message;
    } Cases[] = {
        {"securityfs not mounted", Unmounted.Path("tpm0/binary_bios_measurements"), Unmounted.Path(),
         TMeasuredReadProblem::NoTpm, "securityfs is not mounted at " + Unmounted.Path() + " (mount -t securityfs"},
        {"no TPM", Mounted.Path("tpm0/binary_bios_measurements"), Mounted.Path(), TMeasuredReadProblem::NoTpm,
         "no such file: this machine has no TPM, or its firmware left no event log"},
        {"an empty log", Mounted.Path("tpm0/empty"), Mounted.Path(), TMeasuredReadProblem::NoTpm,
         "it is empty: the firmware recorded no measurements"},
        {"a folder", Mounted.Path("tpm0/folder"), Mounted.Path(), TMeasuredReadProblem::Failed, "Is a directory"},
        {"more than any log", Huge, Mounted.Path(), TMeasuredReadProblem::Failed,
         "it holds more than 67108864 bytes, more than any firmware's log"},
    };
    for (const auto& Case : Cases) {
        try {
            ReadEventLogFile(Case.Log, Case.Root);
            ADD_FAILURE() << Case.Name << ": read";
        } catch (const EMeasuredReadError& Error) {
            EXPECT_EQ(Error.Problem, Case.Problem) << Case.Name;
            const std::string Message = Error.what();
            // Every message starts with "Cannot read the TPM event log", the log's path and a
            // colon; the reason follows.
            EXPECT_EQ(Message.rfind("Cannot read the TPM event log " + Case.Log + ": ", 0), 0u) << Message;
            EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
        }
    }
    const TFolder Logs;
    // 70000 bytes, more than 64 KiB, come back whole and unchanged under the size limit.
    EXPECT_EQ(ReadEventLogFile(Logs.Write("log", std::string(70000, 'x')), Logs.Path()), std::string(70000, 'x'));
}

// As securityfs has it: the log readable by root only.
TEST(MeasuredBootReader, AnOrdinaryUserIsToldToBeRoot)
{
    const TFolder Root;
    const std::string Log = Root.Write("tpm0/binary_bios_measurements", "log");
    // perms::all on both folders lets the ordinary user reach the log, so only the file's
    // owner_read mode stands in the way.
    std::filesystem::permissions(Root.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(Root.Path("tpm0"), std::filesystem::perms::all);
    std::filesystem::permissions(Log, std::filesystem::perms::owner_read);
    // The child reports back only text, so the kind of problem is folded into the string as a
    // prefix before the message.
    const std::optional<std::string> Said = ReportAsOrdinaryUser([&]() -> std::string {
        try {
            ReadEventLogFile(Log, Root.Path());
            return "read";
        } catch (const EMeasuredReadError& Error) {
            return std::string(Error.Problem == TMeasuredReadProblem::NotPermitted ? "not permitted: " : "other: ") +
                   Error.what();
        }
    });
    ASSERT_TRUE(Said);
    // When the tests do not run as root, the child keeps this user's rights and owns the file, so
    // the refusal cannot be shown.
    if (*Said == "read" && getuid() != 0)
        GTEST_SKIP() << "this user owns the file";
    EXPECT_EQ(*Said, "not permitted: Cannot read the TPM event log " + Log +
                         ": Permission denied. Reading it needs root: run the program as root, for example with sudo.");
}

TEST(MeasuredBootReader, PcrValuesOfBothTpmVersions)
{
    const TFolder Tpm2;
    Tpm2.Write("tpm_version_major", "2\n");
    // 62 zeros and "AB" make 64 hex digits, which decode to 32 bytes: 31 zero bytes, then 0xAB.
    // Upper-case digits are accepted and the newline is dropped.
    Tpm2.Write("pcr-sha256/0", std::string(62, '0') + "AB\n");
    Tpm2.Write("pcr-sha1/7", std::string(40, 'f') + "\n");
    // A value that is not hex is left out, so only two values remain.
    Tpm2.Write("pcr-sha1/8", "not hex\n");
    const TTpmPcrValues Values = ReadPcrValuesFrom(Tpm2.Path());
    EXPECT_EQ(Values.TpmVersionMajor, 2);
    ASSERT_EQ(Values.Values.size(), 2u);
    EXPECT_EQ(*Values.Find(TpmAlgorithm::Sha256, 0), std::string(31, '\0') + "\xAB");
    EXPECT_EQ(*Values.Find(TpmAlgorithm::Sha1, 7), std::string(20, '\xFF'));

    const TFolder Tpm1;
    Tpm1.Write("tpm_version_major", "1\n");
    // The TPM 1.2 form lists one PCR per line, "PCR-nn:" followed by 20 bytes in spaced hex. The
    // PCR-18 line is too short and is skipped.
    Tpm1.Write("device/pcrs", "PCR-00: 3A 3F 78 0F 11 A4 B4 99 69 FC AA 80 CD 6E 39 57 C3 3B 22 75 \n"
                              "PCR-17: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF \n"
                              "PCR-18: short\n");
    const TTpmPcrValues Old = ReadPcrValuesFrom(Tpm1.Path());
    EXPECT_EQ(Old.TpmVersionMajor, 1);
    ASSERT_EQ(Old.Values.size(), 2u);
    EXPECT_EQ(Old.Find(TpmAlgorithm::Sha1, 0)->substr(0, 2), "\x3A\x3F");
    EXPECT_NE(Old.Find(TpmAlgorithm::Sha1, 17), nullptr);

    const TFolder None;
    // A folder that does not exist yields no values instead of an error.
    EXPECT_TRUE(ReadPcrValuesFrom(None.Path("tpm0")).Values.empty());
}

}  // namespace

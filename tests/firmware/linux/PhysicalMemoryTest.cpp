// SPDX-License-Identifier: MIT
// The Linux firmware reader, driven through its device-path parameter with
// files standing in for /dev/mem.
#include "DropRoot.h"
#include "firmware/Firmware.h"
#include "PhysicalMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The fake device covers every address up to 0xFFFFF, the top of the firmware segment.
constexpr std::uint64_t MemorySize = 0x100000;  // the first MiB of physical memory

// Every byte differs from its neighbours and from the bytes a page away, so
// a read at a wrong offset cannot pass.
char PatternByte(std::uint64_t Offset)
{
    // Offset * 7 changes the low byte between neighbours, and the shifted terms change it every
    // 256 bytes and every 64 KiB. For example, offset 0 gives 0x00, 1 gives 0x07, 0x100 gives 0x0D
    // and 0x1000 gives 0xD0.
    return static_cast<char>((Offset * 7 + (Offset >> 8) * 13 + (Offset >> 16)) & 0xFF);
}

class PhysicalMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the template in place, which needs the writable buffer that data()
        // gives since C++17.
        std::string Template = (fs::temp_directory_path() / "fwreport-memory-XXXXXX").string();
        // A failed ASSERT in SetUp stops the test before it runs without a directory.
        ASSERT_NE(::mkdtemp(Template.data()), nullptr) << std::strerror(errno);
        Directory = Template;
    }
    void TearDown() override { fs::remove_all(Directory); }

    std::string WriteFile(const std::string& Name, std::uint64_t Size)
    {
        const fs::path Path = Directory / Name;
        std::string Bytes(Size, '\0');
        for (std::uint64_t I = 0; I < Size; ++I)
            Bytes[I] = PatternByte(I);
        // The whole 1 MiB pattern is written byte for byte, zeros included, so file offsets stand
        // for physical addresses.
        std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Size));
        return Path.string();
    }

    fs::path Directory;
};

// Each test runs under both access modes: MapOrRead, which may fall back to read(), and plain
// Read.
const TPhysicalMemoryAccess BothAccesses[] = {TPhysicalMemoryAccess::MapOrRead, TPhysicalMemoryAccess::Read};

TEST_F(PhysicalMemoryTest, ReturnsTheBytesAtThePhysicalAddresses)
{
    const std::string Memory = WriteFile("mem", MemorySize);
    const struct {
        std::uint64_t Address, Count;
    } Cases[] = {
        {0xF0000, 0x10000},  // the whole firmware segment
        {0xFE000, 0x2000},   // its top 8 KiB
        {0xFFFFF, 1},        // the last byte
        {0xF0FFD, 7},        // unaligned, across a page boundary
        {0x00000, 3},        // offset 0
    };
    for (const TPhysicalMemoryAccess Access : BothAccesses)
        for (const auto& Case : Cases) {
            SCOPED_TRACE(::testing::Message() << "address " << std::hex << Case.Address << " count " << Case.Count
                                              << (Access == TPhysicalMemoryAccess::Read ? " read()" : " mmap"));
            const std::string Bytes = ReadPhysicalMemory(Memory, Case.Address, Case.Count, Access);
            // ASSERT stops at the first wrong byte, so a misplaced read reports once instead of
            // thousands of times.
            ASSERT_EQ(Bytes.size(), Case.Count);
            for (std::uint64_t I = 0; I < Case.Count; ++I)
                ASSERT_EQ(Bytes[I], PatternByte(Case.Address + I)) << "at byte " << I;
        }
}

// Checks that reading fails with the errno value Error (0: none) and a message naming the range, the
// device, the reason and a remedy.
void ExpectFailure(const std::string& Device, std::uint64_t Address, std::uint64_t Count,
                   TPhysicalMemoryAccess Access, int Errno, const std::string& Reason,
                   const std::string& Remedy)
{
    try {
        ReadPhysicalMemory(Device, Address, Count, Access);
        ADD_FAILURE() << "reading " << Device << " did not fail";
    } catch (const EPhysicalMemoryError& Error) {
        const std::string Message = Error.what();
        // A short read carries no system error, so its code is 0.
        EXPECT_EQ(Error.Code().value(), Errno) << Message;
        // Every call here reads 0xF0000 for 0x10000 bytes, so the range text is the same for all.
        for (const std::string& Part : {std::string("0xF0000-0xFFFFF"), Device, Reason, Remedy})
            EXPECT_NE(Message.find(Part), std::string::npos) << "'" << Part << "' missing in: " << Message;
    }
}

TEST_F(PhysicalMemoryTest, DevicesThatCannotBeReadFailWithTheReasonAndARemedy)
{
    const std::string Missing = (Directory / "no-such-device").string();
    // The file holds 0xF0000 + 100 bytes, so the range starts inside it but only 100 of its 65536
    // bytes exist.
    const std::string Short = WriteFile("short", 0xF0000 + 100);
    for (const TPhysicalMemoryAccess Access : BothAccesses) {
        SCOPED_TRACE(Access == TPhysicalMemoryAccess::Read ? "read()" : "mmap");
        ExpectFailure(Missing, 0xF0000, 0x10000, Access, ENOENT,
                      "No such file or directory", "CONFIG_DEVMEM");
        // A directory given as the device fails with EISDIR on both paths.
        ExpectFailure(Directory.string(), 0xF0000, 0x10000, Access, EISDIR,
                      "Is a directory", "not a memory device");
        ExpectFailure(Short, 0xF0000, 0x10000, Access, 0, "ends after 100 of the 65536 bytes",
                      "lies beyond its end");
    }
}

// /dev/null cannot be mapped and reads as empty: the fallback to read()
// runs and reports the short read.
TEST_F(PhysicalMemoryTest, AnUnmappableDeviceIsReadAndAShortReadIsAnError)
{
    if (!fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/null";
    ExpectFailure("/dev/null", 0xF0000, 0x10000, TPhysicalMemoryAccess::MapOrRead, 0,
                  "ends after 0 of the 65536 bytes", "lies beyond its end");
}

TEST_F(PhysicalMemoryTest, ADeviceWithoutReadPermissionAsksForRoot)
{
    const std::string Memory = WriteFile("mem", MemorySize);
    // Mode 0 refuses reading even to the file's owner, and 0755 on the directory lets the ordinary
    // user reach it.
    ASSERT_EQ(::chmod(Memory.c_str(), 0), 0);
    ASSERT_EQ(::chmod(Directory.c_str(), 0755), 0);
    // Root reads any file, so the reader runs as an unprivileged user in a
    // child process, which reports what it saw through a pipe.
    const std::optional<std::string> Child = ReportAsOrdinaryUser([&Memory]() -> std::string {
        try {
            ReadPhysicalMemory(Memory, 0xF0000, 0x10000);
        } catch (const EPhysicalMemoryError& Error) {
            return std::to_string(Error.Code().value()) + " " + Error.what();
        }
        return "no failure";
    });
    ASSERT_TRUE(Child) << "the child process died";
    const std::string& Report = *Child;
    // The child's report starts with the errno number and a space, so EACCES is checked apart from
    // the words.
    EXPECT_EQ(Report.rfind(std::to_string(EACCES) + " ", 0), 0u) << Report;
    for (const char* Part : {"0xF0000-0xFFFFF", "Permission denied", "needs root"})
        EXPECT_NE(Report.find(Part), std::string::npos) << "'" << Part << "' missing in: " << Report;
}

// Reasons no file here can produce, as the kernel gives them for /dev/mem.
TEST(PhysicalMemoryError, NamesTheRemedyForEachReasonOfTheKernel)
{
    const struct {
        int Error;
        const char* Reason;
        const char* Remedy;
    } Cases[] = {
        {EPERM, "Operation not permitted", "lockdown"},
        {EPERM, "Operation not permitted", "CAP_SYS_RAWIO"},
        {EACCES, "Permission denied", "root"},
        {ENOENT, "No such file or directory", "built without it"},
        {EFAULT, "Bad address", "does not give access to this range"},
        {EIO, "Input/output error", "Check that /dev/mem"},
    };
    for (const auto& Case : Cases) {
        // The error is built directly with each errno, since no test file can make the kernel
        // return these.
        const EPhysicalMemoryError Error("/dev/mem", 0xFE000, 0x2000, std::error_code(Case.Error, std::system_category()));
        const std::string Message = Error.what();
        for (const char* Part : {"0xFE000-0xFFFFF", "/dev/mem", Case.Reason, Case.Remedy})
            EXPECT_NE(Message.find(Part), std::string::npos) << "'" << Part << "' missing in: " << Message;
    }
}

// What the kernel says about lockdown and the TPM's event log changes the
// refusal's words: lockdown once, in place of remedies that cannot help;
// the measured boot named where its log is there to be read.
TEST(PhysicalMemoryError, IsToldForTheMachineItHappensOn)
{
    const std::string Measured = "fwreport-cli --measured";
    const struct {
        const char* Name;
        int Error;
        std::optional<std::string> Lockdown;
        bool Log;
        std::vector<std::string> Holds, Lacks;
    } Cases[] = {
        {"lockdown, no log", EPERM, "integrity", false,
         {"integrity lockdown mode, which refuses /dev/mem to every program"},
         {Measured, "CAP_SYS_RAWIO", "CONFIG_STRICT_DEVMEM", "Operation not permitted", "without lockdown"}},
        {"lockdown with a log", EPERM, "confidentiality", true, {"confidentiality lockdown mode", Measured}, {}},
        {"no device, a log", ENOENT, std::nullopt, true, {"built without it", Measured}, {"lockdown"}},
        {"not root, a log", EACCES, std::nullopt, true, {"needs root", Measured}, {"lockdown"}},
        {"no device, no log", ENOENT, std::nullopt, false, {"built without it"}, {Measured}},
        {"another fault, a log", EIO, std::nullopt, true, {"Input/output error"}, {Measured}},
    };
    for (const auto& Case : Cases) {
        // Plain holds the errno. ThrowForMachine rethrows it with words fitted to the lockdown
        // mode and log presence given, keeping the same code.
        const EPhysicalMemoryError Plain("/dev/mem", 0xF0000, 0x10000, std::error_code(Case.Error, std::system_category()));
        std::string Message;
        try {
            ThrowForMachine(Plain, "/dev/mem", 0xF0000, 0x10000, {Case.Lockdown, Case.Log});
        } catch (const EPhysicalMemoryError& Told) {
            Message = Told.what();
            EXPECT_EQ(Told.Code(), Plain.Code()) << Case.Name;
        }
        // If nothing was thrown, Message stays empty and this check fails.
        EXPECT_NE(Message.find("0xF0000-0xFFFFF from /dev/mem"), std::string::npos) << Case.Name << ": " << Message;
        for (const std::string& Part : Case.Holds)
            EXPECT_NE(Message.find(Part), std::string::npos) << Case.Name << ": '" << Part << "' missing in: " << Message;
        for (const std::string& Part : Case.Lacks)
            EXPECT_EQ(Message.find(Part), std::string::npos) << Case.Name << ": '" << Part << "' in: " << Message;
        // Searching again after the first hit shows "lockdown" appears at most once.
        const auto At = Message.find("lockdown");
        EXPECT_TRUE(At == std::string::npos || Message.find("lockdown", At + 1) == std::string::npos)
            << Case.Name << ": lockdown said twice: " << Message;
    }
}

TEST(MachineReadFacts, AreReadFromTheKernelsFiles)
{
    // The folder is named by process id; it is removed at the end of the test.
    const fs::path Folder = fs::temp_directory_path() / ("fwreport-facts-" + std::to_string(::getpid()));
    // A folder at the log's path counts as no log present.
    fs::create_directories(Folder / "tpm0-as-folder");
    const auto Write = [&](const std::string& Name, const std::string& Text) {
        std::ofstream(Folder / Name) << Text;
        return (Folder / Name).string();
    };
    const std::string Log = Write("binary_bios_measurements", "log");
    const struct {
        const char* Lockdown;  // nullptr: no such file
        std::string LogPath;
        std::optional<std::string> Mode;
        bool LogPresent;
    } Cases[] = {
        {"[none] integrity confidentiality\n", Log, std::nullopt, true},
        {"none [integrity] confidentiality\n", (Folder / "missing").string(), "integrity", false},
        {"none integrity [confidentiality]\n", (Folder / "tpm0-as-folder").string(), "confidentiality", false},
        {nullptr, Log, std::nullopt, true},
        {"", Log, std::nullopt, true},
    };
    for (const auto& Case : Cases) {
        const std::string LockdownPath =
            Case.Lockdown ? Write("lockdown", Case.Lockdown) : (Folder / "no-lockdown").string();
        const TMachineReadFacts Facts = ReadMachineReadFacts(LockdownPath, Case.LogPath);
        EXPECT_EQ(Facts.LockdownMode, Case.Mode) << (Case.Lockdown ? Case.Lockdown : "no file");
        EXPECT_EQ(Facts.EventLogPresent, Case.LogPresent) << Case.LogPath;
    }
    fs::remove_all(Folder);
}

TEST(ReadFirmware, RefusesRangesOutsideTheFirmwareSegment)
{
    const struct {
        std::uint32_t Address, Count;
    } Cases[] = {{0xEFFFF, 2}, {0xF0000, 0x10001}, {0xFFFFF, 2}, {0x00000, 16}, {0xFFFFFFFF, 2}};
    for (const auto& Case : Cases)
        EXPECT_THROW(ReadFirmware(Case.Address, Case.Count), std::out_of_range)
            << std::hex << Case.Address << " + " << Case.Count;
}

// Whatever this machine offers, the segment's top comes back whole or the
// error names /dev/mem and the range; never a partial result.
TEST(ReadFirmware, ReadsDevMemOrSaysWhyNot)
{
    // On Linux the firmware source is named /dev/mem, and that name appears in every refusal.
    EXPECT_EQ(FirmwareSourceName(), "/dev/mem");
    try {
        // Where the machine allows the read, exactly 0x2000 bytes come back; otherwise the catch
        // checks the error's words.
        EXPECT_EQ(ReadFirmware(0xFE000, 0x2000).size(), 0x2000u);
    } catch (const EPhysicalMemoryError& Error) {
        const std::string Message = Error.what();
        EXPECT_NE(Message.find("/dev/mem"), std::string::npos) << Message;
        EXPECT_NE(Message.find("0xFE000-0xFFFFF"), std::string::npos) << Message;
        if (!fs::exists("/dev/mem")) {
            // Without a /dev/mem device, the error code must be ENOENT.
            EXPECT_EQ(Error.Code().value(), ENOENT) << Message;
        }
    }
}

}  // namespace

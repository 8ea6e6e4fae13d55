// fwreport-read-firmware, the program pkexec runs as root, on the input it
// must refuse. Its good path reads the fixed /dev/mem and is tested in the
// guest (tests/system).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef FWREPORT_HELPER_PROGRAM
#error "FWREPORT_HELPER_PROGRAM must name the built fwreport-read-firmware"
#endif

namespace fs = std::filesystem;

namespace {

struct THelperRun {
    int ExitStatus = -1;
    std::string Output, Errors, Trace;
};

std::string ReadWholeFile(const fs::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

bool CanTrace()
{
    static const bool Usable = [] {
        return fs::exists("/usr/bin/strace") && std::system("/usr/bin/strace -o /dev/null /bin/true 2>/dev/null") == 0;
    }();
    return Usable;
}

// Runs the helper with Arguments and an empty environment, under strace
// where it can, so that the files it opens are known.
THelperRun RunHelper(const std::vector<std::string>& Arguments)
{
    std::string Directory = (fs::temp_directory_path() / "fwreport-helper-XXXXXX").string();
    if (!::mkdtemp(Directory.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    const fs::path Output = fs::path(Directory) / "stdout", Errors = fs::path(Directory) / "stderr",
                   Trace = fs::path(Directory) / "trace";

    std::vector<std::string> Command;
    if (CanTrace())
        Command = {"/usr/bin/strace", "-qq", "-e", "trace=open,openat,openat2", "-o", Trace.string(), "--"};
    Command.push_back(FWREPORT_HELPER_PROGRAM);
    Command.insert(Command.end(), Arguments.begin(), Arguments.end());
    std::vector<char*> Argv;
    for (std::string& Argument : Command)
        Argv.push_back(Argument.data());
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // An empty environment, but for a sanitizer build's one need: its leak
    // check cannot run under strace's ptrace and would fail the run.
    char NoLeakCheck[] = "ASAN_OPTIONS=detect_leaks=0";
    char* Environment[] = {CanTrace() ? NoLeakCheck : nullptr, nullptr};
    pid_t Child = -1;
    const int Error = ::posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), Environment);
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(Error));
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    THelperRun Run;
    Run.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 1000 + WTERMSIG(Status);
    Run.Output = ReadWholeFile(Output);
    Run.Errors = ReadWholeFile(Errors);
    Run.Trace = ReadWholeFile(Trace);
    fs::remove_all(Directory);
    return Run;
}

TEST(ReadFirmwareHelper, RefusesEveryOtherInputWithStatus2BeforeItOpensAnything)
{
    const std::vector<std::vector<std::string>> Cases = {
        {},                                  // no arguments
        {"0xF0000"},                         // no count
        {"0xF0000", "16", "16"},             // one too many
        {"", "16"},                          // empty
        {"0xF0000", ""},
        {"0x", "16"},                        // a prefix without digits
        {"F0000", "16"},                     // hexadecimal without its prefix
        {"0xF0000", "sixteen"},              // no number
        {"0xF0000", "16 "},                  // blanks
        {" 0xF0000", "16"},
        {"+983040", "16"},                   // signs
        {"0xF0000", "-16"},
        {"0xF0000", "1e4"},
        {"0xF0000", "0x"},
        {"0x1F0000", "16"},                  // outside the segment
        {"0xEFFFF", "2"},
        {"0", "16"},
        {"0xFFFFF", "2"},                    // past its end
        {"0xF0000", "0x10001"},
        {"0xFFFFFFFF", "2"},                 // the sum past 32 bits
        {"0xF0000", "0xFFFFFFFF"},
        {"0x100000000", "1"},                // more than 32 bits
        {"0xF0000", "4294967296"},
        {"0xF0000", "99999999999999999999999999"},
        {"0xF0000", "0"},                    // nothing to read
    };
    for (const auto& Arguments : Cases) {
        std::string Shown;
        for (const std::string& Argument : Arguments)
            Shown += "'" + Argument + "' ";
        SCOPED_TRACE(Shown);
        const THelperRun Run = RunHelper(Arguments);
        EXPECT_EQ(Run.ExitStatus, 2) << Run.Errors;
        EXPECT_EQ(Run.Output, "");
        ASSERT_FALSE(Run.Errors.empty());
        EXPECT_EQ(Run.Errors.find('\n'), Run.Errors.size() - 1) << "one line: " << Run.Errors;
        EXPECT_EQ(Run.Errors.rfind("fwreport-read-firmware: ", 0), 0u) << Run.Errors;
        EXPECT_EQ(Run.Trace.find("/dev/mem"), std::string::npos) << Run.Trace;
    }
}

// Where this machine has no readable /dev/mem the good forms get as far as
// the reader, whose own message comes back with status 1; where it has one,
// the bytes come back. Either way the numbers were taken.
TEST(ReadFirmwareHelper, TakesDecimalAndHexadecimalNumbersAndGivesTheReadersOwnMessage)
{
    const std::vector<std::vector<std::string>> Cases = {
        {"0xFE000", "0x2000"}, {"0XFE000", "0X2000"}, {"1040384", "8192"}, {"0xfffff", "1"}, {"0xF0000", "65536"},
    };
    for (const auto& Arguments : Cases) {
        SCOPED_TRACE(Arguments[0] + " " + Arguments[1]);
        const THelperRun Run = RunHelper(Arguments);
        if (Run.ExitStatus == 0) {
            EXPECT_EQ(Run.Output.size(), std::stoul(Arguments[1], nullptr, 0));
            continue;
        }
        EXPECT_EQ(Run.ExitStatus, 1) << Run.Errors;
        EXPECT_EQ(Run.Output, "");
        EXPECT_NE(Run.Errors.find("Cannot read physical memory"), std::string::npos) << Run.Errors;
        EXPECT_NE(Run.Errors.find("/dev/mem"), std::string::npos) << Run.Errors;
        EXPECT_EQ(Run.Errors.find('\n'), Run.Errors.size() - 1) << "one line: " << Run.Errors;
        if (CanTrace()) {
            EXPECT_NE(Run.Trace.find("\"/dev/mem\", O_RDONLY"), std::string::npos) << Run.Trace;
        }
    }
}

}  // namespace

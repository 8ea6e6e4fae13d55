// What the helper gives up, in a child process of the test: before the read,
// the descriptors and environment it inherited; after it, root, every
// capability, core dumps and every system call but the few it still needs.
// The child is seen from outside, through /proc, while it blocks in a write,
// as the helper blocks on a slow reader.
#include "Confinement.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string ReadProcFile(pid_t Process, const std::string& Name)
{
    std::ifstream File("/proc/" + std::to_string(Process) + "/" + Name);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

// The value after "Name:" in /proc/PID/status, blanks folded.
std::string StatusField(const std::string& Status, const std::string& Name)
{
    std::istringstream Lines(Status);
    for (std::string Line; std::getline(Lines, Line);)
        if (Line.rfind(Name + ":", 0) == 0) {
            std::istringstream Words(Line.substr(Name.size() + 1));
            std::string Value, Word;
            while (Words >> Word)
                Value += (Value.empty() ? "" : " ") + Word;
            return Value;
        }
    return "(no " + Name + ")";
}

int WaitFor(pid_t Child)
{
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return Status;
}

TEST(Confinement, ShedsTheDescriptorsAndTheEnvironmentItInherited)
{
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        const int Extra = ::open("/dev/null", O_RDONLY);  // not close-on-exec, as a careless parent leaves it
        const int High = ::dup2(Extra, 200);
        ::setenv("FWREPORT_INHERITED", "1", 1);
        if (Extra < 3 || High != 200 || !std::getenv("FWREPORT_INHERITED"))
            ::_exit(10);
        try {
            ShedInheritance();
        } catch (...) {
            ::_exit(11);
        }
        if (::fcntl(Extra, F_GETFD) != -1 || ::fcntl(High, F_GETFD) != -1)
            ::_exit(12);
        if (::fcntl(0, F_GETFD) == -1 && errno == EBADF)
            ::_exit(13);  // the standard descriptors stay
        if (environ && environ[0])
            ::_exit(14);
        ::_exit(0);
    }
    const int Status = WaitFor(Child);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "10: setup, 11: threw, 12: a descriptor stayed, 13: stdin closed, "
                                         "14: the environment stayed";
}

TEST(Confinement, AfterTheReadOnlyWritingIsLeft)
{
    if (StatusField(ReadProcFile(::getpid(), "status"), "Seccomp") == "(no Seccomp)")
        GTEST_SKIP() << "this kernel has no seccomp";
    const bool WasRoot = ::geteuid() == 0;
    int Ready[2], Bytes[2];
    ASSERT_EQ(::pipe(Ready), 0);
    ASSERT_EQ(::pipe(Bytes), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::close(Ready[0]);
        ::close(Bytes[0]);
        try {
            GiveUpPrivileges();
        } catch (...) {
            ::_exit(20);
        }
        // Allowed: writing, here more than the pipe holds, so the child
        // waits in write while the test looks at it.
        const std::string Block(1 << 20, 'x');
        if (::write(Ready[1], "R", 1) != 1)
            ::_exit(21);
        for (std::size_t Done = 0; Done < Block.size();) {
            const ssize_t Written = ::write(Bytes[1], Block.data() + Done, Block.size() - Done);
            if (Written <= 0)
                ::_exit(22);
            Done += static_cast<std::size_t>(Written);
        }
        // Not allowed: anything else, such as asking for its own pid.
        ::syscall(SYS_getpid);
        ::_exit(23);
    }
    ::close(Ready[1]);
    ::close(Bytes[1]);
    char Byte = 0;
    const ssize_t Got = ::read(Ready[0], &Byte, 1);
    const std::string Status = ReadProcFile(Child, "status");
    const std::string Limits = ReadProcFile(Child, "limits");
    // Let the child finish its write and meet the filter.
    char Buffer[65536];
    std::size_t Drained = 0;
    for (ssize_t Read; (Read = ::read(Bytes[0], Buffer, sizeof Buffer)) > 0;)
        Drained += static_cast<std::size_t>(Read);
    ::close(Ready[0]);
    ::close(Bytes[0]);
    const int Ended = WaitFor(Child);

    ASSERT_EQ(Got, 1) << "the child ended early with " << Ended;
    EXPECT_EQ(StatusField(Status, "NoNewPrivs"), "1");
    EXPECT_EQ(StatusField(Status, "Seccomp"), "2") << "a filter";
    for (const char* Set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"})
        EXPECT_EQ(StatusField(Status, Set), "0000000000000000") << Set;
    if (WasRoot) {
        EXPECT_EQ(StatusField(Status, "Uid"), "65534 65534 65534 65534");
        EXPECT_EQ(StatusField(Status, "Gid"), "65534 65534 65534 65534");
        EXPECT_EQ(StatusField(Status, "Groups"), "");
    } else {
        EXPECT_EQ(StatusField(Status, "Uid"), StatusField(ReadProcFile(::getpid(), "status"), "Uid"));
    }
    EXPECT_NE(Limits.find("Max core file size        0                    0"), std::string::npos) << Limits;
    EXPECT_EQ(Drained, std::size_t{1} << 20);
    ASSERT_TRUE(WIFSIGNALED(Ended)) << "exit status " << WEXITSTATUS(Ended)
                                    << " (20: threw, 21/22: a write failed, 23: getpid was allowed)";
    EXPECT_EQ(WTERMSIG(Ended), SIGSYS);
}

}  // namespace

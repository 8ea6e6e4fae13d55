#include "Confinement.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <system_error>

#include <dirent.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// The architecture the filter admits: a system call made under another
// calling convention (i386 or x32 on an x86-64 kernel) has other numbers.
#if defined(__x86_64__) && !defined(__ILP32__)
#define FWREPORT_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define FWREPORT_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "the helper's seccomp filter does not know this architecture"
#endif

namespace {

// nobody and nogroup on Debian. Not the user who asked: that would take
// the user's identity from pkexec's environment, which the helper does not
// read, and would let the user's own processes signal the helper.
constexpr uid_t NobodyId = 65534;
constexpr gid_t NogroupId = 65534;

[[noreturn]] void Fail(const std::string& What, int Error = errno)
{
    throw std::system_error(Error, std::system_category(), What);
}

void CloseDescriptorsAbove2()
{
    if (::close_range(3, ~0U, 0) == 0)
        return;
    if (errno != ENOSYS && errno != EINVAL)
        Fail("close_range");
    // Kernels before 5.9: the open descriptors, as /proc lists them.
    DIR* Listing = ::opendir("/proc/self/fd");
    if (!Listing)
        Fail("opendir /proc/self/fd");
    const int Own = ::dirfd(Listing);
    while (const dirent* Entry = ::readdir(Listing)) {
        char* End = nullptr;
        const long Descriptor = std::strtol(Entry->d_name, &End, 10);
        if (*End == '\0' && End != Entry->d_name && Descriptor > 2 && Descriptor != Own)
            ::close(static_cast<int>(Descriptor));
    }
    ::closedir(Listing);
}

void DropBoundingAndAmbientCapabilities()
{
    // While still root: the bounding set needs CAP_SETPCAP to shrink.
    for (int Capability = 0; Capability <= CAP_LAST_CAP + 32; ++Capability)
        if (::prctl(PR_CAPBSET_DROP, Capability, 0, 0, 0) != 0) {
            if (errno == EINVAL)
                break;  // past the kernel's last capability
            if (errno != EPERM || ::geteuid() == 0)
                Fail("prctl(PR_CAPBSET_DROP)");
            break;  // not root: nothing to drop from
        }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        Fail("prctl(PR_CAP_AMBIENT_CLEAR_ALL)");
}

void BecomeNobody()
{
    uid_t Real, Effective, Saved;
    if (::getresuid(&Real, &Effective, &Saved) != 0)
        Fail("getresuid");
    if (Real == 0 || Effective == 0 || Saved == 0) {
        // The groups first: once the user is nobody, setgroups is refused.
        if (::setgroups(0, nullptr) != 0)
            Fail("setgroups");
        if (::setresgid(NogroupId, NogroupId, NogroupId) != 0)
            Fail("setresgid");
        if (::setresuid(NobodyId, NobodyId, NobodyId) != 0)
            Fail("setresuid");
    }
    // Leaving root clears the capabilities; a helper started without root
    // may still have been given some. None stay, whoever started it.
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct None[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &Header, None) != 0)
        Fail("capset");
    // Checked, not assumed: root must be out of reach for good.
    if (::getresuid(&Real, &Effective, &Saved) != 0)
        Fail("getresuid");
    if (Real == 0 || Effective == 0 || Saved == 0 || ::setresuid(0, 0, 0) == 0)
        Fail("giving up root", EPERM);
}

// Kills the process unless the call is one of those allowed.
void InstallSystemCallFilter()
{
    constexpr unsigned Arch = offsetof(seccomp_data, arch);
    constexpr unsigned Number = offsetof(seccomp_data, nr);
    // The low 32 bits of mmap's third argument, its protection.
    constexpr unsigned Protection = offsetof(seccomp_data, args) + 2 * sizeof(__u64);
    sock_filter Program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Arch),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FWREPORT_AUDIT_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Number),
#if defined(__x86_64__)
        // x32's calls carry this bit, under the same architecture.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
        // The bytes and the error line.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 8, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 7, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 6, 0),
        // The runtime's allocator, for the message of an error.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_brk, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_munmap, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mremap, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_mmap, 2, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // mmap only for memory that cannot become code.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Protection),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog Filter{static_cast<unsigned short>(sizeof Program / sizeof Program[0]), Program};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &Filter) != 0)
        Fail("seccomp(SECCOMP_SET_MODE_FILTER)");
}

}  // namespace

void ShedInheritance()
{
    CloseDescriptorsAbove2();
    if (::clearenv() != 0)
        Fail("clearenv");
}

void GiveUpPrivileges()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("prctl(PR_SET_NO_NEW_PRIVS)");
    const rlimit NoCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &NoCore) != 0)
        Fail("setrlimit(RLIMIT_CORE)");
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        Fail("prctl(PR_SET_DUMPABLE)");
    DropBoundingAndAmbientCapabilities();
    BecomeNobody();
    InstallSystemCallFilter();
}

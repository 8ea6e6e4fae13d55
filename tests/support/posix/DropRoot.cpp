// SPDX-License-Identifier: MIT
#include "DropRoot.h"

#include <stdexcept>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t NobodyId = 65534;
constexpr gid_t NogroupId = 65534;

}  // namespace

bool DropRootInChild() noexcept
{
    // A process that is not root keeps its ids untouched and counts as dropped.
    if (::geteuid() != 0)
        return true;
    // The groups first: once the user is nobody, setgroups is refused, and
    // root's supplementary groups (disk, kmem) would stay.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NogroupId, NogroupId, NogroupId) == 0 &&
           ::setresuid(NobodyId, NobodyId, NobodyId) == 0 && ::geteuid() != 0;
}

std::optional<std::string> ReportAsOrdinaryUser(const std::function<std::string()>& Work)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        throw std::runtime_error("pipe");
    const pid_t Child = ::fork();
    if (Child < 0)
        throw std::runtime_error("fork");
    if (Child == 0) {
        ::close(Pipe[0]);
        // Work runs only once the drop has succeeded. Otherwise the fixed text goes back instead,
        // so the parent still reads an answer.
        const std::string Report = DropRootInChild() ? Work() : "cannot drop root";
        (void)!::write(Pipe[1], Report.data(), Report.size());
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Report;
    char Buffer[4096];
    // read returns 0 only when every write end is closed. The parent closed its own above, so this
    // loop ends once the child has written and exited.
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Report.append(Buffer, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // A child ended by a signal, or exiting with a status other than 0, gives no text even when
    // some was read.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return std::nullopt;
    return Report;
}

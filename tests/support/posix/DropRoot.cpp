#include "DropRoot.h"

#include <grp.h>
#include <unistd.h>

namespace {

constexpr uid_t NobodyId = 65534;
constexpr gid_t NogroupId = 65534;

}  // namespace

bool DropRootInChild() noexcept
{
    if (::geteuid() != 0)
        return true;
    // The groups first: once the user is nobody, setgroups is refused, and
    // root's supplementary groups (disk, kmem) would stay.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(NogroupId, NogroupId, NogroupId) == 0 &&
           ::setresuid(NobodyId, NobodyId, NobodyId) == 0 && ::geteuid() != 0;
}

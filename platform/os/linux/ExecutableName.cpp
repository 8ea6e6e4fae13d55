// SPDX-License-Identifier: MIT
#include "os/linux/ExecutableName.h"

#include <cerrno>
#include <system_error>

std::string ExecutableName(const std::filesystem::path& Link)
{
    std::error_code Error;
    const std::filesystem::path Executable = std::filesystem::read_symlink(Link, Error);
    // A failed read or an empty target falls back to program_invocation_short_name, the name the
    // program was started under.
    if (Error || Executable.empty())
        return program_invocation_short_name;
    std::string Name = Executable.filename().string();
    const std::string Deleted = " (deleted)";
    // Requiring a longer name keeps a name that is exactly " (deleted)" from being erased to
    // nothing.
    if (Name.size() > Deleted.size() && Name.ends_with(Deleted))
        Name.erase(Name.size() - Deleted.size());
    // stem drops only the last extension: "a.b.c" gives "a.b".
    return std::filesystem::path(Name).stem().string();
}

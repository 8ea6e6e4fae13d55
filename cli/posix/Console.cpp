// SPDX-License-Identifier: MIT
#include "Console.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace {

// Returns 0 once all of Text is written, else the errno of the failure.
int WriteAll(int Descriptor, std::string_view Text)
{
    while (!Text.empty()) {
        const ssize_t Count = ::write(Descriptor, Text.data(), Text.size());
        if (Count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        Text.remove_prefix(static_cast<std::size_t>(Count));
    }
    return 0;
}

}  // namespace

std::string_view PlatformNewline()
{
    return "\n";
}

void WriteStandardOutput(std::string_view Text)
{
    if (const int Error = WriteAll(STDOUT_FILENO, Text))
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(Error));
}

void WriteStandardError(std::string_view Text) noexcept
{
    WriteAll(STDERR_FILENO, Text);
}

std::string SystemTextToUtf8(std::string_view Text)
{
    return std::string(Text);
}

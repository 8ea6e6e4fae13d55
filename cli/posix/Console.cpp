#include "Console.h"

#include "WriteAll.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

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

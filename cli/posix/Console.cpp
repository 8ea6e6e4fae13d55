// SPDX-License-Identifier: MIT
#include "Console.h"

#include "WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

// Nothing is converted on POSIX: text already uses '\n', so it is returned as it came.
std::string WithPlatformLineEnds(std::string Text)
{
    return Text;
}

// WriteAll returns zero on success or an errno value, which becomes the message's reason.
void WriteStandardOutput(std::string_view Text)
{
    if (const int Error = WriteAll(STDOUT_FILENO, Text))
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(Error));
}

// WriteAll's result is dropped: with noexcept, a failed write to standard error goes unreported.
void WriteStandardError(std::string_view Text) noexcept
{
    WriteAll(STDERR_FILENO, Text);
}

// POSIX text is passed on unchanged as UTF-8.
std::string SystemTextToUtf8(std::string_view Text)
{
    return std::string(Text);
}

bool StandardErrorIsJournal()
{
    // "DEVICE:INODE" of the stream systemd connected; a program whose
    // standard error was redirected elsewhere since must not use prefixes.
    const char* Stream = std::getenv("JOURNAL_STREAM");
    struct stat Status {};
    if (Stream == nullptr || ::fstat(STDERR_FILENO, &Status) != 0)
        return false;
    unsigned long long Device = 0, Inode = 0;
    char End = '\0';
    // The trailing %c must match nothing: "8:1234" gives 2 and is accepted, while "8:1234x" gives
    // 3 and is refused.
    if (std::sscanf(Stream, "%llu:%llu%c", &Device, &Inode, &End) != 2)
        return false;
    return Device == static_cast<unsigned long long>(Status.st_dev) &&
           Inode == static_cast<unsigned long long>(Status.st_ino);
}

#include "WriteAll.h"

#include <cerrno>

#include <unistd.h>

int WriteAll(int Descriptor, std::string_view Bytes) noexcept
{
    while (!Bytes.empty()) {
        const ssize_t Written = ::write(Descriptor, Bytes.data(), Bytes.size());
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written < 0)
            return errno;
        // A write of a non-empty buffer that returns 0 would be retried
        // forever.
        if (Written == 0)
            return EIO;
        Bytes.remove_prefix(static_cast<std::size_t>(Written));
    }
    return 0;
}

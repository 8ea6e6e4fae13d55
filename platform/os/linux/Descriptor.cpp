// SPDX-License-Identifier: MIT
#include "Descriptor.h"

#include <cerrno>

#include <unistd.h>

void TDescriptor::Close() noexcept
{
    [[maybe_unused]] const int Ignored = CloseChecked();
}

int TDescriptor::CloseChecked() noexcept
{
    if (!Valid())
        return 0;
    // Linux releases the descriptor even when close fails (EINTR included),
    // so it is never closed twice.
    const int Result = ::close(Release());
    return Result == 0 ? 0 : errno;
}

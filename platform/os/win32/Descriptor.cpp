// SPDX-License-Identifier: MIT
#include "Descriptor.h"

#include <windows.h>

void TDescriptor::Close() noexcept
{
    // Closes and drops any failure; callers that need the error code use CloseChecked.
    [[maybe_unused]] const int Ignored = CloseChecked();
}

int TDescriptor::CloseChecked() noexcept
{
    // A descriptor without a valid handle has nothing to close, so this counts as success.
    if (!Valid())
        return 0;
    // Returns 0 on success, otherwise the Win32 error code from GetLastError, as an int.
    return CloseHandle(Release()) ? 0 : static_cast<int>(GetLastError());
}

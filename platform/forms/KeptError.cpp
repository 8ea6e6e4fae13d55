// SPDX-License-Identifier: MIT
#include "KeptError.h"

#include <exception>
#include <utility>

namespace {

std::exception_ptr KeptError;

}  // namespace

void KeepWindowError() noexcept
{
    // Keeps only the first: a later error, raised before this one is thrown, is dropped.
    if (!KeptError)
        KeptError = std::current_exception();
}

bool WindowErrorKept() noexcept
{
    return static_cast<bool>(KeptError);
}

void ThrowKeptWindowError()
{
    // The slot is emptied before throwing.
    if (KeptError)
        std::rethrow_exception(std::exchange(KeptError, nullptr));
}

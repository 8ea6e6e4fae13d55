// SPDX-License-Identifier: MIT
// The hand-off of an error raised inside a native toolkit's handler (a
// Win32 window procedure, a Qt event handler), for the realisations only.
//
// A C++ exception must not unwind through a toolkit's own frames. So a
// handler runs its body through KeepingError, which keeps the first
// exception and gives the toolkit a fallback result; the error is thrown
// again where control goes back from the realisation to the window layer
// above it, by FromWindowLayer, once the body it runs has returned. Every
// member of the native forms and controls and CreateNativeForm run through
// it: however many toolkit calls a body makes, and whichever of them runs a
// handler, none has to remember to look. An error that no such call takes
// (a handler run by the message loop itself) is shown by the loop, as an
// error in OnCreate is, and the loop goes on.
#pragma once

#include <type_traits>

void KeepWindowError() noexcept;  // in a catch block: keeps the current exception unless one is kept
bool WindowErrorKept() noexcept;  // whether an exception is kept
void ThrowKeptWindowError();      // throws the kept exception, if any, and forgets it

// Runs Body for the window layer; returns its result, or throws the error a
// handler kept meanwhile. That error came first, so it is the one thrown
// when Body fails as well.
template <class TBody>
auto FromWindowLayer(TBody&& Body)
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<TBody&>>) {
            Body();
            ThrowKeptWindowError();
        } else {
            auto Result = Body();
            ThrowKeptWindowError();
            return Result;
        }
    } catch (...) {
        ThrowKeptWindowError();
        throw;
    }
}

// The body of a handler: Handler's result, or Fallback's once Handler has
// thrown (the exception is kept for FromWindowLayer).
template <class THandler, class TFallback>
auto KeepingError(THandler&& Handler, TFallback&& Fallback) noexcept -> std::invoke_result_t<THandler&>
{
    try {
        return Handler();
    } catch (...) {
        KeepWindowError();
        return Fallback();
    }
}

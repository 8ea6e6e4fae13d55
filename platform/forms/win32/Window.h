// What the forms and controls of the Win32 realisation share: the hand-off
// of an error raised inside a window procedure, and a window handle with its
// bounds and text.
#pragma once

#include "NativeWidgets.h"

#include <windows.h>

#include <string>
#include <type_traits>
#include <utility>

// ---- The error hand-off ----
//
// A C++ exception must not unwind through Windows' own frames. So a window
// procedure runs its handler through KeepingError, which keeps the first
// exception and gives Windows a fallback result; the error is thrown again
// where control goes back from this realisation to the window layer above
// it, by FromWindowLayer, once the body it runs has returned. Every member
// of the native forms and controls, CreateNativeForm and each message the
// loop dispatches run through it: however many Windows calls a body makes,
// and whichever of them runs a window procedure, none has to remember to
// look. NativeShowError alone leaves a kept error to the loop, since it is
// where errors are shown.

void KeepWindowError() noexcept;  // in a catch block: keeps the current exception unless one is kept
void ThrowKeptWindowError();      // throws the kept exception, if any, and forgets it

// Runs Body for the window layer; returns its result, or throws the error a
// window procedure kept meanwhile. That error came first, so it is the one
// thrown when Body fails as well.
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

// The body of a window procedure: Handler's result, or Fallback's once
// Handler has thrown (the exception is kept for FromWindowLayer).
template <class THandler, class TFallback>
LRESULT KeepingError(THandler&& Handler, TFallback&& Fallback) noexcept
{
    try {
        return Handler();
    } catch (...) {
        KeepWindowError();
        return Fallback();
    }
}

// ---- Windows of this realisation ----

// The window functions end text at a zero byte; showing less than was given
// would be a silent wrong result, so such a text is refused.
void RequireNoZeroByte(const std::string& Text);

// A form's or a control's window: bounds and text are the same calls for both.
template <class TInterface>
class TWin32Window : public TInterface {
public:
    TWin32Window(const TWin32Window&) = delete;
    TWin32Window& operator=(const TWin32Window&) = delete;

    void SetBounds(const TRect& Bounds) final;
    void SetText(const std::string& Text) final;
    std::string GetText() const final;

    HWND Handle() const { return Window; }

protected:
    // Described names the window in error messages: "the window Form1".
    explicit TWin32Window(std::string Described, HWND Window = nullptr)
        : Described(std::move(Described)), Window(Window)
    {
    }

    const std::string Described;
    HWND Window;
};

extern template class TWin32Window<TNativeControl>;
extern template class TWin32Window<TNativeForm>;

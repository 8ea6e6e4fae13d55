// SPDX-License-Identifier: MIT
// What the forms and controls of the Win32 realisation share: the hand-off
// of an error raised inside a window procedure (KeptError.h: each window
// procedure runs its handler through KeepingError, and each message the
// loop dispatches runs through FromWindowLayer), and a window handle with
// its bounds and text.
#pragma once

#include "KeptError.h"
#include "NativeWidgets.h"

#include <windows.h>

#include <string>
#include <utility>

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

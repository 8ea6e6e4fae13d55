// SPDX-License-Identifier: MIT
#include "forms/win32/Window.h"

#include "Win32Error.h"

#include <stdexcept>

void RequireNoZeroByte(const std::string& Text)
{
    if (Text.find('\0') != std::string::npos)
        throw std::invalid_argument("A text holding a zero byte cannot be shown in a window.");
}

template <class TInterface>
void TWin32Window<TInterface>::SetBounds(const TRect& Bounds)
{
    FromWindowLayer([&] {
        if (!SetWindowPos(Window, nullptr, Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height,
                          SWP_NOZORDER | SWP_NOACTIVATE))
            ThrowLastError("Could not move " + Described);
    });
}

template <class TInterface>
void TWin32Window<TInterface>::SetText(const std::string& Text)
{
    FromWindowLayer([&] {
        RequireNoZeroByte(Text);
        if (!SetWindowTextA(Window, Text.c_str()))
            ThrowLastError("Could not set the text of " + Described);
    });
}

// The whole text, however long: a fixed buffer would cut it short without a
// word. Length 0 is an empty text unless the last error says otherwise.
template <class TInterface>
std::string TWin32Window<TInterface>::GetText() const
{
    return FromWindowLayer([&] {
        SetLastError(ERROR_SUCCESS);
        const int Length = GetWindowTextLengthA(Window);
        if (Length == 0) {
            if (GetLastError() != ERROR_SUCCESS)
                ThrowLastError("Could not get the text of " + Described);
            return std::string();
        }
        std::string Text(static_cast<std::size_t>(Length) + 1, '\0');
        SetLastError(ERROR_SUCCESS);
        const int Got = GetWindowTextA(Window, Text.data(), Length + 1);
        if (Got == 0 && GetLastError() != ERROR_SUCCESS)
            ThrowLastError("Could not get the text of " + Described);
        // The length asked first may be larger than the text; never smaller.
        Text.resize(static_cast<std::size_t>(Got));
        return Text;
    });
}

template class TWin32Window<TNativeControl>;
template class TWin32Window<TNativeForm>;

// SPDX-License-Identifier: MIT
// An open file descriptor (POSIX) or handle (Windows) that closes itself:
// the one owner of an open file, folder, pipe or device that every reader
// and writer of ours holds (linux/Descriptor.cpp, win32/Descriptor.cpp).
#pragma once

#include <cstdint>

#if defined(_WIN32)
using TNativeHandle = void*;  // HANDLE, without <windows.h> in this header
inline TNativeHandle InvalidNativeHandle() noexcept
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));  // INVALID_HANDLE_VALUE
}
#else
using TNativeHandle = int;
inline TNativeHandle InvalidNativeHandle() noexcept
{
    return -1;
}
#endif

class TDescriptor {
public:
    TDescriptor() noexcept = default;
    // Takes Native over; an invalid one (-1, INVALID_HANDLE_VALUE) is held
    // as none, so a failed open can be handed in as it came.
    explicit TDescriptor(TNativeHandle Native) noexcept : Value(Native) {}
    ~TDescriptor() { Close(); }
    TDescriptor(TDescriptor&& Other) noexcept : Value(Other.Release()) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept
    {
        if (this != &Other) {
            Close();
            Value = Other.Release();
        }
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    // The descriptor or handle, for the system's calls; invalid when none.
    TNativeHandle Native() const noexcept { return Value; }
    bool Valid() const noexcept { return Value != InvalidNativeHandle(); }

    // Closes it now (nothing when none is held); what the close says is
    // not asked: a writer that must know calls CloseChecked.
    void Close() noexcept;
    // Closes it now; 0, or the system's error code of a failed close (the
    // last chance a file system has to report a failed write).
    int CloseChecked() noexcept;
    // Gives the descriptor up without closing it.
    TNativeHandle Release() noexcept
    {
        const TNativeHandle Native = Value;
        Value = InvalidNativeHandle();
        return Native;
    }

private:
    TNativeHandle Value = InvalidNativeHandle();
};

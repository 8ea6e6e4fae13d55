// SPDX-License-Identifier: MIT
// GoogleTest's customisation header (gtest/internal/custom/gtest-port.h),
// found before GoogleTest's own empty one in the cross build.
//
// mingw-w64's "win32" thread model, which keeps the Windows programs free of
// a threads library, has no std::mutex or std::condition_variable.
// GoogleTest uses them only for Notification, a start signal for the threads
// of its own thread tests; this stands in for it.
#ifndef FWREPORT_GTEST_CUSTOM_PORT_H
#define FWREPORT_GTEST_CUSTOM_PORT_H

#include <cstddef>  // the library's configuration: _GLIBCXX_HAS_GTHREADS

#if defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS)

#include <atomic>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long Milliseconds);

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { Notified.store(true); }
    void WaitForNotification()
    {
        while (!Notified.load())
            Sleep(1);
    }

private:
    std::atomic<bool> Notified{false};
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1

#endif
#endif

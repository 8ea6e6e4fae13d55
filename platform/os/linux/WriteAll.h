// Writing a whole byte string to a file descriptor.
#pragma once

#include <string_view>

// Writes every byte of Bytes to Descriptor, retrying a write that a signal
// interrupted (EINTR) and continuing after a short one. Returns 0 once all
// is written, else the errno of the failure (EIO for a write that wrote
// nothing). Only write(2): safe in a child between fork and exec, and in a
// process that a seccomp filter limits to write.
int WriteAll(int Descriptor, std::string_view Bytes) noexcept;

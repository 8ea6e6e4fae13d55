// The running program's name, as Linux knows it.
#pragma once

#include <filesystem>
#include <string>

// The file name, without directory and extension, of the executable that the
// symbolic link Link (the kernel's /proc/self/exe by default) points to; the
// name the program was started under where the link cannot be read. The
// kernel's mark " (deleted)" on an executable replaced since it was started
// is not part of the name.
std::string ExecutableName(const std::filesystem::path& Link = "/proc/self/exe");

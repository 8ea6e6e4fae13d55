// SPDX-License-Identifier: MIT
// The running program's name, as Windows knows it.
#pragma once

#include <string>

// The file name, without directory and extension, of the running program's
// executable (GetModuleFileName); "Error", what a message box would show as
// its title, where Windows cannot say.
std::string ExecutableName();

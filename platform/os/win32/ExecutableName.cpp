// SPDX-License-Identifier: MIT
#include "os/win32/ExecutableName.h"

#include <windows.h>

std::string ExecutableName()
{
    std::string Path(MAX_PATH, '\0');
    for (;;) {
        const DWORD Length = GetModuleFileNameA(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Length == 0)
            return "Error";  // what MessageBox itself would show as a title
        if (Length < Path.size()) {
            Path.resize(Length);
            break;
        }
        Path.resize(Path.size() * 2);  // truncated: try a larger buffer
    }
    const std::size_t Slash = Path.find_last_of("\\/:");
    std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    const std::size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos && Dot > 0)
        Name.resize(Dot);
    return Name;
}

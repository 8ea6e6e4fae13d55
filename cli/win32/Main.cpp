// SPDX-License-Identifier: MIT
#include "Run.h"
#include "Win32Text.h"

// The wide-character entry (linked with -municode) gets the command line as
// Windows holds it, so any file name can be given.
int wmain(int ArgumentCount, wchar_t** ArgumentValues)
{
    std::vector<std::string> Arguments;
    for (int Index = 1; Index < ArgumentCount; ++Index)
        Arguments.push_back(WideToUtf8(ArgumentValues[Index]));
    return RunWithStandardStreams(Arguments);
}

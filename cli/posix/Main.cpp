// SPDX-License-Identifier: MIT
#include "Run.h"

int main(int ArgumentCount, char** ArgumentValues)
{
    // Argument 0, the program's name, is dropped; the rest go on.
    return RunWithStandardStreams(std::vector<std::string>(ArgumentValues + 1, ArgumentValues + ArgumentCount));
}

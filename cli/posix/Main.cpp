// SPDX-License-Identifier: MIT
#include "Run.h"

int main(int ArgumentCount, char** ArgumentValues)
{
    return RunCliProgram(std::vector<std::string>(ArgumentValues + 1, ArgumentValues + ArgumentCount));
}

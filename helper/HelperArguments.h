// The helper's command line, "fwreport-read-firmware ADDRESS COUNT", as a
// function of its own, so that it can be tested and fuzzed without running
// the program.
#pragma once

#include <cstdint>
#include <string>

// What the command line asks for: the range to read, or why it is refused.
struct THelperRequest {
    std::uint32_t Address = 0;
    std::uint32_t Count = 0;
    std::string Refusal;  // empty when the range is accepted; else the one line to print
};

// Reads Arguments[1] and Arguments[2] as main's arguments, ArgumentCount
// counting the program's name. ADDRESS and COUNT are decimal ("983040") or
// hexadecimal after 0x or 0X ("0xF0000"): digits only, no sign, no blanks,
// at most 32 bits; COUNT is at least 1. An accepted request lies within the
// firmware segment (RequireFirmwareRange); nothing else is ever accepted.
THelperRequest ParseHelperArguments(int ArgumentCount, const char* const* Arguments);

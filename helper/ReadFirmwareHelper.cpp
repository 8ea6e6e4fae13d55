// fwreport-read-firmware ADDRESS COUNT: writes the COUNT bytes of the
// firmware segment from physical address ADDRESS onward to standard output,
// read from /dev/mem. The window runs it through pkexec when it may not open
// /dev/mem itself, so it is the only part of fwreport that ever runs as root:
// it takes nothing but its two numbers, reads no environment variable and no
// file but /dev/mem, and refuses every range outside 0xF0000-0xFFFFF before
// it opens anything.
//
// ADDRESS and COUNT are decimal ("983040") or hexadecimal after 0x or 0X
// ("0xF0000"): digits only, no sign, no blanks, at most 32 bits. COUNT is at
// least 1.
//
// Exit status: 0 with exactly COUNT bytes written; 1 when the bytes cannot
// be read or written (the reader's message on standard error); 2 for any
// other input (one line on standard error, nothing on standard output,
// nothing read).
#include "Firmware.h"
#include "Hex.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const char* const ProgramName = "fwreport-read-firmware";

std::optional<std::uint32_t> ParseNumber(std::string_view Text)
{
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        const std::optional<std::uint64_t> Value = ParseHex(Text.substr(2), 0xFFFFFFFFu);
        return Value ? std::optional(static_cast<std::uint32_t>(*Value)) : std::nullopt;
    }
    if (Text.empty())
        return std::nullopt;
    std::uint64_t Value = 0;
    for (const char Character : Text) {
        if (Character < '0' || Character > '9')
            return std::nullopt;
        Value = Value * 10 + static_cast<unsigned>(Character - '0');
        // Checked at every digit, so that a long number cannot wrap the sum.
        if (Value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(Value);
}

// Writes Text, then a line end, to standard error, whatever it holds.
void Say(const std::string& Text)
{
    const std::string Line = std::string(ProgramName) + ": " + Text + "\n";
    std::size_t Done = 0;
    while (Done < Line.size()) {
        const ssize_t Written = ::write(STDERR_FILENO, Line.data() + Done, Line.size() - Done);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return;
        Done += static_cast<std::size_t>(Written);
    }
}

int Refuse(const std::string& Reason)
{
    Say(Reason);
    return 2;
}

// Returns an empty string when every byte went out, or why not.
std::string WriteAll(const std::string& Bytes)
{
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t Written = ::write(STDOUT_FILENO, Bytes.data() + Done, Bytes.size() - Done);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written < 0)
            return std::strerror(errno);
        if (Written == 0)
            return "nothing could be written";
        Done += static_cast<std::size_t>(Written);
    }
    return {};
}

}  // namespace

int main(int ArgumentCount, char** Arguments)
{
    if (ArgumentCount != 3)
        return Refuse("usage: " + std::string(ProgramName) +
                      " ADDRESS COUNT (two numbers, decimal or 0x-hexadecimal)");
    const std::optional<std::uint32_t> Address = ParseNumber(Arguments[1]);
    const std::optional<std::uint32_t> Count = ParseNumber(Arguments[2]);
    if (!Address)
        return Refuse("the address '" + std::string(Arguments[1]) +
                      "' is not a number of at most 32 bits, decimal or 0x-hexadecimal");
    if (!Count)
        return Refuse("the count '" + std::string(Arguments[2]) +
                      "' is not a number of at most 32 bits, decimal or 0x-hexadecimal");
    if (*Count == 0)
        return Refuse("the count is 0: there is nothing to read");
    try {
        RequireFirmwareRange(*Address, *Count);
    } catch (const std::out_of_range& Error) {
        return Refuse(Error.what());
    }

    // A reader that goes away is reported as EPIPE, not by a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::string Bytes;
    try {
        Bytes = ReadFirmware(*Address, *Count);
        RequireFirmwareLength(Bytes, *Count);
    } catch (const std::exception& Error) {
        Say(Error.what());
        return 1;
    }
    if (const std::string Failure = WriteAll(Bytes); !Failure.empty()) {
        Say("cannot write the firmware bytes to standard output: " + Failure);
        return 1;
    }
    return 0;
}

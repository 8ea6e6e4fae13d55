// SPDX-License-Identifier: MIT
#include "HelperArguments.h"

#include "Escape.h"
#include "firmware/Firmware.h"
#include "Hex.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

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

// An argument as the refusal repeats it: on the one line, with every byte
// outside printable ASCII written as \xNN, so that whatever was passed cannot
// break the line or reach the terminal as a control.
std::string Shown(std::string_view Argument)
{
    return ShowControlBytes(Argument, TShownBytes::PrintableAscii);
}

THelperRequest Refused(std::string Reason)
{
    THelperRequest Request;
    Request.Refusal = std::move(Reason);
    return Request;
}

}  // namespace

THelperRequest ParseHelperArguments(int ArgumentCount, const char* const* Arguments)
{
    if (ArgumentCount != 3)
        return Refused("usage: fwreport-read-firmware ADDRESS COUNT (two numbers, decimal or 0x-hexadecimal)");
    const std::optional<std::uint32_t> Address = ParseNumber(Arguments[1]);
    const std::optional<std::uint32_t> Count = ParseNumber(Arguments[2]);
    if (!Address)
        return Refused("the address '" + Shown(Arguments[1]) +
                       "' is not a number of at most 32 bits, decimal or 0x-hexadecimal");
    if (!Count)
        return Refused("the count '" + Shown(Arguments[2]) +
                       "' is not a number of at most 32 bits, decimal or 0x-hexadecimal");
    if (*Count == 0)
        return Refused("the count is 0: there is nothing to read");
    try {
        RequireFirmwareRange(*Address, *Count);
    } catch (const std::out_of_range& Error) {
        return Refused(Error.what());
    }
    THelperRequest Request;
    Request.Address = *Address;
    Request.Count = *Count;
    return Request;
}

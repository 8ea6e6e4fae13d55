// SPDX-License-Identifier: MIT
// The one fault of an event's own data (a variable, a device path, a
// signature list, a GPT): the offset inside that data where it was found
// and what was expected there. The event is then reported, not read.
#pragma once

#include "ByteCursor.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class EEventDataError : public std::runtime_error {
public:
    EEventDataError(std::uint64_t Offset, const std::string& Expected)
        : std::runtime_error(Expected + " at byte " + std::to_string(Offset)), Offset(Offset), Expected(Expected)
    {
    }
    std::uint64_t Offset;
    std::string Expected;  // such as "the variable's header: 32 bytes, 12 are left"
};

// Throws unless Count bytes are left at the cursor.
inline void NeedBytes(const TByteCursor& Cursor, std::uint64_t Count, const std::string& What)
{
    if (!Cursor.Has(Count))
        throw EEventDataError(Cursor.Offset(), What + " needs " + std::to_string(Count) + " bytes, " +
                                                   std::to_string(Cursor.Left()) + " are left");
}

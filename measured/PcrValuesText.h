// SPDX-License-Identifier: MIT
// PCR values saved as text, to judge a saved log by: lines "BANK INDEX HEX"
// ("sha256 0 3F2A..."), or what tpm2_pcrread prints ("sha256:" then
// "  0 : 0x3F2A..."). Pure.
#pragma once

#include "Replay.h"

#include <stdexcept>
#include <string_view>

class EPcrValuesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EPcrValuesError naming the line that is neither form, gives a
// value of another size than its bank's digests, or gives a PCR of a bank a
// second value; or for a text with no values.
TTpmPcrValues ParsePcrValuesText(std::string_view Text);

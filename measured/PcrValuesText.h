// SPDX-License-Identifier: MIT
// PCR values saved as text, to judge a saved log by: lines "BANK INDEX HEX"
// ("sha256 0 3F2A..."), or what tpm2_pcrread prints ("sha256:" then
// "  0 : 0x3F2A..."). Pure.
#pragma once

#include "Replay.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class EPcrValuesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EPcrValuesError naming the line that is neither form, gives a
// value of another size than its bank's digests, or gives a PCR of a bank a
// second value; or for a text with no values.
TTpmPcrValues ParsePcrValuesText(std::string_view Text);

// The values as the lines ParsePcrValuesText reads back, in the map's
// order: "sha256 0 3f2a..." (lower-case digits). A value of a bank this
// code has no name for is left out: the parser could not take it.
std::vector<std::string> PcrValuesLines(const TTpmPcrValues& Values);

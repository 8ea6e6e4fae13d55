// SPDX-License-Identifier: MIT
// Base64 encoding with the standard alphabet and "=" padding (RFC 4648),
// on one line: no line breaks are inserted at any length.
#pragma once

#include <string>

// Sets Encoded to the 4 * ceil(n / 3) characters encoding the n bytes of
// Data. Data may hold zero bytes; its length is its size.
void Base64Encode(std::string Data, std::string& Encoded);

// SPDX-License-Identifier: MIT
// HMAC-SHA-256 (RFC 2104) of a key and a message, both any length (zero
// allowed); a key longer than the block is digested first. The key's
// padded copies are wiped before returning.
#pragma once

#include "SHA256.h"

#include <string_view>

TSHA256Digest HmacSha256(std::string_view Key, std::string_view Message);

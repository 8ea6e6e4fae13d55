// SPDX-License-Identifier: MIT
// The firmware's texts and its fingerprint, from bytes to what the window
// shows: the texts found in a byte window and their listing, and the SHA-1
// digest of the segment with its Base64 fingerprint. The report that
// gathers them with the structures and blocks is Report.h's.
// Pure byte logic: no OS, no toolkit, no I/O. The segment's addresses are
// FirmwareSegment.h's; the callers pass them in.
#pragma once

#include "SHA1.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts shorter than this (counted before trimming) are not listed.
constexpr std::size_t FirmwareTextMinLength = 8;

struct TFirmwareText {
    std::uint32_t Address;  // physical address of the first byte
    std::string Text;       // the run's bytes, trailing bytes <= 0x20 removed
};

// Finds every run of printable bytes that opens on a visible character, is
// at least FirmwareTextMinLength bytes long and is ended by a zero byte.
// Window's first byte is at physical address WindowAddress. A run still open
// at the end of Window has no terminator and is dropped.
std::vector<TFirmwareText> FindFirmwareTexts(std::string_view Window,
                                             std::uint32_t WindowAddress);

// The texts in address order, each followed by LineEnd, then the trailing
// bytes of 0x20 or less taken off the whole (the last LineEnd with them).
// Each front end passes its own line end: the window CR LF, the command
// line's views LF.
std::string BuildFirmwareListing(const std::vector<TFirmwareText>& Texts, std::string_view LineEnd);

// The SHA-1 digest of Region, the 20 bytes its fingerprint encodes. A caller
// that shows both computes it once and derives the fingerprint from it.
TSHA1Digest FirmwareDigest(std::string_view Region);

// Base64 of Digest: 28 characters.
std::string FirmwareFingerprint(const TSHA1Digest& Digest);

// Base64 of the SHA-1 digest of Region: FirmwareFingerprint(FirmwareDigest(Region)).
std::string FirmwareFingerprint(std::string_view Region);

// SPDX-License-Identifier: MIT
// The report's JSON read back (fwreport-cli --compare, the watch's
// baseline): the schema of what ReportJsonWriter.h writes, checked member
// by member, as the saved report's parts (ReportComparison.h).
// Pure: it works on strings; the files are the front end's.
#pragma once

#include "Report.h"
#include "ReportComparison.h"

#include <stdexcept>
#include <string>
#include <string_view>

// Text that is not a saved report. what() is a UTF-8 phrase that follows the
// file's name ("is not a report: ..."), naming the fault (with line and
// column for a JSON syntax error), on one line, holding only printable
// characters whatever the text held.
class ESavedReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most members an object that is read (the report, one of its texts,
// its measured part) may have; a report has at most eleven (ten without a
// quote's attestation, nine without its measured part, three when it holds
// the measured part alone), a text two.
constexpr std::size_t MaxReadMembers = 256;

// A listing holds at most this many texts: each takes at least
// FirmwareTextMinLength bytes and its terminating zero of the top 8 KiB.
constexpr std::size_t MaxListedTexts = FirmwareStringsSize / (FirmwareTextMinLength + 1);  // 910

// The most PCR values a saved measured part may hold: 24 PCRs in each of a
// TPM's banks, with room to spare.
constexpr std::size_t MaxSavedPcrValues = 1024;

// Reads what ReportJson wrote, through the bounded reader (JsonReader.h):
// an object with a "fingerprint" string, a "sha1" of 40 hex digits that
// the fingerprint encodes, and "strings", an array of at most
// MaxListedTexts {"address": N, "text": S}, each of which a listing could
// hold: only the characters of the listing's alphabet (ListingAlphabet.h)
// as UTF-8, opening on a visible one and not ending on a blank; at an
// address where the text, at least FirmwareTextMinLength bytes with the
// blanks the listing dropped, and its terminating zero end by 0xFFFFF; and
// overlapping no other text, in whatever order the file lists them.
// Nothing but white space may follow the object, a zero byte included. No
// member of those objects may stand twice. "blocks", when there, must be
// the 4096 hex digits SegmentBlocksHex writes. "measured", when there,
// must be an object with a "source" string, "tpm_pcrs", an array of at
// most MaxSavedPcrValues "BANK INDEX HEX" lines (ParsePcrValuesText), and
// "event_log", the hex digits of a log ParseEventLog reads; the report's
// measured part is built again from them. A report with "measured" and
// none of "fingerprint", "sha1", "strings" and "blocks" is one made where
// the segment could not be read: its Segment is none. Every other member
// is skipped unread, whatever it holds. Throws ESavedReportError.
TSavedReport ParseSavedReport(std::string_view Json);

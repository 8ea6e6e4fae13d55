// SPDX-License-Identifier: MIT
#include "PcrValuesText.h"

#include "Hex.h"

#include <map>
#include <optional>
#include <string>

namespace {

// Strips spaces and tabs from both ends, and a carriage return from the end only, so CRLF files
// read the same as LF ones.
std::string_view Trim(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r'))
        Text.remove_suffix(1);
    return Text;
}

// Accepts one or two decimal digits below 24: "7" and "07" give 7, while "24", "123", "+1" and ""
// are refused. Value may be written even when it fails.
bool Number(std::string_view Text, std::uint32_t& Value)
{
    if (Text.empty() || Text.size() > 2)
        return false;
    Value = 0;
    for (char Digit : Text) {
        if (Digit < '0' || Digit > '9')
            return false;
        Value = Value * 10 + static_cast<std::uint32_t>(Digit - '0');
    }
    return Value < 24;
}

// A value's digits, with or without tpm2_pcrread's 0x, at most a SHA-512
// digest.
std::optional<std::string> ValueBytes(std::string_view Text)
{
    // The prefix is removed only when something follows it, so "0x" on its own is passed on as the
    // digits.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.remove_prefix(2);
    // Caps the text at 128 hex digits before parsing.
    if (Text.empty() || Text.size() > 2 * MaxPcrValueSize)
        return std::nullopt;
    return ParseHexBytes(Text);
}

}  // namespace

// Reads the text line by line. Blank lines and '#' lines are skipped. A line ending in ':' sets
// the bank for the lines after it. Any other line with a colon is an "INDEX : HEX" line in that
// bank, and the rest must be "BANK INDEX HEX". A heading stays in force for the rest of the text.
TTpmPcrValues ParsePcrValuesText(std::string_view Text)
{
    TTpmPcrValues Values;
    // Keeps the first line of each (bank, PCR) so a duplicate's error can name both lines.
    std::map<std::pair<std::uint16_t, std::uint32_t>, std::size_t> LineOf;  // where each value was given
    std::optional<std::uint16_t> Section;  // tpm2_pcrread's "sha256:" heading
    std::size_t LineNumber = 0;
    // LineNumber is 1-based and counts blank and comment lines, so it matches an editor's
    // numbering.
    const auto Fail = [&](const std::string& What) {
        throw EPcrValuesError("line " + std::to_string(LineNumber) + " " + What);
    };
    const auto Add = [&](std::uint16_t Bank, std::uint32_t Pcr, std::string Bytes) {
        if (Bytes.size() != DigestSizeOf(Bank))
            Fail("gives " + AlgorithmName(Bank) + " PCR " + std::to_string(Pcr) + " " + std::to_string(Bytes.size()) +
                 " bytes, but a " + AlgorithmName(Bank) + " value has " + std::to_string(DigestSizeOf(Bank)));
        // try_emplace keeps the earlier line number, and any second value is refused rather than
        // overwriting the first.
        const auto [Earlier, New] = LineOf.try_emplace({Bank, Pcr}, LineNumber);
        if (!New)
            Fail("gives " + AlgorithmName(Bank) + " PCR " + std::to_string(Pcr) + " a second value (line " +
                 std::to_string(Earlier->second) + " gave the first)");
        Values.Values.emplace(std::make_pair(Bank, Pcr), std::move(Bytes));
    };
    while (!Text.empty()) {
        const std::size_t End = Text.find('\n');
        const std::string_view Line = Trim(Text.substr(0, End));
        // A last line without '\n' has End == npos: substr took the rest, and the whole text is
        // consumed.
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        ++LineNumber;
        if (Line.empty() || Line.front() == '#')
            continue;
        const auto NeitherForm = [&] { Fail("is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"); };
        std::uint32_t Pcr = 0;
        std::optional<std::string> Bytes;
        // This is checked before the colon search because "sha256:" contains a colon too.
        if (Line.back() == ':') {
            Section = AlgorithmByName(Trim(Line.substr(0, Line.size() - 1)));
            if (!Section)
                NeitherForm();
            continue;
        }
        const std::size_t Colon = Line.find(':');
        if (Colon != std::string_view::npos) {
            // The checks short-circuit, so Bytes is set only when the index parsed. NeitherForm
            // throws, which makes *Bytes safe to read below.
            if (!Section || !Number(Trim(Line.substr(0, Colon)), Pcr) || !(Bytes = ValueBytes(Trim(Line.substr(Colon + 1)))))
                NeitherForm();
            Add(*Section, Pcr, std::move(*Bytes));
            continue;
        }
        // Fields are split on single spaces. "sha256 0 3F2A" gives First=6 and Second=8. Two
        // spaces leave an empty index, and tabs find no space, so both fail.
        const std::size_t First = Line.find(' ');
        const std::size_t Second = First == std::string_view::npos ? First : Line.find(' ', First + 1);
        if (Second == std::string_view::npos)
            NeitherForm();
        const std::optional<std::uint16_t> Bank = AlgorithmByName(Line.substr(0, First));
        if (!Bank || !Number(Line.substr(First + 1, Second - First - 1), Pcr) || !(Bytes = ValueBytes(Trim(Line.substr(Second + 1)))))
            NeitherForm();
        Add(*Bank, Pcr, std::move(*Bytes));
    }
    // A text of only blanks and comments is refused as well.
    if (Values.Values.empty())
        throw EPcrValuesError("it holds no PCR values");
    return Values;
}

// The map orders lines by numeric bank id, then PCR.
std::vector<std::string> PcrValuesLines(const TTpmPcrValues& Values)
{
    std::vector<std::string> Lines;
    for (const auto& [Where, Value] : Values.Values)
        if (const std::string Name = AlgorithmName(Where.first); !Name.empty())
            Lines.push_back(Name + " " + std::to_string(Where.second) + " " + FormatHexBytes(Value));
    return Lines;
}

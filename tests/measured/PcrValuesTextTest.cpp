// SPDX-License-Identifier: MIT
#include "PcrValuesText.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <string>

using namespace LogBuilder;

namespace {

// Hex strings of the right length for each bank: 40 digits make the 20 sha1 bytes, 64 make the 32
// sha256 bytes.
const std::string Sha1Hex(40, 'a');
const std::string Sha256Hex(64, 'b');

TEST(PcrValuesText, BothFormsCommentsAndBlankLines)
{
    // Mixes both forms in one input: a comment line, a CRLF ending, a blank line, 'BANK INDEX HEX'
    // lines, and a "sha256:" header followed by indented "INDEX : HEX" entries, where the space
    // before the colon and the 0x prefix are optional.
    const TTpmPcrValues Values = ParsePcrValuesText("# saved\r\nsha1 0 0102030405060708090A0B0C0D0E0F1011121314\n\n"
                                                    "sha256:\n  7 : 0x" + Sha256Hex + "\n  8: " + Sha256Hex +
                                                    "\nsha384 23 " + std::string(96, 'c'));
    ASSERT_EQ(Values.Values.size(), 4u);
    ASSERT_NE(Values.Find(0x0004, 0), nullptr);
    EXPECT_EQ(*Values.Find(0x0004, 0), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14");
    // The 'b' hex digits decode to bytes of 0xBB; likewise 'c' gives 0xCC for the 48-byte sha384
    // value.
    EXPECT_EQ(*Values.Find(0x000B, 7), std::string(32, '\xBB'));
    EXPECT_EQ(*Values.Find(0x000B, 8), std::string(32, '\xBB'));
    EXPECT_EQ(*Values.Find(0x000C, 23), std::string(48, '\xCC'));
    EXPECT_TRUE(Values.HasBank(0x000B));
    // No sha512 line was given, so that bank is absent.
    EXPECT_FALSE(Values.HasBank(0x000D));
}

// The lines written are the ones the parser reads: every value of a named
// bank comes back, with its bank, its PCR and its bytes; one of a bank
// without a name is left out, since no line could name it.
TEST(PcrValuesText, TheLinesWrittenParseBackToTheValues)
{
    TTpmPcrValues Values;
    Values.Values[{0x0004, 0}] = std::string(20, '\x01');
    // A leading zero byte and a 0xFF byte check that every byte survives the round trip.
    Values.Values[{0x000B, 7}] = std::string("\x00\xFF", 2) + std::string(30, '\x5A');
    Values.Values[{0x000D, 23}] = std::string(64, '\xC3');
    Values.Values[{0x0012, 1}] = std::string(32, '\x02');  // SM3-256
    // Adds a value in bank 0x0099, which has no name, so the writer must drop it.
    TTpmPcrValues Unnamed = Values;
    Unnamed.Values[{0x0099, 4}] = std::string(32, '\x03');

    const std::vector<std::string> Lines = PcrValuesLines(Unnamed);
    // Four lines, not five: the unnamed bank's value is left out.
    ASSERT_EQ(Lines.size(), 4u);
    std::string Sha256Line = "sha256 7 00ff";
    for (int I = 0; I < 30; ++I)
        Sha256Line += "5a";
    // The second line is the sha256 one, written with lowercase hex and no 0x prefix.
    EXPECT_EQ(Lines[1], Sha256Line);
    std::string Text;
    for (const std::string& Line : Lines)
        Text += Line + "\n";
    // Parsing the lines again must give back exactly the named values.
    EXPECT_EQ(ParsePcrValuesText(Text).Values, Values.Values);
}

// Each refusal names its line; a value must have its bank's size and be
// the only one given for its PCR.
TEST(PcrValuesText, RefusalsNameTheLine)
{
    // Cases cover a line with no hex, an unknown bank, PCR 24, a non-hex digit and an odd digit
    // count. They also cover an indented entry with no bank header before it, and 130 digits,
    // which is refused as a malformed line rather than by size. The rest are size mismatches and
    // second values, where "07" counts as PCR 7 across both forms.
    const struct {
        std::string Text;
        const char* Message;
    } Cases[] = {
        {"", "it holds no PCR values"},
        {"# only a comment\n\n", "it holds no PCR values"},
        {"sha1 0", "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"md5 0 00", "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"sha1 24 " + Sha1Hex, "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"sha1 0 0g" + Sha1Hex.substr(2), "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"sha1 0 123", "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"\n  7 : 0x" + Sha256Hex + "\n", "line 2 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"sha1 0 " + std::string(130, 'a'), "line 1 is neither 'BANK INDEX HEX' nor tpm2_pcrread's form"},
        {"sha1 0 00", "line 1 gives sha1 PCR 0 1 bytes, but a sha1 value has 20"},
        {"sha256 7 " + Sha1Hex, "line 1 gives sha256 PCR 7 20 bytes, but a sha256 value has 32"},
        {"sha1 7 " + Sha256Hex, "line 1 gives sha1 PCR 7 32 bytes, but a sha1 value has 20"},
        {"sha512 0 " + std::string(96, 'c'), "line 1 gives sha512 PCR 0 48 bytes, but a sha512 value has 64"},
        {"sm3_256:\n  0 : 0x" + Sha1Hex, "line 2 gives sm3_256 PCR 0 20 bytes, but a sm3_256 value has 32"},
        {"sha1 7 " + Sha1Hex + "\nsha256 7 " + Sha256Hex + "\nsha1 7 " + Sha1Hex,
         "line 3 gives sha1 PCR 7 a second value (line 1 gave the first)"},
        {"sha256 07 " + Sha256Hex + "\nsha256:\n  7 : 0x" + Sha256Hex,
         "line 3 gives sha256 PCR 7 a second value (line 1 gave the first)"},
    };
    for (const auto& Case : Cases) {
        try {
            ParsePcrValuesText(Case.Text);
            // Reached only if the text was accepted; any exception other than EPcrValuesError
            // escapes and fails the test.
            ADD_FAILURE() << Case.Text << ": accepted";
        } catch (const EPcrValuesError& Error) {
            EXPECT_EQ(std::string(Error.what()), Case.Message) << Case.Text;
        }
    }
}

// What the guests' TPMs gave, as saved, is read whole: PCR 0-23 of four
// banks (TPM 2.0), PCR 0-7 of SHA-1 (TPM 1.2, as sysfs lists them).
TEST(PcrValuesText, TheGuestsValues)
{
    const struct {
        const char* Name;
        std::size_t Banks;
        std::uint32_t Pcrs;
    } Cases[] = {{"ovmf-secboot-tpm2", 4, 24}, {"seabios-tpm12", 1, 8}};
    for (const auto& Case : Cases) {
        const TTpmPcrValues Values = ParsePcrValuesText(ReadSample(std::string(Case.Name) + ".pcrs"));
        // Each sample must hold one value per bank per PCR: 4 × 24 = 96 for TPM 2.0 and 1 × 8 = 8
        // for TPM 1.2.
        EXPECT_EQ(Values.Values.size(), Case.Banks * Case.Pcrs) << Case.Name;
        for (std::uint16_t Bank : {0x0004, 0x000B, 0x000C, 0x000D}) {
            // Banks the sample lacks are skipped, so the TPM 1.2 sample is checked on sha1 alone.
            if (!Values.HasBank(Bank))
                continue;
            for (std::uint32_t Pcr = 0; Pcr < Case.Pcrs; ++Pcr)
                ASSERT_NE(Values.Find(Bank, Pcr), nullptr) << Case.Name << " " << Bank << " " << Pcr;
        }
    }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "ByteCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

// Every read that runs past the span throws with the read's own offset,
// reads nothing, and leaves the cursor where it was.
TEST(ByteCursor, AShortReadThrowsAndReadsNothing)
{
    // Each case gives the bytes under the cursor, one read that must fail on them, and the exact
    // Expected text the EParseError has to carry.
    const struct {
        const char* Name;
        std::string Bytes;
        std::function<void(TByteCursor&)> Read;
        const char* Expected;
    } Cases[] = {
        {"U8 on an empty span", "", [](TByteCursor& C) { C.U8("a tag"); }, "a tag of 1 bytes, but only 0 are left"},
        {"U16 on one byte", "\1", [](TByteCursor& C) { C.U16("a length"); }, "a length of 2 bytes, but only 1 are left"},
        {"U32 on three bytes", "abc", [](TByteCursor& C) { C.U32("a size"); }, "a size of 4 bytes, but only 3 are left"},
        {"U64 on seven bytes", "abcdefg", [](TByteCursor& C) { C.U64(); }, "a field of 8 bytes, but only 7 are left"},
        {"Take of one more than is left", "abcd", [](TByteCursor& C) { C.Take(5, "a digest"); },
         "a digest of 5 bytes, but only 4 are left"},
        {"Take of 2^64-1 bytes", "abcd", [](TByteCursor& C) { C.Take(~std::uint64_t{0}, "data"); },
         "data of 18446744073709551615 bytes, but only 4 are left"},
        {"Sub past the end", "abcd", [](TByteCursor& C) { C.Sub(9, "a node"); }, "a node of 9 bytes, but only 4 are left"},
        {"a big-endian number cut", "\x01", [](TByteCursor& C) { C.BigEndian(2, "a DER length"); },
         "a DER length of 2 bytes, but only 1 are left"},
        {"a big-endian number too wide", "123456789", [](TByteCursor& C) { C.BigEndian(9, "a DER length"); },
         "a DER length of 1 to 8 bytes, but it has 9"},
        {"a count that does not fit", "abcdefgh", [](TByteCursor& C) { C.NeedCount(3, 4, 7, "entries"); },
         "at most 2 entries in the bytes left, but it claims 3"},
        {"bytes after the end", "abcd", [](TByteCursor& C) { C.NeedEnd("the variable"); },
         "nothing after the variable, but 4 bytes follow"},
    };
    for (const auto& Case : Cases) {
        // The cursor starts at base offset 100 rather than 0, so every error has to report 100:
        // offsets count from an outer span, not from these bytes.
        TByteCursor Cursor = TByteCursor::Over(Case.Bytes, 100);
        try {
            Case.Read(Cursor);
            ADD_FAILURE() << Case.Name << ": no error";
        } catch (const EParseError& Error) {
            EXPECT_EQ(Error.Expected, Case.Expected) << Case.Name;
            // NeedCount's error carries the offset 7 passed in, not the cursor's 100; its 8 bytes
            // left at 4 bytes an entry hold 2 entries, and 3 are claimed.
            EXPECT_EQ(Error.Offset, std::string(Case.Name) == "a count that does not fit" ? 7u : 100u) << Case.Name;
            // what() is the offset and the Expected text joined in this fixed form.
            EXPECT_EQ(Error.what(), "offset " + std::to_string(Error.Offset) + ": expected " + Case.Expected) << Case.Name;
        }
        // Whatever the failed read was, the position and the bytes left must be what they were
        // before it.
        EXPECT_EQ(Cursor.Offset(), 100u) << Case.Name << ": a failed read moved the cursor";
        EXPECT_EQ(Cursor.Left(), Case.Bytes.size()) << Case.Name;
    }
}

TEST(ByteCursor, ReadsLittleAndBigEndianAndCountsOffsetsFromTheOutermostSpan)
{
    const std::string Bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11"s;
    TByteCursor Cursor = TByteCursor::Over(Bytes);
    EXPECT_EQ(Cursor.U8(), 0x01);
    // Little-endian: the bytes 02 03 read as 0x0302.
    EXPECT_EQ(Cursor.U16(), 0x0302);
    EXPECT_EQ(Cursor.U32(), 0x07060504u);
    // Sub hands out the next 6 bytes (offsets 7 to 12) as their own cursor: the parent moves on to
    // 13 = 1 + 2 + 4 + 6, while the child keeps offset 7 counted from the outer span.
    TByteCursor Node = Cursor.Sub(6, "a node");
    EXPECT_EQ(Cursor.Offset(), 13u);
    EXPECT_EQ(Node.Offset(), 7u);
    // BigEndian reads 08 09 most significant byte first, as 0x0809.
    EXPECT_EQ(Node.BigEndian(2, "a length"), 0x0809u);
    EXPECT_EQ(Node.TakeView(2), "\x0A\x0B");
    // Only 0C 0D are left in the node; a 4-byte read fails at 7 + 2 + 2 = 11 even though the
    // parent holds more bytes beyond it.
    try {
        Node.U32("a value");
        ADD_FAILURE() << "read past the node's end into its parent's bytes";
    } catch (const EParseError& Error) {
        EXPECT_EQ(Error.Offset, 11u);
    }
    EXPECT_EQ(Node.TakeRest().size(), 2u);
    EXPECT_TRUE(Node.AtEnd());
    Node.NeedEnd("the node");
    // The 8-byte read of the last 4 bytes fails without moving, so the 4-byte read that follows
    // still finds 0E 0F 10 11.
    EXPECT_THROW(Cursor.U64("the rest"), EParseError);
    EXPECT_EQ(Cursor.U32("the rest"), 0x11100F0Eu);
    EXPECT_TRUE(Cursor.AtEnd());
    EXPECT_THROW(Cursor.U8(), EParseError);
}

}  // namespace

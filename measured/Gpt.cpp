// SPDX-License-Identifier: MIT
#include "Gpt.h"

#include "ByteCursor.h"
#include "UefiText.h"

namespace {

// EFI_PARTITION_TABLE_HEADER as the event holds it, and the part of a
// partition entry this code reads (an entry may be longer).
constexpr std::uint64_t HeaderSize = 92;
constexpr std::uint64_t EntryFieldsSize = 128;

}  // namespace

TGptTable ReadGptData(std::string_view Data)
{
    // The header is a 92-byte sub-cursor read at fixed offsets: the signature at 0, the disk GUID
    // at 56 and the entry size at 84, which the error below names. The partition count follows the
    // header.
    TByteCursor Cursor(AsBytes(Data));
    TByteCursor Header = Cursor.Sub(HeaderSize, "the partition table's header");
    if (AsText(Header.Take(8)) != "EFI PART")
        throw EParseError(0, "the partition table's signature \"EFI PART\"");
    Header.Take(48);  // revision, sizes, CRC, the LBAs
    TGptTable Table;
    Table.DiskGuid = GuidText(AsText(Header.Take(16)));
    Header.Take(12);  // the entries' LBA and their number in the table
    const std::uint32_t EntrySize = Header.U32();
    const std::uint64_t Count = Cursor.U64("the number of partitions");
    if (EntrySize < EntryFieldsSize)
        throw EParseError(84, "partition entries of at least " + std::to_string(EntryFieldsSize) + " bytes, not " +
                                      std::to_string(EntrySize));
    // Dividing rather than multiplying keeps Count * EntrySize from overflowing, and EntrySize is
    // at least 128 here, so it never divides by zero: 300 bytes left with 128-byte entries allow
    // 2.
    if (Count > Cursor.Left() / EntrySize)
        throw EParseError(Cursor.Offset(), std::to_string(Count) + " partitions of " + std::to_string(EntrySize) +
                                                   " bytes in " + std::to_string(Cursor.Left()) + " bytes");
    // Each entry's sub-cursor spans EntrySize bytes. The 128 read here are 16 + 16 + 8 + 8 + 8 +
    // 72, and the rest of a longer entry is passed over.
    for (std::uint64_t I = 0; I < Count; ++I) {
        TByteCursor Entry = Cursor.Sub(EntrySize);
        TGptPartition Partition;
        Partition.TypeGuid = GuidText(AsText(Entry.Take(16)));
        Partition.UniqueGuid = GuidText(AsText(Entry.Take(16)));
        Partition.FirstLba = Entry.U64();
        Partition.LastLba = Entry.U64();
        Partition.Attributes = Entry.U64();
        Partition.Name = Utf16LeToUtf8(AsText(Entry.Take(72)));
        Table.Partitions.push_back(std::move(Partition));
    }
    // Bytes after the last entry are an error, not ignored.
    if (!Cursor.AtEnd())
        throw EParseError(Cursor.Offset(), (Cursor.Left() == 1 ? std::string("1 byte follows") : std::to_string(Cursor.Left()) + " bytes follow") + " the partitions");
    return Table;
}

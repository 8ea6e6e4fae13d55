// SPDX-License-Identifier: MIT
#include "DevicePath.h"

#include "ByteCursor.h"
#include "Hex.h"
#include "UefiText.h"

// Walks the nodes in order. Each node has a 4-byte header whose length counts itself, so a node of
// length L has L - 4 content bytes. Those bytes are read through the node's own sub-cursor, so a
// short decode never shifts where the next node starts.
TDevicePath ReadDevicePath(std::span<const std::uint8_t> Bytes)
{
    TByteCursor Cursor(Bytes);
    TDevicePath Path;
    while (Cursor.Has(4)) {
        const std::uint8_t Type = Cursor.U8();
        const std::uint8_t SubType = Cursor.U8();
        const std::uint16_t Length = Cursor.U16();
        // A length below 4, or one past the remaining bytes, marks the path bad and stops the
        // walk, keeping the nodes already put in Text.
        if (Length < 4 || !Cursor.Has(Length - 4u)) {
            Path.BadNode = true;
            break;
        }
        TByteCursor Node = Cursor.Sub(Length - 4u);
        // The end-of-path node stops the walk; any bytes after it are not read.
        if (Type == 0x7F && SubType == 0xFF)
            break;
        std::string Part;
        // Each known node is decoded only when its content is long enough; a shorter one falls to
        // the generic Path(type,subtype) form.
        if (Type == 1 && SubType == 1 && Node.Has(2)) {
            const std::uint8_t Function = Node.U8();
            const std::uint8_t Device = Node.U8();
            // The node stores the function before the device, but the text prints the device
            // first.
            Part = "Pci(" + FormatPrefixedHex(Device) + "," + FormatPrefixedHex(Function) + ")";
        } else if (Type == 1 && SubType == 3 && Node.Has(20)) {
            Node.U32();
            const std::uint64_t Start = Node.U64();
            const std::uint64_t End = Node.U64();
            Part = "MemoryMapped(" + FormatPrefixedHex(Start) + "," + FormatPrefixedHex(End) + ")";
        } else if (Type == 2 && SubType == 1 && Node.Has(8)) {
            const std::uint32_t Hid = Node.U32();
            const std::uint32_t Uid = Node.U32();
            Part = Hid == 0x0A0341D0u || Hid == 0x0A0841D0u ? "PciRoot(" + FormatPrefixedHex(Uid) + ")"
                                                             : "Acpi(" + FormatPrefixedHex(Hid) + "," + FormatPrefixedHex(Uid) + ")";
        } else if (Type == 4 && SubType == 1 && Node.Has(38)) {
            // A hard drive's partition: its number, start and size in
            // blocks, its signature (a GUID for a GPT), the table's format.
            const std::uint32_t Partition = Node.U32();
            // The content is 4 + 8 + 8 + 16 + 1 + 1 = 38 bytes, the size checked above.
            const std::uint64_t Start = Node.U64();
            const std::uint64_t Size = Node.U64();
            TByteCursor Signature = Node.Sub(16);
            const std::uint8_t Format = Node.U8();
            const std::uint8_t SignatureType = Node.U8();
            std::string Table;
            // An MBR signature is the first 4 of the 16 signature bytes. A format and signature
            // type pair not matched here shows only the format number.
            if (Format == 2 && SignatureType == 2)
                Table = "GPT," + GuidText(AsText(Signature.Rest()));
            else if (Format == 1 && SignatureType == 1)
                Table = "MBR," + FormatPrefixedHex(Signature.U32());
            else
                Table = std::to_string(Format);
            Part = "HD(" + std::to_string(Partition) + "," + Table + "," + FormatPrefixedHex(Start) + "," + FormatPrefixedHex(Size) + ")";
        } else if (Type == 4 && SubType == 4) {
            // Pieces "\EFI" and "BOOT" join as "\EFI\BOOT". No separator is added when either side
            // already has one or when a piece is empty. The piece also goes into Text below.
            Part = Utf16LeToUtf8(AsText(Node.Rest()));
            // A path may come in pieces, one node each.
            if (!Path.FilePath.empty() && Path.FilePath.back() != '\\' && !Part.empty() && Part.front() != '\\')
                Path.FilePath.push_back('\\');
            Path.FilePath += Part;
        } else if (Type == 4 && (SubType == 6 || SubType == 7) && Node.Has(16)) {
            Part = std::string(SubType == 6 ? "FvFile(" : "Fv(") + GuidText(AsText(Node.Take(16))) + ")";
        } else if (Type == 4 && SubType == 8 && Node.Has(20)) {
            Node.U32();
            const std::uint64_t Start = Node.U64();
            const std::uint64_t End = Node.U64();
            Part = "Offset(" + FormatPrefixedHex(Start) + "," + FormatPrefixedHex(End) + ")";
        } else {
            Part = "Path(" + std::to_string(Type) + "," + std::to_string(SubType) + ")";
        }
        if (!Path.Text.empty())
            Path.Text.push_back('/');
        Path.Text += Part;
    }
    return Path;
}

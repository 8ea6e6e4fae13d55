// SPDX-License-Identifier: MIT
#include "StructuresFormat.h"

#include "Hex.h"
#include "Text.h"

namespace {

// Firmware bytes in quotes; anything but printable ASCII as \xNN, so that a
// stray control byte cannot upset the terminal.
std::string QuotedBytes(std::string_view Bytes)
{
    // Every byte outside printable ASCII is shown as \xNN, a stricter rule than the UTF-8 one used
    // for error lines.
    return "'" + ShowControlBytes(Bytes, TShownBytes::PrintableAscii) + "'";
}

// The field's value as its rule shows it; empty when it is not shown.
std::string FieldText(const TStructureField& Field)
{
    // Each show kind reads its own alternative of Value, so a rule and a value of different kinds
    // make std::get throw std::bad_variant_access.
    switch (Field.Rule->Show) {
    case TFieldShow::Hidden:
        return {};
    case TFieldShow::Quoted:
        return QuotedBytes(std::get<std::string>(Field.Value));
    case TFieldShow::Check: {
        const std::optional<bool> Check = std::get<std::optional<bool>>(Field.Value);
        // A check that could not be made gives empty text, so the field is dropped from the line
        // just like a hidden one.
        return !Check ? std::string() : *Check ? "ok" : "BAD";
    }
    case TFieldShow::Address32:
        // The digit count passed to HexText matches the address width: 8 for 32-bit, 16 for
        // 64-bit.
        return "0x" + HexText(std::get<std::uint64_t>(Field.Value), 8);
    case TFieldShow::Address64:
        return "0x" + HexText(std::get<std::uint64_t>(Field.Value), 16);
    case TFieldShow::Decimal:
        // Decimal leaves the switch for the shared conversion below.
        break;
    }
    return std::to_string(std::get<std::uint64_t>(Field.Value));
}

std::string StatusPhrase(const TFirmwareStructure& Structure)
{
    // A missing length prints as 0.
    const std::string Length = std::to_string(Structure.Length.value_or(0));
    switch (Structure.Truncation) {
    case TTruncation::HeaderPastEnd:
        return "truncated: its header runs past 0xFFFFF";
    case TTruncation::LengthTooShort:
        // A zero length is stated bare; a nonzero one adds the reason, e.g. length 4 gives
        // "truncated: length 4, too short for its header".
        return "truncated: length " + Length + (Structure.Length.value_or(0) == 0 ? "" : ", too short for its header");
    case TTruncation::LengthPastEnd:
        return "truncated: " + Length + " bytes run past 0xFFFFF";
    case TTruncation::None:
        break;
    }
    // Truncation is reported ahead of the checksum, and a checksum that is absent counts as BAD.
    return Structure.ChecksumOk.value_or(false) ? "checksum ok" : "checksum BAD";
}

std::string ItemLine(std::uint32_t Address, bool Faulty, std::string_view Rest)
{
    // Five hex digits hold every address up to 0xFFFFF.
    std::string Line = "0x" + HexText(Address, 5);
    Line.append(Faulty ? " ! " : "  ").append(Rest);
    return Line;
}

std::string ResetPhrase(const TResetVector& Reset)
{
    if (Reset.IsFarJump)
        return "reset vector  jmp far " + FarTargetText(Reset);
    std::string Phrase = "reset vector ";
    for (std::uint8_t Byte : Reset.Bytes)
        Phrase.append(" ").append(HexText(Byte, 2));
    return Phrase + ", not a far jump";
}

}  // namespace

std::string FormatStructureLine(const TFirmwareStructure& Structure)
{
    std::string Rest = StructureName(Structure);
    Rest.append("  ").append(StatusPhrase(Structure));
    const char* Separator = "  ";
    for (const TStructureField& Field : Structure.Fields) {
        const std::string Value = FieldText(Field);
        // A skipped field leaves Separator as it was, so the first shown field follows two spaces
        // and every later one a comma.
        if (Value.empty())
            continue;
        Rest.append(Separator).append(Field.Rule->Before).append(Value).append(Field.Rule->After);
        Separator = ", ";
    }
    // This follows StatusPhrase's rule: only an untruncated structure with a good checksum is
    // unmarked.
    const bool Faulty = Structure.Truncation != TTruncation::None || !Structure.ChecksumOk.value_or(false);
    return ItemLine(Structure.Address, Faulty, Rest);
}

std::string FormatStructureLines(const TFirmwareStructures& Found, std::string_view Newline)
{
    const std::string DatePhrase = "BIOS date  " + Found.BiosDate.value_or("none (not printable)");
    const struct {
        std::uint32_t Address;
        std::string Phrase;
    } FixedItems[] = {
        {ResetVectorAddress, ResetPhrase(Found.ResetVector)},
        {BiosDateAddress, DatePhrase},
        {ModelByteAddress, "model byte  0x" + HexText(Found.ModelByte, 2)},
    };

    // Both lists are in address order; a fixed item goes after a structure
    // at the same address.
    std::string Text;
    // Next moves through the structures once, merging them with the fixed items.
    auto Next = Found.Structures.begin();
    for (const auto& Item : FixedItems) {
        // The <= test puts a structure that shares a fixed item's address before that item's line.
        for (; Next != Found.Structures.end() && Next->Address <= Item.Address; ++Next)
            Text.append(FormatStructureLine(*Next)).append(Newline);
        Text.append(ItemLine(Item.Address, false, Item.Phrase)).append(Newline);
    }
    // These are the structures that lie past the last fixed item.
    for (; Next != Found.Structures.end(); ++Next)
        Text.append(FormatStructureLine(*Next)).append(Newline);
    return Text;
}

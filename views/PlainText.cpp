// SPDX-License-Identifier: MIT
#include "PlainText.h"

#include "Escape.h"
#include "FirmwareSegment.h"
#include "Hex.h"
#include "Text.h"

namespace {

// Firmware bytes in quotes; anything but printable ASCII as \xNN, so that a
// stray control byte cannot upset the terminal.
std::string QuotedBytes(std::string_view Bytes)
{
    return "'" + ShowControlBytes(Bytes, TShownBytes::PrintableAscii) + "'";
}

// How a field is written on the plain line; a field that no row names is
// not written (the structure's name carries it, a version say).
enum class TFieldShow {
    Decimal,
    Address32,  // "0x" and 8 upper-case hex digits
    Address64,  // "0x" and 16
    Quoted,     // the bytes as stored, in quotes, anything but printable ASCII as \xNN
    Check,      // "ok" or "BAD"; left out while not judged
};

struct TFieldWords {
    TStructureKind Kind;
    std::string_view Key;  // the field's JSON member
    TFieldShow Show;
    std::string_view Before, After;  // the words around the value
};

using enum TFieldShow;
constexpr TFieldWords FieldWords[] = {
    {TStructureKind::Smbios2, "table_address", Address32, "tables at ", ""},
    {TStructureKind::Smbios2, "table_length", Decimal, "", " bytes"},
    {TStructureKind::Smbios2, "structure_count", Decimal, "", " structures"},
    {TStructureKind::Dmi, "table_address", Address32, "tables at ", ""},
    {TStructureKind::Dmi, "table_length", Decimal, "", " bytes"},
    {TStructureKind::Dmi, "structure_count", Decimal, "", " structures"},
    {TStructureKind::Smbios3, "table_address", Address64, "tables at ", ""},
    {TStructureKind::Smbios3, "table_maximum_size", Decimal, "at most ", " bytes"},
    {TStructureKind::Acpi, "oem_id", Quoted, "OEM ", ""},
    {TStructureKind::Acpi, "rsdt_address", Address32, "RSDT at ", ""},
    {TStructureKind::Acpi, "xsdt_address", Address64, "XSDT at ", ""},
    {TStructureKind::Acpi, "extended_checksum_ok", Check, "extended checksum ", ""},
    {TStructureKind::Mp, "configuration_table_address", Address32, "configuration table at ", ""},
    {TStructureKind::Pir, "slot_entries", Decimal, "", " slot entries"},
    {TStructureKind::Bios32, "entry_point", Address32, "entry point at ", ""},
    {TStructureKind::Bios32, "revision", Decimal, "revision ", ""},
};

const TFieldWords* WordsOf(TStructureKind Kind, std::string_view Key)
{
    for (const TFieldWords& Words : FieldWords)
        if (Words.Kind == Kind && Words.Key == Key)
            return &Words;
    return nullptr;
}

// The field's value as its words show it.
std::string FieldText(const TStructureField& Field, TFieldShow Show)
{
    switch (Show) {
    case Quoted:
        return QuotedBytes(std::get<std::string>(Field.Value));
    case Check: {
        const std::optional<bool> Check = std::get<std::optional<bool>>(Field.Value);
        return !Check ? std::string() : *Check ? "ok" : "BAD";
    }
    case Address32:
        return FormatPrefixedHex(std::get<std::uint64_t>(Field.Value), 8);
    case Address64:
        return FormatPrefixedHex(std::get<std::uint64_t>(Field.Value), 16);
    case Decimal:
        break;
    }
    return std::to_string(std::get<std::uint64_t>(Field.Value));
}

std::uint64_t NumberOf(const TFirmwareStructure& Structure, std::string_view Key)
{
    return Structure.Number(Key).value_or(0);
}

// "Major.Minor" of two numbers.
std::string Version(std::uint64_t Major, std::uint64_t Minor)
{
    return std::to_string(Major) + "." + std::to_string(Minor);
}

// "Major.Minor" of one field that holds both: the bits above Shift are the
// major version, those below the minor (0x28 split at 4 is 2.8, 0x0100 split
// at 8 is 1.0).
std::string Split(std::uint64_t Value, unsigned Shift)
{
    return Version(Value >> Shift, Value & ((1u << Shift) - 1));
}

// The name with the version its fields give. The MP pointer's revision byte
// counts minor versions of 1.x.
std::string VersionedName(const TFirmwareStructure& S)
{
    switch (S.Kind) {
    case TStructureKind::Smbios2:
        return "SMBIOS " + Version(NumberOf(S, "major"), NumberOf(S, "minor")) + " entry point";
    case TStructureKind::Dmi:
        return "DMI entry point " + Split(NumberOf(S, "bcd_revision"), 4);
    case TStructureKind::Smbios3:
        return "SMBIOS " + Version(NumberOf(S, "major"), NumberOf(S, "minor")) + "." +
               std::to_string(NumberOf(S, "docrev")) + " entry point";
    case TStructureKind::Acpi:
        return "ACPI root pointer, revision " + std::to_string(NumberOf(S, "revision"));
    case TStructureKind::Mp:
        return "MP floating pointer 1." + std::to_string(NumberOf(S, "revision"));
    case TStructureKind::Pir:
        return "PCI IRQ routing table " + Split(NumberOf(S, "version"), 8);
    case TStructureKind::Pnp:
        return "Plug and Play header " + Split(NumberOf(S, "version"), 4);
    case TStructureKind::Bios32:
        break;
    }
    return "BIOS32 service directory";
}

// What the line calls a structure while its fields are missing.
std::string_view KindName(TStructureKind Kind)
{
    switch (Kind) {
    case TStructureKind::Smbios2:
        return "SMBIOS 2 entry point";
    case TStructureKind::Dmi:
        return "DMI entry point";
    case TStructureKind::Smbios3:
        return "SMBIOS 3 entry point";
    case TStructureKind::Acpi:
        return "ACPI root pointer";
    case TStructureKind::Mp:
        return "MP floating pointer";
    case TStructureKind::Pir:
        return "PCI IRQ routing table";
    case TStructureKind::Pnp:
        return "Plug and Play header";
    case TStructureKind::Bios32:
        break;
    }
    return "BIOS32 service directory";
}

std::string StatusPhrase(const TFirmwareStructure& Structure)
{
    const std::string Length = std::to_string(Structure.Length.value_or(0));
    switch (Structure.Truncation) {
    case TTruncation::HeaderPastEnd:
        return "truncated: its header runs past 0xFFFFF";
    case TTruncation::LengthTooShort:
        return "truncated: length " + Length + (Structure.Length.value_or(0) == 0 ? "" : ", too short for its header");
    case TTruncation::LengthPastEnd:
        return "truncated: " + Length + " bytes run past 0xFFFFF";
    case TTruncation::None:
        break;
    }
    return Structure.ChecksumOk.value_or(false) ? "checksum ok" : "checksum BAD";
}

std::string ItemLine(std::uint32_t Address, bool Faulty, std::string_view Rest)
{
    std::string Line = FormatPrefixedHex(Address, 5);
    Line.append(Faulty ? " ! " : "  ").append(Rest);
    return Line;
}

std::string ResetPhrase(const TResetVector& Reset)
{
    if (Reset.IsFarJump)
        return "reset vector  jmp far " + FarTargetText(Reset);
    std::string Phrase = "reset vector ";
    for (std::uint8_t Byte : Reset.Bytes)
        Phrase.append(" ").append(FormatHex(Byte, 2));
    return Phrase + ", not a far jump";
}

// "- 0xFFF00  text", a text's further lines indented under its first.
void AppendTextLine(std::string& Out, char Sign, const TReportText& Text)
{
    std::string Head(1, Sign);
    Head.append(" 0x").append(FormatHex(Text.Address, 5)).append("  ");
    Out.append(Head);
    for (char Character : NormaliseLineBreaks(Text.Text, "\n")) {
        if (Character == '\n')
            Out.append("\n").append(Head.size(), ' ');
        else
            Out.push_back(Character);
    }
    Out.append("\n");
}

}  // namespace

std::string FormatListing(const std::vector<TFirmwareText>& Texts)
{
    // Joined with LF; the breaks a text holds become LF too.
    std::string Listing = BuildFirmwareListing(Texts, "\n");
    if (Listing.empty())
        return Listing;
    std::string Text = Cp1252ToUtf8(NormaliseLineBreaks(Listing, "\n"));
    Text.append("\n");
    return Text;
}

std::string FormatFingerprint(const std::string& Fingerprint)
{
    return Fingerprint + "\n";
}

std::string FormatListingAndFingerprint(const std::vector<TFirmwareText>& Texts, const std::string& Fingerprint)
{
    std::string Text = FormatListing(Texts);
    Text.append("\n");
    Text.append("fingerprint: ").append(Fingerprint).append("\n");
    return Text;
}

namespace {

// The line of one structure, without a line end.
std::string FormatStructureLine(const TFirmwareStructure& Structure)
{
    std::string Rest = StructureName(Structure);
    Rest.append("  ").append(StatusPhrase(Structure));
    const char* Separator = "  ";
    for (const TStructureField& Field : Structure.Fields) {
        const TFieldWords* Words = WordsOf(Structure.Kind, Field.Rule->Key);
        const std::string Value = Words ? FieldText(Field, Words->Show) : std::string();
        if (Value.empty())
            continue;
        Rest.append(Separator).append(Words->Before).append(Value).append(Words->After);
        Separator = ", ";
    }
    const bool Faulty = Structure.Truncation != TTruncation::None || !Structure.ChecksumOk.value_or(false);
    return ItemLine(Structure.Address, Faulty, Rest);
}

}  // namespace

std::string FormatStructureLines(const TFirmwareStructures& Found)
{
    const std::string DatePhrase = "BIOS date  " + Found.BiosDate.value_or("none (not printable)");
    const struct {
        std::uint32_t Address;
        std::string Phrase;
    } FixedItems[] = {
        {ResetVectorAddress, ResetPhrase(Found.ResetVector)},
        {BiosDateAddress, DatePhrase},
        {ModelByteAddress, "model byte  0x" + FormatHex(Found.ModelByte, 2)},
    };

    // Both lists are in address order; a fixed item goes after a structure
    // at the same address.
    std::string Text;
    auto Next = Found.Structures.begin();
    for (const auto& Item : FixedItems) {
        for (; Next != Found.Structures.end() && Next->Address <= Item.Address; ++Next)
            Text.append(FormatStructureLine(*Next)).append("\n");
        Text.append(ItemLine(Item.Address, false, Item.Phrase)).append("\n");
    }
    for (; Next != Found.Structures.end(); ++Next)
        Text.append(FormatStructureLine(*Next)).append("\n");
    return Text;
}

std::string StructureName(const TFirmwareStructure& Structure)
{
    if (Structure.Fields.empty())
        return std::string(KindName(Structure.Kind));
    return VersionedName(Structure);
}

std::string FarTargetText(const TResetVector& Reset)
{
    return FormatHex(Reset.Segment, 4) + ":" + FormatHex(Reset.Offset, 4);
}

std::string AreaName(const TSegmentArea& Area)
{
    switch (Area.Kind) {
    case TAreaKind::Structure:
        return StructureName(*Area.Structure) + " at " + FirmwareAddressText(Area.Range.Address);
    case TAreaKind::SmbiosTable:
        return "SMBIOS tables at " + FirmwareAddressText(Area.Range.Address) + ", " +
               std::to_string(Area.Range.Length) + " bytes (" + StructureName(*Area.Structure) + " at " +
               FirmwareAddressText(Area.Structure->Address) + ")";
    case TAreaKind::TextWindow:
        return "the top 8 KiB, where the texts are listed";
    case TAreaKind::FixedItems:
        break;
    }
    return "reset vector, BIOS date and model byte";
}

namespace {

// The lines of the changed ranges; empty when nothing changed.
std::string FormatChangedRanges(const TReportComparison& Comparison)
{
    std::string Text;
    if (!Comparison.Changed)
        return Text;
    if (!Comparison.Ranges) {
        Text.append("the report file has no block digests (an older fwreport-cli wrote it): "
                    "the changed ranges cannot be named")
            .append("\n");
        return Text;
    }
    if (Comparison.Ranges->empty() && Comparison.OldDigest != Comparison.NewDigest) {
        // Eight bytes of each block's digest agree where the whole digest
        // does not: a chance of 2^-64 per block, or a file edited by hand.
        Text.append("no block digest differs: the changed bytes cannot be located").append("\n");
        return Text;
    }
    for (const TChangedRange& Range : *Comparison.Ranges) {
        const std::uint32_t Last = Range.Range.Address + Range.Range.Length - 1;
        Text.append("changed ").append(FirmwareAddressText(Range.Range.Address)).append("-");
        Text.append(FirmwareAddressText(Last)).append(" (").append(std::to_string(Range.Range.Length));
        Text.append(" bytes): ");
        if (Range.Overlaps.empty())
            Text.append("no known structure");
        for (std::size_t Index = 0; Index < Range.Overlaps.size(); ++Index)
            Text.append(Index == 0 ? "" : "; ").append(AreaName(Range.Overlaps[Index]));
        Text.append("\n");
    }
    return Text;
}

}  // namespace

std::string FormatComparison(const TReportComparison& Comparison)
{
    std::string Text;
    if (!Comparison.Changed) {
        Text.append("unchanged: ").append(Comparison.NewFingerprint).append("\n");
        return Text;
    }
    Text.append("old fingerprint: ").append(Comparison.OldFingerprint).append("\n");
    Text.append("new fingerprint: ").append(Comparison.NewFingerprint).append("\n");
    Text.append(FormatChangedRanges(Comparison));
    if (Comparison.Removed.empty() && Comparison.Added.empty()) {
        Text.append("the texts are the same: the code or data changed, not the texts").append("\n");
        return Text;
    }

    // One list in address order, what went before what came at the same
    // address, so a text changed in place reads as "-" then "+".
    auto Removed = Comparison.Removed.begin();
    auto Added = Comparison.Added.begin();
    while (Removed != Comparison.Removed.end() || Added != Comparison.Added.end()) {
        if (Added == Comparison.Added.end() ||
            (Removed != Comparison.Removed.end() && Removed->Address <= Added->Address))
            AppendTextLine(Text, '-', *Removed++);
        else
            AppendTextLine(Text, '+', *Added++);
    }
    return Text;
}

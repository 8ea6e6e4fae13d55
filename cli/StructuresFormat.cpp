#include "StructuresFormat.h"

#include "CliFormat.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <initializer_list>
#include <iterator>

namespace {

using TJson = nlohmann::ordered_json;

// Value as "0x" and at least Digits upper-case hex digits (Prefix false:
// the digits alone).
std::string Hex(std::uint64_t Value, int Digits, bool Prefix = true)
{
    char Text[24];
    std::snprintf(Text, sizeof Text, Prefix ? "0x%0*llX" : "%0*llX", Digits, static_cast<unsigned long long>(Value));
    return Text;
}

// Firmware bytes in quotes; anything but printable ASCII as \xNN, so that a
// stray control byte cannot upset the terminal.
std::string QuotedBytes(std::string_view Bytes)
{
    std::string Text = "'";
    for (char Character : Bytes) {
        if (Character >= 0x20 && Character <= 0x7E && Character != '\\')
            Text.push_back(Character);
        else
            Text.append("\\x").append(Hex(static_cast<std::uint8_t>(Character), 2, false));
    }
    return Text + "'";
}

// How a field shows on the plain line.
enum class TShow {
    Hidden,   // JSON only: the name carries it (a version, say)
    Decimal,
    Hex8,     // 0x and 8 digits: a dword address
    Hex16,    // a qword address
    Quoted,   // Text, as firmware bytes
    Check,    // Number: 0 BAD, 1 ok, 2 not judged (JSON null, not shown)
};

// How one field of a kind of structure is written, the same way for both
// outputs, so that each kind is described once: its JSON member and its
// words on the plain line.
struct TFieldLayout {
    const char* Key;     // the JSON member
    TShow Show;
    const char* Phrase;  // the plain words, "%s" for the value
};

struct TField {
    const TFieldLayout* Layout;
    std::uint64_t Number;
    std::string_view Text;  // TShow::Quoted: into the structure's fields
};

using enum TShow;
constexpr TFieldLayout Smbios2Layout[] = {
    {"major", Hidden, ""},
    {"minor", Hidden, ""},
    {"table_address", Hex8, "tables at %s"},
    {"table_length", Decimal, "%s bytes"},
    {"structure_count", Decimal, "%s structures"},
};
constexpr TFieldLayout DmiLayout[] = {
    {"table_address", Hex8, "tables at %s"},
    {"table_length", Decimal, "%s bytes"},
    {"structure_count", Decimal, "%s structures"},
    {"bcd_revision", Hidden, ""},
};
constexpr TFieldLayout Smbios3Layout[] = {
    {"major", Hidden, ""},
    {"minor", Hidden, ""},
    {"docrev", Hidden, ""},
    {"table_address", Hex16, "tables at %s"},
    {"table_maximum_size", Decimal, "at most %s bytes"},
};
constexpr TFieldLayout AcpiLayout[] = {
    {"oem_id", Quoted, "OEM %s"},
    {"revision", Hidden, ""},
    {"rsdt_address", Hex8, "RSDT at %s"},
    {"xsdt_address", Hex16, "XSDT at %s"},                   // revision 2 and later
    {"extended_checksum_ok", Check, "extended checksum %s"},  // likewise
};
constexpr TFieldLayout MpLayout[] = {
    {"specification_revision", Hidden, ""},
    {"configuration_table_address", Hex8, "configuration table at %s"},
};
constexpr TFieldLayout PirLayout[] = {
    {"version", Hidden, ""},
    {"slot_entries", Decimal, "%s slot entries"},
};
constexpr TFieldLayout PnpLayout[] = {
    {"version", Hidden, ""},
};
constexpr TFieldLayout Bios32Layout[] = {
    {"entry_point", Hex8, "entry point at %s"},
    {"revision", Decimal, "revision %s"},
};

constexpr std::size_t MostFields = 5;

struct TDescription {
    char Name[48] = "";  // with the version, where the fields give one
    TField Fields[MostFields] = {};
    std::size_t Count = 0;

    // The fields laid out from Layout on, as many as there are Values (at
    // most MostFields, and no more than Layout has), with those values.
    void Set(const TFieldLayout* Layout, std::initializer_list<std::uint64_t> Values)
    {
        for (std::uint64_t Value : Values)
            Fields[Count++] = TField{Layout++, Value, {}};
    }
};

TDescription Describe(const TFirmwareStructure& Structure)
{
    TDescription D;
    const TStructureFields& Any = Structure.Fields;
    if (const auto* F = std::get_if<TSmbios2Fields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "SMBIOS %u.%u entry point", F->Major, F->Minor);
        D.Set(Smbios2Layout, {F->Major, F->Minor, F->TableAddress, F->TableLength, F->StructureCount});
    } else if (const auto* F = std::get_if<TDmiFields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "DMI entry point %u.%u", F->BcdRevision >> 4, F->BcdRevision & 0x0Fu);
        D.Set(DmiLayout, {F->TableAddress, F->TableLength, F->StructureCount, F->BcdRevision});
    } else if (const auto* F = std::get_if<TSmbios3Fields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "SMBIOS %u.%u.%u entry point", F->Major, F->Minor, F->Docrev);
        D.Set(Smbios3Layout, {F->Major, F->Minor, F->Docrev, F->TableAddress, F->TableMaximumSize});
    } else if (const auto* F = std::get_if<TAcpiFields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "ACPI root pointer, revision %u", F->Revision);
        // Check: 0 BAD, 1 ok, 2 not judged.
        if (F->XsdtAddress)
            D.Set(AcpiLayout, {0, F->Revision, F->RsdtAddress, *F->XsdtAddress, F->ExtendedChecksumOk.value_or(2)});
        else
            D.Set(AcpiLayout, {0, F->Revision, F->RsdtAddress});
        D.Fields[0].Text = std::string_view(F->OemId.data(), F->OemId.size());
    } else if (const auto* F = std::get_if<TMpFields>(&Any)) {
        // The revision byte counts minor versions of 1.x: 1 is 1.1, 4 is 1.4.
        std::snprintf(D.Name, sizeof D.Name, "MP floating pointer 1.%u", F->SpecificationRevision);
        D.Set(MpLayout, {F->SpecificationRevision, F->ConfigurationTableAddress});
    } else if (const auto* F = std::get_if<TPirFields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "PCI IRQ routing table %u.%u", F->Version >> 8, F->Version & 0xFFu);
        D.Set(PirLayout, {F->Version, F->SlotEntries});
    } else if (const auto* F = std::get_if<TPnpFields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "Plug and Play header %u.%u", F->Version >> 4, F->Version & 0x0Fu);
        D.Set(PnpLayout, {F->Version});
    } else if (const auto* F = std::get_if<TBios32Fields>(&Any)) {
        std::snprintf(D.Name, sizeof D.Name, "BIOS32 service directory");
        D.Set(Bios32Layout, {F->EntryPoint, F->Revision});
    } else {
        // The fields, version included, lie past the region's end. In
        // TStructureKind's order.
        static constexpr const char* BareNames[] = {
            "SMBIOS 2 entry point", "DMI entry point", "SMBIOS 3 entry point", "ACPI root pointer",
            "MP floating pointer", "PCI IRQ routing table", "Plug and Play header", "BIOS32 service directory",
        };
        static_assert(std::size(BareNames) == static_cast<std::size_t>(TStructureKind::Bios32) + 1);
        std::snprintf(D.Name, sizeof D.Name, "%s", BareNames[static_cast<std::size_t>(Structure.Kind)]);
    }
    return D;
}

std::string FieldValue(const TField& Field)
{
    switch (Field.Layout->Show) {
    case TShow::Hex8:
        return Hex(Field.Number, 8);
    case TShow::Hex16:
        return Hex(Field.Number, 16);
    case TShow::Quoted:
        return QuotedBytes(Field.Text);
    case TShow::Check:
        return Field.Number != 0 ? "ok" : "BAD";
    case TShow::Hidden:
    case TShow::Decimal:
        break;
    }
    return std::to_string(Field.Number);
}

TJson FieldJson(const TField& Field)
{
    if (Field.Layout->Show == TShow::Quoted)
        return Cp1252ToUtf8(Field.Text);
    if (Field.Layout->Show == TShow::Check)
        return Field.Number == 2 ? TJson() : TJson(Field.Number != 0);
    return Field.Number;
}

std::string StatusPhrase(const TFirmwareStructure& Structure)
{
    const unsigned long Length = Structure.Length.value_or(0);
    char Text[64];
    switch (Structure.Truncation) {
    case TTruncation::HeaderPastEnd:
        return "truncated: its header runs past 0xFFFFF";
    case TTruncation::LengthTooShort:
        std::snprintf(Text, sizeof Text, "truncated: length %lu%s", Length,
                      Length == 0 ? "" : ", too short for its header");
        return Text;
    case TTruncation::LengthPastEnd:
        std::snprintf(Text, sizeof Text, "truncated: %lu bytes run past 0xFFFFF", Length);
        return Text;
    case TTruncation::None:
        break;
    }
    return Structure.ChecksumOk.value_or(false) ? "checksum ok" : "checksum BAD";
}

std::string ItemLine(std::uint32_t Address, bool Faulty, std::string_view Rest)
{
    std::string Line = Hex(Address, 5);
    Line.append(Faulty ? " ! " : "  ").append(Rest);
    return Line;
}

// "F000:E05B"
std::string FarTarget(const TResetVector& Reset)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04X:%04X", Reset.Segment, Reset.Offset);
    return Text;
}

}  // namespace

std::string StructureName(const TFirmwareStructure& Structure)
{
    return Describe(Structure).Name;
}

std::string AreaName(const TSegmentArea& Area)
{
    switch (Area.Kind) {
    case TAreaKind::Structure:
        return StructureName(*Area.Structure) + " at " + Hex(Area.Range.Address, 5);
    case TAreaKind::SmbiosTable:
        return "SMBIOS tables at " + Hex(Area.Range.Address, 5) + ", " + std::to_string(Area.Range.Length) +
               " bytes (" + StructureName(*Area.Structure) + " at " + Hex(Area.Structure->Address, 5) + ")";
    case TAreaKind::TextWindow:
        return "the top 8 KiB, where the texts are listed";
    case TAreaKind::FixedItems:
        break;
    }
    return "reset vector, BIOS date and model byte";
}

std::string FormatStructureLine(const TFirmwareStructure& Structure)
{
    const TDescription Description = Describe(Structure);
    std::string Rest = Description.Name;
    Rest.append("  ").append(StatusPhrase(Structure));
    const char* Separator = "  ";
    for (std::size_t Index = 0; Index < Description.Count; ++Index) {
        const TField& Field = Description.Fields[Index];
        const TFieldLayout& Layout = *Field.Layout;
        if (Layout.Show == TShow::Hidden || (Layout.Show == TShow::Check && Field.Number == 2))
            continue;
        char Phrase[64];
        std::snprintf(Phrase, sizeof Phrase, Layout.Phrase, FieldValue(Field).c_str());
        Rest.append(Separator).append(Phrase);
        Separator = ", ";
    }
    const bool Faulty = Structure.Truncation != TTruncation::None || !Structure.ChecksumOk.value_or(false);
    return ItemLine(Structure.Address, Faulty, Rest);
}

std::string FormatStructureLines(const TFirmwareStructures& Found, std::string_view Newline)
{
    const TResetVector& Reset = Found.ResetVector;
    char ResetPhrase[48];
    if (Reset.IsFarJump) {
        std::snprintf(ResetPhrase, sizeof ResetPhrase, "reset vector  jmp far %s", FarTarget(Reset).c_str());
    } else {
        std::snprintf(ResetPhrase, sizeof ResetPhrase, "reset vector  %02X %02X %02X %02X %02X, not a far jump",
                      Reset.Bytes[0], Reset.Bytes[1], Reset.Bytes[2], Reset.Bytes[3], Reset.Bytes[4]);
    }
    char ModelPhrase[24];
    std::snprintf(ModelPhrase, sizeof ModelPhrase, "model byte  0x%02X", Found.ModelByte);
    const std::string DatePhrase = "BIOS date  " + Found.BiosDate.value_or("none (not printable)");
    const struct {
        std::uint32_t Address;
        const char* Phrase;
    } FixedItems[] = {
        {ResetVectorAddress, ResetPhrase},
        {BiosDateAddress, DatePhrase.c_str()},
        {ModelByteAddress, ModelPhrase},
    };

    // Both lists are in address order; a fixed item goes after a structure
    // at the same address.
    std::string Text;
    auto Next = Found.Structures.begin();
    for (const auto& Item : FixedItems) {
        for (; Next != Found.Structures.end() && Next->Address <= Item.Address; ++Next)
            Text.append(FormatStructureLine(*Next)).append(Newline);
        Text.append(ItemLine(Item.Address, false, Item.Phrase)).append(Newline);
    }
    for (; Next != Found.Structures.end(); ++Next)
        Text.append(FormatStructureLine(*Next)).append(Newline);
    return Text;
}

void AppendStructureMembers(TJson& Object, const TFirmwareStructures& Found)
{
    TJson Structures = TJson(nlohmann::json::value_t::array);
    for (const TFirmwareStructure& Structure : Found.Structures) {
        const TDescription Description = Describe(Structure);
        TJson FieldsObject = TJson(nlohmann::json::value_t::object);
        for (std::size_t Index = 0; Index < Description.Count; ++Index)
            FieldsObject[Description.Fields[Index].Layout->Key] = FieldJson(Description.Fields[Index]);

        TJson& Item = Structures.emplace_back(TJson(nlohmann::json::value_t::object));
        Item["anchor"] = StructureAnchor(Structure.Kind);
        Item["address"] = Structure.Address;
        // A member left as it is made is null: not there, or not judged.
        if (TJson& Length = Item["length"]; Structure.Length)
            Length = *Structure.Length;
        if (TJson& ChecksumOk = Item["checksum_ok"]; Structure.ChecksumOk)
            ChecksumOk = *Structure.ChecksumOk;
        Item["truncated"] = Structure.Truncation != TTruncation::None;
        Item["fields"] = std::move(FieldsObject);
    }
    Object["structures"] = std::move(Structures);
    if (TJson& Date = Object["bios_date"]; Found.BiosDate)
        Date = *Found.BiosDate;
    Object["model_byte"] = Found.ModelByte;

    // Lower-case hex, as "sha1" is.
    const TResetVector& Reset = Found.ResetVector;
    char Bytes[16];
    std::snprintf(Bytes, sizeof Bytes, "%02x%02x%02x%02x%02x", Reset.Bytes[0], Reset.Bytes[1], Reset.Bytes[2],
                  Reset.Bytes[3], Reset.Bytes[4]);
    TJson ResetObject;
    ResetObject["bytes"] = Bytes;
    if (TJson& Target = ResetObject["target"]; Reset.IsFarJump)
        Target = FarTarget(Reset);
    Object["reset_vector"] = std::move(ResetObject);
}

#include "StructuresFormat.h"

#include "CliFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using TJson = nlohmann::ordered_json;

// Value as at least Digits hex digits, without a prefix.
std::string HexDigits(std::uint64_t Value, int Digits, bool Upper = true)
{
    const char* Alphabet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string Text;
    do {
        Text.insert(Text.begin(), Alphabet[Value & 0x0F]);
        Value >>= 4;
    } while (Value != 0 || static_cast<int>(Text.size()) < Digits);
    return Text;
}

std::string Hex(std::uint64_t Value, int Digits)
{
    return "0x" + HexDigits(Value, Digits);
}

// 0x28 as "2.8".
std::string BcdVersion(std::uint8_t Value)
{
    return std::to_string(Value >> 4) + "." + std::to_string(Value & 0x0F);
}

// Firmware bytes in quotes; anything but printable ASCII as \xNN, so that a
// stray control byte cannot upset the terminal.
std::string Quoted(std::string_view Bytes)
{
    std::string Text = "'";
    for (char Character : Bytes) {
        if (Character >= 0x20 && Character <= 0x7E && Character != '\\')
            Text.push_back(Character);
        else
            Text.append("\\x").append(HexDigits(static_cast<std::uint8_t>(Character), 2));
    }
    return Text + "'";
}

std::string TablesPhrase(std::uint64_t Address, int Digits, std::uint32_t Bytes, std::uint32_t Count)
{
    return "tables at " + Hex(Address, Digits) + ", " + std::to_string(Bytes) + " bytes, " + std::to_string(Count) +
           " structures";
}

// The name of a structure whose fields, version included, lie past the end.
std::string BareName(TStructureKind Kind)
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

// The structure's name with its version, and what its fields say.
std::pair<std::string, std::string> Describe(const TFirmwareStructure& Structure)
{
    struct TDescriber {
        std::pair<std::string, std::string> operator()(std::monostate) const { return {}; }
        std::pair<std::string, std::string> operator()(const TSmbios2Fields& F) const
        {
            return {"SMBIOS " + std::to_string(F.Major) + "." + std::to_string(F.Minor) + " entry point",
                    TablesPhrase(F.TableAddress, 8, F.TableLength, F.StructureCount)};
        }
        std::pair<std::string, std::string> operator()(const TDmiFields& F) const
        {
            return {"DMI entry point " + BcdVersion(F.BcdRevision),
                    TablesPhrase(F.TableAddress, 8, F.TableLength, F.StructureCount)};
        }
        std::pair<std::string, std::string> operator()(const TSmbios3Fields& F) const
        {
            return {"SMBIOS " + std::to_string(F.Major) + "." + std::to_string(F.Minor) + "." +
                        std::to_string(F.Docrev) + " entry point",
                    "tables at " + Hex(F.TableAddress, 16) + ", at most " + std::to_string(F.TableMaximumSize) +
                        " bytes"};
        }
        std::pair<std::string, std::string> operator()(const TAcpiFields& F) const
        {
            std::string Details = "OEM " + Quoted(F.OemId) + ", RSDT at " + Hex(F.RsdtAddress, 8);
            if (F.XsdtAddress)
                Details += ", XSDT at " + Hex(*F.XsdtAddress, 16);
            if (F.ExtendedChecksumOk)
                Details += *F.ExtendedChecksumOk ? ", extended checksum ok" : ", extended checksum BAD";
            return {"ACPI root pointer, revision " + std::to_string(F.Revision), Details};
        }
        std::pair<std::string, std::string> operator()(const TMpFields& F) const
        {
            // The revision byte counts minor versions of 1.x: 1 is 1.1, 4 is 1.4.
            return {"MP floating pointer 1." + std::to_string(F.SpecificationRevision),
                    "configuration table at " + Hex(F.ConfigurationTableAddress, 8)};
        }
        std::pair<std::string, std::string> operator()(const TPirFields& F) const
        {
            return {"PCI IRQ routing table " + std::to_string(F.Version >> 8) + "." + std::to_string(F.Version & 0xFF),
                    std::to_string(F.SlotEntries) + " slot entries"};
        }
        std::pair<std::string, std::string> operator()(const TPnpFields& F) const
        {
            return {"Plug and Play header " + BcdVersion(F.Version), ""};
        }
        std::pair<std::string, std::string> operator()(const TBios32Fields& F) const
        {
            return {"BIOS32 service directory",
                    "entry point at " + Hex(F.EntryPoint, 8) + ", revision " + std::to_string(F.Revision)};
        }
    };
    auto Description = std::visit(TDescriber{}, Structure.Fields);
    if (Description.first.empty())
        Description.first = BareName(Structure.Kind);
    return Description;
}

std::string StatusPhrase(const TFirmwareStructure& Structure)
{
    switch (Structure.Truncation) {
    case TTruncation::HeaderPastEnd:
        return "truncated: its header runs past 0xFFFFF";
    case TTruncation::LengthTooShort:
        return "truncated: length " + std::to_string(*Structure.Length) +
               (*Structure.Length == 0 ? "" : ", too short for its header");
    case TTruncation::LengthPastEnd:
        return "truncated: " + std::to_string(*Structure.Length) + " bytes run past 0xFFFFF";
    case TTruncation::None:
        break;
    }
    return *Structure.ChecksumOk ? "checksum ok" : "checksum BAD";
}

bool IsFaulty(const TFirmwareStructure& Structure)
{
    return Structure.Truncation != TTruncation::None || !Structure.ChecksumOk.value_or(false);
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
    return HexDigits(Reset.Segment, 4) + ":" + HexDigits(Reset.Offset, 4);
}

std::string ResetVectorPhrase(const TResetVector& Reset)
{
    if (Reset.IsFarJump)
        return "jmp far " + FarTarget(Reset);
    std::string Bytes;
    for (std::uint8_t Byte : Reset.Bytes)
        Bytes.append(Bytes.empty() ? "" : " ").append(HexDigits(Byte, 2));
    return Bytes + ", not a far jump";
}

TJson FieldsJson(const TStructureFields& Fields)
{
    struct TFieldsJson {
        TJson operator()(std::monostate) const { return TJson::object(); }
        TJson operator()(const TSmbios2Fields& F) const
        {
            return {{"major", F.Major}, {"minor", F.Minor}, {"table_address", F.TableAddress},
                    {"table_length", F.TableLength}, {"structure_count", F.StructureCount}};
        }
        TJson operator()(const TDmiFields& F) const
        {
            return {{"table_address", F.TableAddress}, {"table_length", F.TableLength},
                    {"structure_count", F.StructureCount}, {"bcd_revision", F.BcdRevision}};
        }
        TJson operator()(const TSmbios3Fields& F) const
        {
            return {{"major", F.Major}, {"minor", F.Minor}, {"docrev", F.Docrev},
                    {"table_maximum_size", F.TableMaximumSize}, {"table_address", F.TableAddress}};
        }
        TJson operator()(const TAcpiFields& F) const
        {
            TJson Object = {{"oem_id", Cp1252ToUtf8(F.OemId)}, {"revision", F.Revision}, {"rsdt_address", F.RsdtAddress}};
            if (F.XsdtAddress) {
                Object["xsdt_address"] = *F.XsdtAddress;
                Object["extended_checksum_ok"] = F.ExtendedChecksumOk ? TJson(*F.ExtendedChecksumOk) : TJson();
            }
            return Object;
        }
        TJson operator()(const TMpFields& F) const
        {
            return {{"specification_revision", F.SpecificationRevision},
                    {"configuration_table_address", F.ConfigurationTableAddress}};
        }
        TJson operator()(const TPirFields& F) const { return {{"version", F.Version}, {"slot_entries", F.SlotEntries}}; }
        TJson operator()(const TPnpFields& F) const { return {{"version", F.Version}}; }
        TJson operator()(const TBios32Fields& F) const
        {
            return {{"entry_point", F.EntryPoint}, {"revision", F.Revision}};
        }
    };
    return std::visit(TFieldsJson{}, Fields);
}

}  // namespace

std::string FormatStructureLine(const TFirmwareStructure& Structure)
{
    const auto [Name, Details] = Describe(Structure);
    std::string Rest = Name + "  " + StatusPhrase(Structure);
    if (!Details.empty())
        Rest.append("  ").append(Details);
    return ItemLine(Structure.Address, IsFaulty(Structure), Rest);
}

std::string FormatStructureLines(const TFirmwareStructures& Found, std::string_view Newline)
{
    std::vector<std::pair<std::uint32_t, std::string>> Lines;
    for (const TFirmwareStructure& Structure : Found.Structures)
        Lines.emplace_back(Structure.Address, FormatStructureLine(Structure));
    Lines.emplace_back(ResetVectorAddress,
                       ItemLine(ResetVectorAddress, false, "reset vector  " + ResetVectorPhrase(Found.ResetVector)));
    Lines.emplace_back(BiosDateAddress,
                       ItemLine(BiosDateAddress, false,
                                "BIOS date  " + Found.BiosDate.value_or("none: the 8 bytes are not all printable")));
    Lines.emplace_back(ModelByteAddress, ItemLine(ModelByteAddress, false, "model byte  " + Hex(Found.ModelByte, 2)));
    // The structures come in address order already; a fixed item goes after
    // a structure at the same address.
    std::stable_sort(Lines.begin(), Lines.end(),
                     [](const auto& Left, const auto& Right) { return Left.first < Right.first; });

    std::string Text;
    for (const auto& Line : Lines)
        Text.append(Line.second).append(Newline);
    return Text;
}

void AppendStructureMembers(TJson& Object, const TFirmwareStructures& Found)
{
    TJson Structures = TJson::array();
    for (const TFirmwareStructure& Structure : Found.Structures) {
        Structures.push_back({
            {"anchor", StructureAnchor(Structure.Kind)},
            {"address", Structure.Address},
            {"length", Structure.Length ? TJson(*Structure.Length) : TJson()},
            {"checksum_ok", Structure.ChecksumOk ? TJson(*Structure.ChecksumOk) : TJson()},
            {"truncated", Structure.Truncation != TTruncation::None},
            {"fields", FieldsJson(Structure.Fields)},
        });
    }
    Object["structures"] = std::move(Structures);
    Object["bios_date"] = Found.BiosDate ? TJson(*Found.BiosDate) : TJson();
    Object["model_byte"] = Found.ModelByte;

    // Lower-case hex, as "sha1" is.
    const TResetVector& Reset = Found.ResetVector;
    std::string Bytes;
    for (std::uint8_t Byte : Reset.Bytes)
        Bytes += HexDigits(Byte, 2, false);
    Object["reset_vector"] = {
        {"bytes", Bytes},
        {"target", Reset.IsFarJump ? TJson(FarTarget(Reset)) : TJson()},
    };
}

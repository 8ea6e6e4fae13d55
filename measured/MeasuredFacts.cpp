// SPDX-License-Identifier: MIT
#include "MeasuredFacts.h"

#include "ByteCursor.h"
#include "Replay.h"

#include <algorithm>
#include <span>

namespace {

constexpr std::string_view CertX509Guid = "a5c059a1-94e4-4aa7-87b5-ab155c2bf072";

// A fault in an event's own data; the event is then reported, not read.
struct EDataProblem {
    std::string What;
};

std::span<const std::uint8_t> AsBytes(std::string_view Text)
{
    return std::span(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
}

std::string_view AsText(std::span<const std::uint8_t> Bytes)
{
    return std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

void Need(const TByteCursor& Cursor, std::uint64_t Count, const char* What)
{
    if (!Cursor.Has(Count))
        throw EDataProblem{std::string(What) + " needs " + std::to_string(Count) + " bytes, " +
                           std::to_string(Cursor.Left()) + " are left"};
}

std::string Hex64(std::uint64_t Value)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string Text;
    do {
        Text.insert(Text.begin(), Digits[Value & 15]);
        Value >>= 4;
    } while (Value != 0);
    return "0x" + Text;
}

void AppendUtf8(std::string& Text, std::uint32_t Code)
{
    if (Code < 0x80) {
        Text.push_back(static_cast<char>(Code));
    } else if (Code < 0x800) {
        Text.push_back(static_cast<char>(0xC0 | (Code >> 6)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else if (Code < 0x10000) {
        Text.push_back(static_cast<char>(0xE0 | (Code >> 12)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    } else {
        Text.push_back(static_cast<char>(0xF0 | (Code >> 18)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 12) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | ((Code >> 6) & 0x3F)));
        Text.push_back(static_cast<char>(0x80 | (Code & 0x3F)));
    }
}

// UTF-16 big-endian, as a DER BMPString holds it.
std::string Utf16BeToUtf8(std::string_view Bytes)
{
    std::string Swapped(Bytes.size() & ~std::size_t{1}, '\0');
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        Swapped[I] = Bytes[I + 1];
        Swapped[I + 1] = Bytes[I];
    }
    return Utf16LeToUtf8(Swapped);
}

// The text of an action, tag or post code when it is plain ASCII text
// (a NUL at its end allowed); empty otherwise.
std::string PrintableText(std::string_view Data)
{
    while (!Data.empty() && Data.back() == '\0')
        Data.remove_suffix(1);
    if (Data.empty())
        return {};
    for (char Character : Data)
        if (static_cast<unsigned char>(Character) < 0x20 || static_cast<unsigned char>(Character) > 0x7E)
            return {};
    return std::string(Data);
}

// EFI_DEVICE_PATH_PROTOCOL nodes as text, in the usual short notation for
// the nodes that name firmware images; other nodes by type and subtype.
std::string DevicePathText(std::span<const std::uint8_t> Bytes)
{
    TByteCursor Cursor(Bytes);
    std::string Text;
    while (Cursor.Left() >= 4) {
        const std::uint8_t Type = Cursor.U8();
        const std::uint8_t SubType = Cursor.U8();
        const std::uint16_t Length = Cursor.U16();
        if (Length < 4 || !Cursor.Has(Length - 4u))
            return Text + (Text.empty() ? "" : "/") + "(bad node)";
        TByteCursor Node = Cursor.Sub(Length - 4u);
        if (Type == 0x7F && SubType == 0xFF)
            break;
        std::string Part;
        if (Type == 1 && SubType == 1 && Node.Left() >= 2) {
            const std::uint8_t Function = Node.U8();
            const std::uint8_t Device = Node.U8();
            Part = "Pci(" + Hex64(Device) + "," + Hex64(Function) + ")";
        } else if (Type == 1 && SubType == 3 && Node.Left() >= 20) {
            Node.U32();
            const std::uint64_t Start = Node.U64();
            const std::uint64_t End = Node.U64();
            Part = "MemoryMapped(" + Hex64(Start) + "," + Hex64(End) + ")";
        } else if (Type == 2 && SubType == 1 && Node.Left() >= 8) {
            const std::uint32_t Hid = Node.U32();
            const std::uint32_t Uid = Node.U32();
            Part = Hid == 0x0A0341D0u || Hid == 0x0A0841D0u ? "PciRoot(" + Hex64(Uid) + ")"
                                                             : "Acpi(" + Hex64(Hid) + "," + Hex64(Uid) + ")";
        } else if (Type == 4 && SubType == 4) {
            Part = Utf16LeToUtf8(AsText(Node.Rest()));
        } else if (Type == 4 && (SubType == 6 || SubType == 7) && Node.Left() >= 16) {
            Part = std::string(SubType == 6 ? "FvFile(" : "Fv(") + GuidText(AsText(Node.Take(16))) + ")";
        } else if (Type == 4 && SubType == 8 && Node.Left() >= 20) {
            Node.U32();
            const std::uint64_t Start = Node.U64();
            const std::uint64_t End = Node.U64();
            Part = "Offset(" + Hex64(Start) + "," + Hex64(End) + ")";
        } else {
            Part = "Path(" + std::to_string(Type) + "," + std::to_string(SubType) + ")";
        }
        if (!Text.empty())
            Text.push_back('/');
        Text += Part;
    }
    return Text;
}

// UEFI_VARIABLE_DATA: the GUID, the name's length in characters, the data's
// length in bytes, the name, the data.
struct TVariableData {
    std::string Guid;
    std::string Name;
    std::string Data;
};

TVariableData ReadVariableData(std::string_view Event)
{
    TByteCursor Cursor(AsBytes(Event));
    Need(Cursor, 32, "the variable's header");
    TVariableData Variable;
    Variable.Guid = GuidText(AsText(Cursor.Take(16)));
    const std::uint64_t NameLength = Cursor.U64();
    const std::uint64_t DataLength = Cursor.U64();
    if (NameLength > Cursor.Left() / 2)
        throw EDataProblem{"the variable's name of " + std::to_string(NameLength) + " characters runs past its event"};
    Variable.Name = Utf16LeToUtf8(AsText(Cursor.Take(NameLength * 2)));
    if (DataLength > Cursor.Left())
        throw EDataProblem{"the variable's data of " + std::to_string(DataLength) + " bytes runs past its event"};
    Variable.Data = Cursor.TakeString(DataLength);
    return Variable;
}

// The EFI_SIGNATURE_LISTs of a signature database, every size checked.
std::vector<TSignatureEntry> ReadSignatureLists(std::string_view Data)
{
    TByteCursor Cursor(AsBytes(Data));
    std::vector<TSignatureEntry> Entries;
    while (!Cursor.AtEnd()) {
        Need(Cursor, 28, "a signature list's header");
        const std::uint64_t Start = Cursor.Offset();
        const std::string Type = GuidText(AsText(Cursor.Take(16)));
        const std::uint32_t ListSize = Cursor.U32();
        const std::uint32_t HeaderSize = Cursor.U32();
        const std::uint32_t SignatureSize = Cursor.U32();
        const std::string At = " (list at byte " + std::to_string(Start) + ")";
        if (ListSize < 28 || ListSize - 28 > Cursor.Left())
            throw EDataProblem{"a signature list of " + std::to_string(ListSize) + " bytes does not fit" + At};
        TByteCursor List = Cursor.Sub(ListSize - 28u);
        if (HeaderSize > List.Left())
            throw EDataProblem{"a signature header of " + std::to_string(HeaderSize) + " bytes does not fit" + At};
        List.Take(HeaderSize);
        if (SignatureSize < 16 || List.Left() % SignatureSize != 0)
            throw EDataProblem{"signatures of " + std::to_string(SignatureSize) + " bytes do not fill the list" + At};
        while (!List.AtEnd()) {
            TSignatureEntry Entry;
            Entry.Type = Type;
            Entry.Owner = GuidText(AsText(List.Take(16)));
            const std::string Signature = List.TakeString(SignatureSize - 16u);
            Entry.Sha256 = DigestBytes(TpmAlgorithm::Sha256, Signature);
            if (Type == CertX509Guid)
                Entry.Subject = CertificateSubject(Signature);
            Entries.push_back(std::move(Entry));
        }
    }
    return Entries;
}

bool IsSignatureDatabase(std::string_view Name)
{
    return Name == "PK" || Name == "KEK" || Name == "db" || Name == "dbx" || Name == "dbt" || Name == "dbr";
}

bool IsFirmwareEvent(std::uint32_t Type)
{
    return Type == TcgEvent::CrtmVersion || Type == TcgEvent::CrtmContents || Type == TcgEvent::PostCode ||
           Type == TcgEvent::PostCode2 || Type == TcgEvent::EfiPlatformFirmwareBlob ||
           Type == TcgEvent::EfiPlatformFirmwareBlob2;
}

bool IsImageLoad(std::uint32_t Type)
{
    return Type == TcgEvent::EfiBootServicesDriver || Type == TcgEvent::EfiRuntimeServicesDriver ||
           Type == TcgEvent::EfiBootServicesApplication;
}

TFirmwareEvent ReadFirmwareEvent(const TLogEvent& Event)
{
    TFirmwareEvent Fact;
    Fact.Index = Event.Index;
    Fact.Pcr = Event.Pcr;
    Fact.Type = Event.Type;
    Fact.Digests = Event.Digests;
    TByteCursor Cursor(AsBytes(Event.Data));
    switch (Event.Type) {
    case TcgEvent::CrtmVersion:
        Fact.Text = Utf16LeToUtf8(Event.Data);
        break;
    case TcgEvent::EfiPlatformFirmwareBlob:
        Need(Cursor, 16, "the firmware blob");
        Fact.Base = Cursor.U64();
        Fact.Length = Cursor.U64();
        break;
    case TcgEvent::EfiPlatformFirmwareBlob2:
    case TcgEvent::PostCode2: {
        Need(Cursor, 1, "the blob's description size");
        const std::uint8_t Size = Cursor.U8();
        Need(Cursor, Size, "the blob's description");
        Fact.Text = Cursor.TakeString(Size);
        Need(Cursor, 16, "the blob's base and length");
        Fact.Base = Cursor.U64();
        Fact.Length = Cursor.U64();
        break;
    }
    case TcgEvent::PostCode:
        // Either a blob's base and length or a text ("POST CODE", "ACPI DATA").
        if (Event.Data.size() == 16 && PrintableText(Event.Data).empty()) {
            Fact.Base = Cursor.U64();
            Fact.Length = Cursor.U64();
        } else {
            Fact.Text = PrintableText(Event.Data);
        }
        break;
    default:
        break;
    }
    return Fact;
}

TDriverEvent ReadDriverEvent(const TLogEvent& Event)
{
    TDriverEvent Fact;
    Fact.Index = Event.Index;
    Fact.Pcr = Event.Pcr;
    Fact.Type = Event.Type;
    Fact.Digests = Event.Digests;
    if (IsImageLoad(Event.Type)) {
        // UEFI_IMAGE_LOAD_EVENT
        TByteCursor Cursor(AsBytes(Event.Data));
        Need(Cursor, 32, "the image load event");
        Fact.Base = Cursor.U64();
        Fact.Length = Cursor.U64();
        Cursor.U64();  // the link-time address
        const std::uint64_t PathLength = Cursor.U64();
        if (PathLength > Cursor.Left())
            throw EDataProblem{"the image's device path of " + std::to_string(PathLength) + " bytes runs past its event"};
        Fact.DevicePath = DevicePathText(Cursor.Take(PathLength));
    } else if (Event.Type == TcgEvent::EventTag && Event.Data.size() == 32 && Event.Data[0] == 7 &&
               Event.Data.substr(1, 7) == std::string_view("\0\0\0\x18\0\0\0", 7)) {
        // TCG_PCClientTaggedEvent of ID 7, an option ROM's execution: two
        // reserved bytes, the ROM's PCI function address, its SHA-1.
        TByteCursor Cursor(AsBytes(Event.Data));
        Cursor.Take(10);
        Fact.Text = "option ROM";
        Fact.DevicePath = "Pfa(" + Hex64(Cursor.U16()) + ")";
    } else {
        Fact.Text = PrintableText(Event.Data);
    }
    return Fact;
}

// DER: one tag and length, the content's span; definite lengths up to 4
// length bytes only.
struct TDerItem {
    std::uint8_t Tag = 0;
    TByteCursor Content{{}};
};

bool ReadDer(TByteCursor& Cursor, TDerItem& Item)
{
    if (Cursor.Left() < 2)
        return false;
    Item.Tag = Cursor.U8();
    std::uint64_t Length = Cursor.U8();
    if (Length & 0x80) {
        const unsigned Count = Length & 0x7F;
        if (Count == 0 || Count > 4 || !Cursor.Has(Count))
            return false;
        Length = 0;
        for (unsigned I = 0; I < Count; ++I)
            Length = (Length << 8) | Cursor.U8();
    }
    if (!Cursor.Has(Length))
        return false;
    Item.Content = Cursor.Sub(Length);
    return true;
}

std::string DerStringText(const TDerItem& Value)
{
    const std::string_view Bytes = AsText(Value.Content.Rest());
    switch (Value.Tag) {
    case 0x0C:  // UTF8String
    case 0x13:  // PrintableString
    case 0x16:  // IA5String
    case 0x14:  // T61String, Latin-1 in practice but ASCII in certificates
        return std::string(Bytes);
    case 0x1E:  // BMPString
        return Utf16BeToUtf8(Bytes);
    default:
        return {};
    }
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view Bytes)
{
    std::string Text;
    for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2) {
        std::uint32_t Unit = static_cast<std::uint8_t>(Bytes[I]) | (static_cast<std::uint8_t>(Bytes[I + 1]) << 8);
        if (Unit == 0)
            break;
        if (Unit >= 0xD800 && Unit <= 0xDBFF && I + 3 < Bytes.size()) {
            const std::uint32_t Low =
                static_cast<std::uint8_t>(Bytes[I + 2]) | (static_cast<std::uint8_t>(Bytes[I + 3]) << 8);
            if (Low >= 0xDC00 && Low <= 0xDFFF) {
                AppendUtf8(Text, 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
                I += 2;
                continue;
            }
        }
        if (Unit >= 0xD800 && Unit <= 0xDFFF)
            Unit = 0xFFFD;
        AppendUtf8(Text, Unit);
    }
    return Text;
}

std::string GuidText(std::string_view Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    // The first three fields are stored little-endian, the rest as bytes.
    static constexpr int Order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string Text;
    for (int I = 0; I < 16 && static_cast<std::size_t>(Order[I]) < Bytes.size(); ++I) {
        if (I == 4 || I == 6 || I == 8 || I == 10)
            Text.push_back('-');
        const auto Byte = static_cast<std::uint8_t>(Bytes[Order[I]]);
        Text.push_back(Digits[Byte >> 4]);
        Text.push_back(Digits[Byte & 15]);
    }
    return Text;
}

std::string CertificateSubject(std::string_view Der)
{
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version
    // OPTIONAL, serialNumber, signature, issuer, validity, subject, ... } }
    TByteCursor Cursor(AsBytes(Der));
    TDerItem Certificate, Tbs, Item;
    if (!ReadDer(Cursor, Certificate) || Certificate.Tag != 0x30 || !ReadDer(Certificate.Content, Tbs) ||
        Tbs.Tag != 0x30)
        return {};
    TByteCursor& Fields = Tbs.Content;
    if (!ReadDer(Fields, Item))
        return {};
    if (Item.Tag == 0xA0 && !ReadDer(Fields, Item))  // the version; then the serial number
        return {};
    for (int Skip = 0; Skip < 3; ++Skip)  // signature, issuer, validity
        if (!ReadDer(Fields, Item) || Item.Tag != 0x30)
            return {};
    TDerItem Subject;
    if (!ReadDer(Fields, Subject) || Subject.Tag != 0x30)
        return {};
    std::string CommonName, Organisation;
    TDerItem Set, Attribute, Oid, Value;
    while (ReadDer(Subject.Content, Set)) {
        if (Set.Tag != 0x31)
            return {};
        while (ReadDer(Set.Content, Attribute)) {
            if (Attribute.Tag != 0x30 || !ReadDer(Attribute.Content, Oid) || Oid.Tag != 0x06 ||
                !ReadDer(Attribute.Content, Value))
                return {};
            const std::string_view Id = AsText(Oid.Content.Rest());
            if (Id == std::string_view("\x55\x04\x03", 3) && CommonName.empty())
                CommonName = DerStringText(Value);
            else if (Id == std::string_view("\x55\x04\x0A", 3) && Organisation.empty())
                Organisation = DerStringText(Value);
        }
    }
    std::string Text;
    if (!CommonName.empty())
        Text = "CN=" + CommonName;
    if (!Organisation.empty())
        Text += (Text.empty() ? "O=" : ", O=") + Organisation;
    return Text;
}

const TPolicyVariable* TSecureBootPolicy::Variable(std::string_view Name) const
{
    for (auto Found = Variables.rbegin(); Found != Variables.rend(); ++Found)
        if (Found->Name == Name)
            return &*Found;
    return nullptr;
}

TMeasuredFacts ExtractMeasuredFacts(const TEventLog& Log)
{
    TMeasuredFacts Facts;
    for (const TLogEvent& Event : Log.Events) {
        try {
            if (IsFirmwareEvent(Event.Type)) {
                Facts.Firmware.push_back(ReadFirmwareEvent(Event));
            } else if (Event.Pcr == 2 && Event.Type != TcgEvent::NoAction && Event.Type != TcgEvent::Separator) {
                Facts.Drivers.push_back(ReadDriverEvent(Event));
            } else if (Event.Type == TcgEvent::EfiBootServicesDriver ||
                       Event.Type == TcgEvent::EfiRuntimeServicesDriver) {
                Facts.Drivers.push_back(ReadDriverEvent(Event));
            } else if (Event.Type == TcgEvent::EfiVariableDriverConfig) {
                TVariableData Variable = ReadVariableData(Event.Data);
                TPolicyVariable Fact;
                Fact.Index = Event.Index;
                Fact.Pcr = Event.Pcr;
                Fact.Name = std::move(Variable.Name);
                Fact.VendorGuid = std::move(Variable.Guid);
                Fact.DataSize = Variable.Data.size();
                Fact.Digests = Event.Digests;
                Fact.IsSignatureDatabase = IsSignatureDatabase(Fact.Name);
                if (Fact.IsSignatureDatabase) {
                    try {
                        Fact.Entries = ReadSignatureLists(Variable.Data);
                    } catch (const EDataProblem& Problem) {
                        Fact.ListProblem = Problem.What;
                    }
                }
                if (Fact.Name == "SecureBoot" && !Variable.Data.empty())
                    Facts.Policy.SecureBoot = Variable.Data[0] != 0;
                Fact.Data = std::move(Variable.Data);
                Facts.Policy.Variables.push_back(std::move(Fact));
            } else if (Event.Type == TcgEvent::EfiVariableAuthority) {
                const TVariableData Variable = ReadVariableData(Event.Data);
                TAuthority Fact;
                Fact.Index = Event.Index;
                Fact.Pcr = Event.Pcr;
                Fact.Name = Variable.Name;
                Fact.Digests = Event.Digests;
                Fact.Sha256 = DigestBytes(TpmAlgorithm::Sha256, Variable.Data);
                // An EFI_SIGNATURE_DATA (owner, then the certificate), or for
                // some loaders the certificate alone.
                Fact.Subject = Variable.Data.size() > 16 ? CertificateSubject(std::string_view(Variable.Data).substr(16))
                                                         : std::string();
                if (Fact.Subject.empty())
                    Fact.Subject = CertificateSubject(Variable.Data);
                Facts.Policy.Authorities.push_back(std::move(Fact));
            }
        } catch (const EDataProblem& Problem) {
            Facts.Problems.push_back({Event.Index, EventTypeName(Event.Type) + ": " + Problem.What});
        }
    }
    return Facts;
}

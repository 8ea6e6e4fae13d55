// SPDX-License-Identifier: MIT
#include "UefiVariable.h"

#include "DerSubject.h"
#include "ByteCursor.h"
#include "Replay.h"
#include "UefiText.h"

namespace {

// The signature type of a list whose entries are X.509 certificates; only those entries get a
// Subject.
constexpr std::string_view CertX509Guid = "a5c059a1-94e4-4aa7-87b5-ab155c2bf072";

}  // namespace

TVariableData ReadVariableData(std::string_view Event)
{
    TByteCursor Cursor(AsBytes(Event));
    // The header is the vendor GUID followed by the 64-bit name length (in UTF-16 units) and the
    // 64-bit data length.
    TByteCursor Header = Cursor.Sub(32, "the variable's header");
    TVariableData Variable;
    Variable.Guid = GuidText(AsText(Header.Take(FieldSize::Guid)));
    const std::uint64_t NameLength = Header.U64();
    const std::uint64_t DataLength = Header.U64();
    // Comparing against half the bytes left, rather than doubling NameLength, keeps a huge length
    // from wrapping the product.
    if (NameLength > Cursor.Left() / 2)
        throw EParseError(Cursor.Offset(), "the variable's name of " + std::to_string(NameLength) +
                                                   " characters runs past its event");
    const std::uint64_t NameAt = Cursor.Offset();
    const std::string_view Name = AsText(Cursor.Take(NameLength * 2));
    // Checks each aligned code unit, because Utf16LeToUtf8 would otherwise stop quietly at an
    // embedded NUL and shorten the name.
    for (std::size_t I = 0; I + 1 < Name.size(); I += 2)
        if (Name[I] == '\0' && Name[I + 1] == '\0')
            throw EParseError(NameAt + I, "the variable's name holds a NUL before its end");
    Variable.Name = Utf16LeToUtf8(Name);
    if (DataLength > Cursor.Left())
        throw EParseError(Cursor.Offset(), "the variable's data of " + std::to_string(DataLength) +
                                                   " bytes runs past its event");
    Variable.Data = Cursor.TakeString(DataLength);
    // The data must end the event exactly; the message says "1 byte follows" or "N bytes follow".
    if (!Cursor.AtEnd())
        throw EParseError(Cursor.Offset(), (Cursor.Left() == 1 ? std::string("1 byte follows") : std::to_string(Cursor.Left()) + " bytes follow") + " the variable's data");
    return Variable;
}

std::vector<TSignatureEntry> ReadSignatureLists(std::string_view Data)
{
    TByteCursor Cursor(AsBytes(Data));
    std::vector<TSignatureEntry> Entries;
    while (!Cursor.AtEnd()) {
        const std::uint64_t Start = Cursor.Offset();
        // Each list begins with 28 bytes: the type GUID, then the list size (header included), the
        // signature header size and the size of one signature.
        TByteCursor ListHeader = Cursor.Sub(28, "a signature list's header");
        const std::string Type = GuidText(AsText(ListHeader.Take(FieldSize::Guid)));
        const std::uint32_t ListSize = ListHeader.U32();
        const std::uint32_t HeaderSize = ListHeader.U32();
        const std::uint32_t SignatureSize = ListHeader.U32();
        const std::string At = " (list at byte " + std::to_string(Start) + ")";
        // Checking ListSize against 28 first keeps the subtraction from wrapping below zero.
        if (ListSize < 28 || ListSize - 28 > Cursor.Left())
            throw EParseError(Start, "a signature list of " + std::to_string(ListSize) + " bytes does not fit" + At);
        // Example: ListSize 76, HeaderSize 0, SignatureSize 48 leave 48 bytes, which hold one
        // entry of a 16-byte owner and 32 bytes of data.
        TByteCursor List = Cursor.Sub(ListSize - 28u);
        if (HeaderSize > List.Left())
            throw EParseError(List.Offset(),
                                  "a signature header of " + std::to_string(HeaderSize) + " bytes does not fit" + At);
        List.Take(HeaderSize);
        // The lower bound of 16 also rules out a zero SignatureSize before it is used as a
        // divisor, and it leaves room for the owner GUID.
        if (SignatureSize < 16 || List.Left() % SignatureSize != 0)
            throw EParseError(List.Offset(), "signatures of " + std::to_string(SignatureSize) +
                                                     " bytes do not fill the list" + At);
        while (!List.AtEnd()) {
            TSignatureEntry Entry;
            Entry.Type = Type;
            Entry.Owner = GuidText(AsText(List.Take(16)));
            const std::string Signature = List.TakeString(SignatureSize - 16u);
            // The hash covers only the entry's data, not its owner GUID.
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

TLoadOption ReadLoadOption(std::string_view Data)
{
    TByteCursor Cursor(AsBytes(Data));
    TLoadOption Option;
    // An EFI_LOAD_OPTION is a 32-bit attribute word, a 16-bit device path length, the NUL-ended
    // UTF-16 description, then the device path.
    Option.Attributes = Cursor.U32("the boot option's attributes");
    const std::uint16_t PathLength = Cursor.U16("the boot option's path length");
    // The description runs to its NUL.
    std::string Description;
    for (;;) {
        // Reads one 2-byte code unit at a time; a description with no 00 00 before the end throws
        // from Take.
        const std::span<const std::uint8_t> Unit = Cursor.Take(2, "the boot option's description and its NUL");
        if (Unit[0] == 0 && Unit[1] == 0)
            break;
        Description.append(AsText(Unit));
    }
    Option.Description = Utf16LeToUtf8(Description);
    // The path is taken at exactly its stated length, so a length past the end throws instead of
    // reading on.
    Option.FilePath = ReadDevicePath(Cursor.Take(PathLength, "the boot option's device path"));
    // Optional data may follow; it is the loader's, not read here.
    return Option;
}

std::vector<std::uint16_t> ReadBootOrder(std::string_view Data)
{
    TByteCursor Cursor(AsBytes(Data));
    // An odd length is reported at its last byte: 5 bytes give a fault at byte 4.
    if (Data.size() % 2 != 0)
        throw EParseError(Data.size() - 1, "BootOrder of whole 2-byte numbers");
    std::vector<std::uint16_t> Order;
    while (!Cursor.AtEnd())
        Order.push_back(Cursor.U16());
    return Order;
}

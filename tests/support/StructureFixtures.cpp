/*
 * Encodes firmware structures byte by byte for tests that find and list them: SMBIOS 2 and 3 entry
 * points, an ACPI root pointer, an MP floating pointer, a PCI IRQ routing table, a Plug and Play
 * header and a BIOS32 directory. Each builder appends the fields in layout order with
 * little-endian integers, then passes the result through WithChecksum so the covered bytes sum to
 * zero mod 256. StructuresRegion places one of each, plus a bad-checksum copy and a zero-length
 * copy. StructuresListing is the listing expected for that region.
 */
#include "StructureFixtures.h"

#include "RegionFixtures.h"

namespace {

// Writes the least significant byte first: 0x1234 over 2 bytes gives 0x34 then 0x12.
std::string LittleEndian(std::uint64_t Value, int Bytes)
{
    std::string Text;
    for (int Index = 0; Index < Bytes; ++Index)
        Text.push_back(static_cast<char>((Value >> (8 * Index)) & 0xFF));
    return Text;
}

}  // namespace

std::string Le16(std::uint16_t Value) { return LittleEndian(Value, 2); }
std::string Le32(std::uint32_t Value) { return LittleEndian(Value, 4); }
std::string Le64(std::uint64_t Value) { return LittleEndian(Value, 8); }

// Zeroes the checksum byte before summing, so any old value does not count. It then sets that byte
// so the first Covered bytes total a multiple of 256: a sum of 0x1F3 gives 0x0D, a sum of 0 gives
// 0. Bytes past Covered are left out.
std::string WithChecksum(std::string Bytes, std::size_t ChecksumOffset, std::size_t Covered)
{
    Bytes[ChecksumOffset] = 0;
    unsigned Sum = 0;
    for (std::size_t Index = 0; Index < Covered; ++Index)
        Sum += static_cast<unsigned char>(Bytes[Index]);
    Bytes[ChecksumOffset] = static_cast<char>((0x100 - (Sum & 0xFF)) & 0xFF);
    return Bytes;
}

std::string Smbios2Entry(std::uint8_t Major, std::uint8_t Minor, std::uint32_t TableAddress,
                         std::uint16_t TableLength, std::uint16_t Count)
{
    // The 15-byte DMI part stores the table length, address and count, then the version with Major
    // in the high nibble and Minor in the low nibble, so 2.8 gives 0x28.
    std::string Dmi = "_DMI_" + std::string(1, '\0') + Le16(TableLength) + Le32(TableAddress) + Le16(Count) +
                      std::string(1, static_cast<char>((Major << 4) | Minor));
    Dmi = WithChecksum(Dmi, 5, 15);
    // Sixteen bytes come before the DMI part, so the whole entry is 31 bytes and its DMI part
    // starts 16 bytes in, as at 0xF0810 for 0xF0800. The DMI checksum is set first because the
    // outer sum over all 31 bytes includes it.
    std::string Entry = "_SM_" + std::string(1, '\0') + "\x1F" + std::string(1, static_cast<char>(Major)) +
                        std::string(1, static_cast<char>(Minor)) + Le16(0x00B0) + std::string(6, '\0') + Dmi;
    return WithChecksum(Entry, 4, 0x1F);
}

std::string Smbios3Entry(std::uint8_t Major, std::uint8_t Minor, std::uint8_t Docrev, std::uint32_t MaximumSize,
                         std::uint64_t TableAddress)
{
    // The entry is 24 bytes long, with a 64-bit table address and a checksum at offset 5 that
    // covers all of it.
    std::string Entry = "_SM3_" + std::string(1, '\0') + "\x18" + std::string(1, static_cast<char>(Major)) +
                        std::string(1, static_cast<char>(Minor)) + std::string(1, static_cast<char>(Docrev)) +
                        "\x01" + std::string(1, '\0') + Le32(MaximumSize) + Le64(TableAddress);
    return WithChecksum(Entry, 5, 0x18);
}

std::string AcpiRootPointer(std::uint8_t Revision, std::string_view OemId, std::uint32_t Rsdt, std::uint64_t Xsdt)
{
    // The first 20 bytes. OemId is appended as given, so it must be exactly six characters to keep
    // Revision at offset 15 and Rsdt at offset 16.
    std::string Pointer = "RSD PTR " + std::string(1, '\0') + std::string(OemId) +
                          std::string(1, static_cast<char>(Revision)) + Le32(Rsdt);
    // Below revision 2 only this 20-byte form is built, with its checksum at offset 8.
    if (Revision < 2)
        return WithChecksum(Pointer, 8, 20);
    // Revision 2 adds a length of 36, the 64-bit XSDT address and four zero bytes. The first
    // checksum is set before the extended one at offset 32, because the extended sum over all 36
    // bytes includes it.
    Pointer += Le32(36) + Le64(Xsdt) + std::string(4, '\0');
    Pointer = WithChecksum(Pointer, 8, 20);
    return WithChecksum(Pointer, 32, 36);
}

std::string MpFloatingPointer(std::uint8_t Revision, std::uint32_t ConfigurationTable)
{
    // The pointer is 16 bytes, with its checksum at offset 10 covering all of them.
    std::string Pointer = "_MP_" + Le32(ConfigurationTable) + "\x01" + std::string(1, static_cast<char>(Revision)) +
                          std::string(6, '\0');
    return WithChecksum(Pointer, 10, 16);
}

std::string PirTable(std::uint16_t Version, std::uint32_t SlotEntries)
{
    // A 32-byte header plus 16 bytes per slot, so two slots give 64. The size is stored in 16
    // bits, and the checksum at offset 31 covers the whole table, slots included.
    const std::uint32_t Size = 32 + 16 * SlotEntries;
    std::string Table = "$PIR" + Le16(Version) + Le16(static_cast<std::uint16_t>(Size)) + std::string(24, '\0');
    for (std::uint32_t Slot = 0; Slot < SlotEntries; ++Slot)
        Table += std::string(1, '\0') + std::string(1, static_cast<char>(Slot << 3)) + std::string(14, '\x11');
    return WithChecksum(Table, 31, Size);
}

std::string PnpHeader(std::uint8_t Version)
{
    // The header is 33 bytes, matching the length byte 0x21, with its checksum at offset 8.
    std::string Header = "$PnP" + std::string(1, static_cast<char>(Version)) + "\x21" + std::string(27, '\0');
    return WithChecksum(Header, 8, 0x21);
}

std::string Bios32Directory(std::uint32_t EntryPoint, std::uint8_t Revision)
{
    // The directory is 16 bytes, with its checksum at offset 10.
    std::string Directory =
        "_32_" + Le32(EntryPoint) + std::string(1, static_cast<char>(Revision)) + "\x01" + std::string(6, '\0');
    return WithChecksum(Directory, 10, 16);
}

std::string StructuresRegion()
{
    // The MP checksum byte is raised by one after it is set, so the sum misses by one and the
    // listing marks it BAD. The second Plug and Play copy has its length byte zeroed, which the
    // listing reports as truncated with length 0.
    std::string BadMp = MpFloatingPointer(4, 0x000F5A60);
    BadMp[10] = static_cast<char>(BadMp[10] + 1);
    std::string EmptyPnp = PnpHeader(0x10);
    EmptyPnp[5] = '\0';
    // The default 0xFF fill surrounds everything. The SMBIOS 2 entry at 0xF59F0 carries its DMI
    // part at 0xF5A00, and the listing gives that part its own line. The last 16 bytes are a
    // 5-byte jump, an 8-character date at 0xFFFF5, a zero, and the byte at 0xFFFFE listed as the
    // model byte.
    return TRegionBuilder()
        .Put(0xF5980, Smbios3Entry(3, 2, 0, 1200, 0x00000000000F7000))
        .Put(0xF59F0, Smbios2Entry(2, 8, 0x000F5A10, 388, 9))
        .Put(0xF5A20, AcpiRootPointer(2, "FWTEST", 0x07FE14A2, 0x0000000107FE1000))
        .Put(0xF5A50, BadMp)
        .Put(0xF6000, PirTable(0x0100, 2))
        .Put(0xF6100, PnpHeader(0x10))
        .Put(0xF6130, Bios32Directory(0x000F6200, 0))
        .Put(0xF6150, EmptyPnp)
        .Put(0xFFFF0, std::string("\xEA\x34\x12\x00\xF0", 5) + "04/01/24" + std::string(1, '\0') + "\xFC")
        .Region();
}

std::string StructuresListing(std::string_view Newline)
{
    // The expected lines, in address order. A '!' after the address marks an entry whose checksum
    // or length is wrong.
    static constexpr const char* Lines[] = {
        "0xF5980  SMBIOS 3.2.0 entry point  checksum ok  tables at 0x00000000000F7000, at most 1200 bytes",
        "0xF59F0  SMBIOS 2.8 entry point  checksum ok  tables at 0x000F5A10, 388 bytes, 9 structures",
        "0xF5A00  DMI entry point 2.8  checksum ok  tables at 0x000F5A10, 388 bytes, 9 structures",
        "0xF5A20  ACPI root pointer, revision 2  checksum ok  OEM 'FWTEST', RSDT at 0x07FE14A2, "
        "XSDT at 0x0000000107FE1000, extended checksum ok",
        "0xF5A50 ! MP floating pointer 1.4  checksum BAD  configuration table at 0x000F5A60",
        "0xF6000  PCI IRQ routing table 1.0  checksum ok  2 slot entries",
        "0xF6100  Plug and Play header 1.0  checksum ok",
        "0xF6130  BIOS32 service directory  checksum ok  entry point at 0x000F6200, revision 0",
        "0xF6150 ! Plug and Play header 1.0  truncated: length 0",
        "0xFFFF0  reset vector  jmp far F000:1234",
        "0xFFFF5  BIOS date  04/01/24",
        "0xFFFFE  model byte  0xFC",
    };
    std::string Text;
    for (const char* Line : Lines)
        Text.append(Line).append(Newline);
    return Text;
}

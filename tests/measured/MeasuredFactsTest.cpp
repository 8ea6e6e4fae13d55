// SPDX-License-Identifier: MIT
#include "MeasuredFacts.h"

#include "DerSubject.h"
#include "LogBuilder.h"
#include "Replay.h"
#include "UefiText.h"

#include <gtest/gtest.h>

using namespace LogBuilder;

namespace {

// One SHA-256 bank of 32 bytes. Facts puts it at index 0, so the first test event is index 1 in
// Problems.
const std::string Header = SpecId({{0x000B, 32}});

// An event whose SHA-256 digest is that of its data, as the events whose
// digest covers their data have it.
std::string Event(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data)
{
    // The digest is computed over Data, so facts whose digest covers their data come out Proven.
    return AgileEvent(Pcr, Type, {{0x000B, DigestBytes(TpmAlgorithm::Sha256, Data)}}, Data);
}

// Chooses the vendor GUID by name: db and dbx get the security database, names starting with "Mok"
// and SbatLevel get shim's, and all others the global one. For example, "MokListRT" gets ShimGuid
// and "PK" gets GlobalGuid.
std::string Variable(const std::string& Name, const std::string& Data)
{
    const std::string Guid = Name == "db" || Name == "dbx" ? SecurityDatabaseGuid
                             : Name.substr(0, 3) == "Mok" || Name == "SbatLevel" ? ShimGuid
                                                                                 : GlobalGuid;
    return VariableData(Guid, Name, Data);
}

// Puts Header in front of Events, then parses and extracts.
TMeasuredFacts Facts(const std::string& Events)
{
    return ExtractMeasuredFacts(ParseEventLog(Header + Events));
}

TEST(MeasuredFacts, FirmwareEvents)
{
    // Five events: a UTF-16 version with its terminator, a blob with base and length, a blob2
    // whose first byte 4 gives the length of the "PEIF" description, a text post code, and a post
    // code of 16 bytes read as base and length.
    const TMeasuredFacts Found =
        Facts(Event(0, TcgEvent::CrtmVersion, Utf16("1.2.3") + std::string("\0\0", 2)) +
              Event(0, TcgEvent::EfiPlatformFirmwareBlob, Le(0xFFC00000u, 8) + Le(0x400000, 8)) +
              Event(0, TcgEvent::EfiPlatformFirmwareBlob2, "\x04" "PEIF" + Le(0x820000, 8) + Le(0xE0000, 8)) +
              Event(0, TcgEvent::PostCode, "ACPI DATA") + Event(0, TcgEvent::PostCode, Le(0xF0000, 8) + Le(0x10000, 8)));
    ASSERT_EQ(Found.Firmware.size(), 5u);
    // The trailing UTF-16 NUL is dropped from the text.
    EXPECT_EQ(Found.Firmware[0].Text, "1.2.3");
    EXPECT_EQ(Found.Firmware[1].Base, 0xFFC00000u);
    EXPECT_EQ(Found.Firmware[1].Length, 0x400000u);
    EXPECT_EQ(Found.Firmware[2].Text, "PEIF");
    EXPECT_EQ(Found.Firmware[2].Base, 0x820000u);
    EXPECT_EQ(Found.Firmware[3].Text, "ACPI DATA");
    // A post code that is only text has no base.
    EXPECT_FALSE(Found.Firmware[3].Base);
    EXPECT_EQ(Found.Firmware[4].Base, 0xF0000u);
    // The digest kept is the one the event carries, here the SHA-256 of the blob's 16 data bytes.
    EXPECT_EQ(Found.Firmware[1].Digests.at(0).Digest, DigestBytes(TpmAlgorithm::Sha256, Le(0xFFC00000u, 8) + Le(0x400000, 8)));
    EXPECT_EQ(Found.Firmware[0].Proof, TDataProof::Proven);
    // The blob counts as NotCovered even though this digest happens to be of its data. The
    // version, whose digest is of its text, is Proven.
    EXPECT_EQ(Found.Firmware[1].Proof, TDataProof::NotCovered);
    EXPECT_TRUE(Found.Problems.empty());
}

TEST(MeasuredFacts, Utf16Decoding)
{
    // 'A', U+00E9 and U+20AC, each stored low byte first, become UTF-8 sequences of 1, 2 and 3
    // bytes.
    EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\xE9\0\xAC\x20", 6)), "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");  // a surrogate pair
    // EF BF BD is U+FFFD. Decoding goes on after it, so the 'A' that follows is kept.
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8" "A\0", 4)), "\xEF\xBF\xBD" "A");   // a lone surrogate
    EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\0\0B\0", 6)), "A");                        // up to the NUL
    EXPECT_EQ(Utf16LeToUtf8(std::string("A\0B", 3)), "A");                              // an odd last byte
    EXPECT_EQ(Utf16LeToUtf8(std::string("\x1B\0[\0", 4)), "\x1B[") << "controls pass; the views escape them";
}

TEST(MeasuredFacts, SecureBootPolicyAndSignatureLists)
{
    const std::string Ca = Certificate("Test CA 2011", "Example Corp");
    // Two lists in db: one X.509 list of the certificate and one SHA-256 list of two hashes, 3
    // entries in all.
    const std::string Db = SignatureList(X509Type, {Ca}) +
                           SignatureList(Sha256Type, {std::string(32, 'a'), std::string(32, 'b')});
    const std::string Dbx = SignatureList(Sha256Type, {std::string(32, 'c'), std::string(32, 'd'), std::string(32, 'e')});
    // The db authority is a signature entry: 16 owner bytes of 0x22, then the certificate. The
    // MokList authority holds bytes that are not a certificate.
    const TMeasuredFacts Found =
        Facts(Event(7, TcgEvent::EfiVariableDriverConfig, Variable("SecureBoot", "\x01")) +
              Event(7, TcgEvent::EfiVariableDriverConfig, Variable("PK", "")) +
              Event(7, TcgEvent::EfiVariableDriverConfig, Variable("db", Db)) +
              Event(7, TcgEvent::EfiVariableDriverConfig, Variable("dbx", Dbx)) +
              Event(7, TcgEvent::EfiVariableAuthority, Variable("db", std::string(16, '\x22') + Ca)) +
              Event(7, TcgEvent::EfiVariableAuthority, Variable("MokList", "not a certificate")));
    const TSecureBootPolicy& Policy = Found.Policy;
    EXPECT_EQ(Policy.SecureBoot, true);
    ASSERT_NE(Policy.Variable("db"), nullptr);
    EXPECT_EQ(Policy.Variable("db")->Entries.size(), 3u);
    EXPECT_EQ(Policy.Variable("db")->Entries[0].Subject, "CN=Test CA 2011, O=Example Corp");
    // The type is printed from the stored GUID bytes with the first three fields byte-swapped: a1
    // 59 c0 a5 becomes a5c059a1.
    EXPECT_EQ(Policy.Variable("db")->Entries[0].Type, "a5c059a1-94e4-4aa7-87b5-ab155c2bf072");
    // DataSize is the length of the whole variable data, with both lists.
    EXPECT_EQ(Policy.Variable("db")->DataSize, Db.size());
    EXPECT_EQ(Policy.Variable("dbx")->Entries.size(), 3u);
    EXPECT_EQ(Policy.Variable("PK")->Entries.size(), 0u);
    // An empty PK gives zero entries and no list problem.
    EXPECT_TRUE(Policy.Variable("PK")->ListProblem.empty());
    ASSERT_EQ(Policy.Authorities.size(), 2u);
    EXPECT_EQ(Policy.Authorities[0].Subject, "CN=Test CA 2011, O=Example Corp");
    EXPECT_EQ(Policy.Authorities[1].Subject, "");
    // An authority whose certificate cannot be read has an empty Subject but still gets its
    // 32-byte SHA-256.
    EXPECT_EQ(Policy.Authorities[1].Sha256.size(), 32u);
}

// Lists that do not add up, variables whose lengths lie: the event is kept
// with its problem, nothing is read outside it.
TEST(MeasuredFacts, DataThatLiesIsReportedNotRead)
{
    // One list: a 28-byte header, a 16-byte owner and a 32-byte hash make 76 bytes, with a
    // signature size of 48.
    const std::string List = SignatureList(Sha256Type, {std::string(32, 'a')});
    std::string Oversized = List;
    // Byte 16 is the low byte of the list size, which follows the 16-byte type GUID. The size
    // becomes 127, more than the 76 bytes there are.
    Oversized[16] = '\x7F';  // the list claims more bytes than the variable holds
    std::string Uneven = List;
    // Byte 24 is the low byte of the signature size. 48 body bytes are not a multiple of 33.
    Uneven[24] = '\x21';     // signatures of 33 bytes do not fill 48
    const struct {
        const char* Name;
        std::string Data;
        const char* Problem;
    } Lists[] = {
        {"a list longer than its variable", Oversized, "a signature list of 127 bytes does not fit (list at byte 0)"},
        {"signatures that do not fill the list", Uneven, "signatures of 33 bytes do not fill the list (list at byte 0)"},
        {"a list cut in its header", List.substr(0, 20), "a signature list's header of 28 bytes, but only 20 are left"},
        {"a second list cut", List + List.substr(0, 40), "a signature list of 76 bytes does not fit (list at byte 76)"},
    };
    // In every case the list problem is recorded and no entries are kept at all, even in the last
    // case, where the first list is whole.
    for (const auto& Case : Lists) {
        const TMeasuredFacts Found = Facts(Event(7, TcgEvent::EfiVariableDriverConfig, Variable("db", Case.Data)));
        ASSERT_EQ(Found.Policy.Variables.size(), 1u) << Case.Name;
        EXPECT_EQ(Found.Policy.Variables[0].ListProblem, Case.Problem) << Case.Name;
        EXPECT_TRUE(Found.Policy.Variables[0].Entries.empty()) << Case.Name;
    }

    std::string NameTooLong = Variable("db", "");
    // Byte 16 is the low byte of the name length: 0x40 characters, 128 bytes, more than the event
    // holds. The name would start at byte 32, after the GUID and two 8-byte lengths.
    NameTooLong[16] = '\x40';
    std::string DataTooLong = Variable("db", "x");
    // Byte 24 is the low byte of the data length, 9. The data begins at 36, after the 4-byte name
    // "db".
    DataTooLong[24] = '\x09';
    // Seven events, one problem each, in log order. The driver's path would start at 32; the
    // blob's missing length at 8; the '!' at 37, which is 32 + 4 + 1; the NUL of "db\0evil" at 36,
    // which is 32 + 2 * 2.
    const TMeasuredFacts Found = Facts(Event(7, TcgEvent::EfiVariableDriverConfig, NameTooLong) +
                                       Event(7, TcgEvent::EfiVariableDriverConfig, DataTooLong) +
                                       Event(7, TcgEvent::EfiVariableAuthority, "short") +
                                       Event(2, TcgEvent::EfiBootServicesDriver, Le(0, 24) + Le(1000, 8)) +
                                       Event(0, TcgEvent::EfiPlatformFirmwareBlob, Le(0, 8)) +
                                       Event(7, TcgEvent::EfiVariableDriverConfig, Variable("db", "x") + "!") +
                                       Event(7, TcgEvent::EfiVariableDriverConfig, Variable(std::string("db\0evil", 7), "")));
    // None of the seven gives a policy variable.
    EXPECT_TRUE(Found.Policy.Variables.empty());
    ASSERT_EQ(Found.Problems.size(), 7u);
    const struct {
        std::uint32_t Index;
        std::uint64_t Offset;
        const char* What;
    } Expected[] = {
        {1, 32, "the variable's name of 64 characters runs past its event"},
        {2, 36, "the variable's data of 9 bytes runs past its event"},
        {3, 0, "the variable's header of 32 bytes, but only 5 are left"},
        {4, 32, "the image's device path of 1000 bytes runs past its event"},
        {5, 8, "the firmware blob's length of 8 bytes, but only 0 are left"},
        {6, 37, "1 byte follows the variable's data"},
        {7, 36, "the variable's name holds a NUL before its end"},
    };
    for (std::size_t I = 0; I < std::size(Expected); ++I) {
        EXPECT_EQ(Found.Problems[I].Kind, TFactProblemKind::Unreadable) << I;
        EXPECT_EQ(Found.Problems[I].Index, Expected[I].Index) << I;
        EXPECT_EQ(Found.Problems[I].Offset, Expected[I].Offset) << I;
        EXPECT_EQ(Found.Problems[I].What, Expected[I].What) << I;
    }
}

TEST(MeasuredFacts, CertificateSubjectWalk)
{
    // The organisation is empty, so the subject leaves out the O attribute.
    EXPECT_EQ(CertificateSubject(Certificate("Only CN", "")), "CN=Only CN");
    const std::string Good = Certificate("Windows UEFI CA", "Microsoft Corporation");
    EXPECT_EQ(CertificateSubject(Good), "CN=Windows UEFI CA, O=Microsoft Corporation");
    // Any cut of a certificate is either unreadable or gives a subject, and
    // never reads past the cut.
    for (std::size_t Cut = 0; Cut < Good.size(); ++Cut)
        EXPECT_EQ(CertificateSubject(Good.substr(0, Cut)), "") << "cut at " << Cut;
    // A long-form length of 0x84 with four 0xFF bytes claims far more content than follows.
    EXPECT_EQ(CertificateSubject("\x30\x84\xFF\xFF\xFF\xFF"), "");
    // 0x85 announces five length bytes.
    EXPECT_EQ(CertificateSubject("\x30\x85\x01\x01\x01\x01\x01"), "");
}

TEST(MeasuredFacts, DriversAndOptionRoms)
{
    // Three nodes, each starting with a type, a subtype and a 2-byte length: a 12-byte ACPI node,
    // a 6-byte PCI node and the 4-byte end node. They read as "PciRoot(0x0)/Pci(0x3,0x0)".
    const std::string Path = std::string("\x02\x01\x0c\x00\xd0\x41\x03\x0a\x00\x00\x00\x00", 12) +
                             std::string("\x01\x01\x06\x00\x00\x03", 6) + std::string("\x7f\xff\x04\x00", 4);
    // The driver's data holds the image base, the length 174536, the link address 0, then the
    // path's length and the path. The tagged event's PFA field 0x18 becomes the path "Pfa(0x18)".
    const TMeasuredFacts Found =
        Facts(Event(2, TcgEvent::EfiBootServicesDriver, Le(0x3DBC4018, 8) + Le(174536, 8) + Le(0, 8) +
                                                            Le(Path.size(), 8) + Path) +
              Event(2, TcgEvent::Action, "Start Option ROM Scan") +
              Event(2, TcgEvent::EventTag, Le(7, 4) + Le(24, 4) + Le(0, 2) + Le(0x18, 2) + std::string(20, 'r')));
    // The Action text is kept among Drivers, between the driver and the option ROM.
    ASSERT_EQ(Found.Drivers.size(), 3u);
    EXPECT_EQ(Found.Drivers[0].DevicePath.Text, "PciRoot(0x0)/Pci(0x3,0x0)");
    EXPECT_EQ(Found.Drivers[0].Base, 0x3DBC4018u);
    EXPECT_EQ(Found.Drivers[1].Text, "Start Option ROM Scan");
    EXPECT_EQ(Found.Drivers[2].OptionRomPfa, 0x18u);
    EXPECT_EQ(Found.Drivers[2].DevicePath.Text, "Pfa(0x18)");
}

TEST(MeasuredFacts, TheOvmfSample)
{
    const TMeasuredFacts Found = ExtractMeasuredFacts(ParseEventLog(ReadSample("ovmf-tpm2.bin")));
    ASSERT_EQ(Found.Firmware.size(), 3u);
    EXPECT_EQ(Found.Firmware[1].Base, 0x820000u);
    EXPECT_EQ(Found.Firmware[2].Length, 0xC00000u);
    EXPECT_EQ(Found.Policy.SecureBoot, false);
    // In this sample the four policy variables are measured even though each holds no data.
    for (const char* Name : {"PK", "KEK", "db", "dbx"}) {
        ASSERT_NE(Found.Policy.Variable(Name), nullptr) << Name;
        EXPECT_EQ(Found.Policy.Variable(Name)->DataSize, 0u) << Name;
    }
    ASSERT_EQ(Found.Drivers.size(), 1u);
    // The driver's path ends in an Offset node giving a start and an end offset in hex.
    EXPECT_EQ(Found.Drivers[0].DevicePath.Text, "PciRoot(0x0)/Pci(0x3,0x0)/Offset(0x12600,0x3CFFF)");
    EXPECT_TRUE(Found.Problems.empty());
}

}  // namespace

namespace {

// Under Secure Boot with Microsoft's keys: shim verified by Microsoft's
// UEFI CA in db, grub and the kernel by Debian's CA in shim's MokListRT.
TEST(MeasuredFacts, TheSecureBootSample)
{
    const TMeasuredFacts Found = ExtractMeasuredFacts(ParseEventLog(ReadSample("ovmf-secboot-tpm2.bin")));
    EXPECT_EQ(Found.Policy.SecureBoot, true);
    EXPECT_EQ(Found.Policy.Variable("PK")->Entries.size(), 1u);
    EXPECT_EQ(Found.Policy.Variable("KEK")->Entries.size(), 2u);
    EXPECT_EQ(Found.Policy.Variable("db")->Entries.size(), 2u);
    EXPECT_EQ(Found.Policy.Variable("dbx")->Entries.size(), 1u);
    std::vector<std::string> Subjects;
    // Only authorities with a readable subject are listed, each as "name: subject".
    for (const TAuthority& Authority : Found.Policy.Authorities)
        if (!Authority.Subject.empty())
            Subjects.push_back(Authority.Name + ": " + Authority.Subject);
    EXPECT_EQ(Subjects, (std::vector<std::string>{"db: CN=Microsoft Corporation UEFI CA 2011, O=Microsoft Corporation",
                                                  "MokListRT: CN=Debian Secure Boot CA"}));
    EXPECT_TRUE(Found.Problems.empty());
}

}  // namespace

namespace {

// The digest is taken as given, so it can disagree with Data.
std::string WithDigest(std::uint32_t Pcr, std::uint32_t Type, const std::string& Data, const std::string& Digest)
{
    return AgileEvent(Pcr, Type, {{0x000B, Digest}}, Data);
}

// True if any problem matches both the event index and the kind.
bool HasProblem(const TMeasuredFacts& Facts, std::uint32_t Index, TFactProblemKind Kind)
{
    for (const TFactProblem& Problem : Facts.Problems)
        if (Problem.Index == Index && Problem.Kind == Kind)
            return true;
    return false;
}

// The Secure Boot state is read only from a SecureBoot variable that its
// digest proves, of the global vendor, in PCR 7, measured once.
TEST(MeasuredFacts, TheStateComesOnlyFromProvenVariablesInTheirPlace)
{
    const std::string On = Variable("SecureBoot", "\x01");
    // The digest of SecureBoot set to 0, so it disagrees with On's data.
    const std::string WrongDigest = DigestBytes(TpmAlgorithm::Sha256, Variable("SecureBoot", std::string(1, '\0')));
    const struct {
        const char* Name;
        std::string Log;
        std::optional<bool> SecureBoot;
        std::uint32_t ProblemEvent;
        TFactProblemKind Problem;
    } Cases[] = {
        {"proven", Event(7, TcgEvent::EfiVariableDriverConfig, On), true, 0, TFactProblemKind::Unreadable},
        {"data that is not what the digest is of", WithDigest(7, TcgEvent::EfiVariableDriverConfig, On, WrongDigest),
         std::nullopt, 1, TFactProblemKind::DigestDiffers},
        {"another vendor's SecureBoot",
         Event(7, TcgEvent::EfiVariableDriverConfig, VariableData(ShimGuid, "SecureBoot", "\x01")), std::nullopt, 1,
         TFactProblemKind::WrongVendor},
        {"SecureBoot in PCR 1", Event(1, TcgEvent::EfiVariableDriverConfig, On), std::nullopt, 1,
         TFactProblemKind::WrongPcr},
        {"SecureBoot measured twice, off then on",
         Event(7, TcgEvent::EfiVariableDriverConfig, Variable("SecureBoot", std::string(1, '\0'))) +
             Event(7, TcgEvent::EfiVariableDriverConfig, On),
         std::nullopt, 2, TFactProblemKind::MeasuredTwice},
    };
    for (const auto& Case : Cases) {
        const TMeasuredFacts Found = Facts(Case.Log);
        EXPECT_EQ(Found.Policy.SecureBoot, Case.SecureBoot) << Case.Name;
        if (Case.ProblemEvent != 0)
            EXPECT_TRUE(HasProblem(Found, Case.ProblemEvent, Case.Problem)) << Case.Name;
        else
            EXPECT_TRUE(Found.Problems.empty()) << Case.Name;
        // Only a digest that disagrees with the data makes data unproven. A wrong vendor, a wrong
        // PCR or a second measurement do not.
        EXPECT_EQ(Found.HasUnprovenData(), Case.Problem == TFactProblemKind::DigestDiffers) << Case.Name;
    }

    // A database that is not proven gives no entry count to go by.
    const TMeasuredFacts Found = Facts(WithDigest(7, TcgEvent::EfiVariableDriverConfig, Variable("dbx", ""), WrongDigest));
    // Variable() gives nothing for an unproven database, but Variables still holds it, marked
    // Differs.
    EXPECT_EQ(Found.Policy.Variable("dbx"), nullptr);
    ASSERT_EQ(Found.Policy.Variables.size(), 1u);
    EXPECT_EQ(Found.Policy.Variables[0].Proof, TDataProof::Differs);
}

// The Secure Boot guest's real log with one byte of the SecureBoot
// variable's data flipped, its digests untouched: the state is not read
// from it, and the event is a problem.
TEST(MeasuredFacts, AFlippedByteOfTheRealLogIsUnproven)
{
    std::string Log = ReadSample("ovmf-secboot-tpm2.bin");
    const TEventLog Parsed = ParseEventLog(Log);
    // In this sample, event 4 is the SecureBoot variable, and its last data byte is 1.
    const TLogEvent& SecureBoot = Parsed.Events.at(4);
    ASSERT_EQ(SecureBoot.Data.back(), '\x01');
    // The data is searched for in the raw bytes from the event's offset on, and its last byte is
    // taken.
    const std::size_t DataByte = Log.find(SecureBoot.Data, SecureBoot.Offset) + SecureBoot.Data.size() - 1;
    Log[DataByte] = '\0';
    const TMeasuredFacts Found = ExtractMeasuredFacts(ParseEventLog(Log));
    EXPECT_EQ(Found.Policy.SecureBoot, std::nullopt);
    EXPECT_TRUE(Found.HasUnprovenData());
    ASSERT_EQ(Found.Problems.size(), 1u);
    EXPECT_EQ(Found.Problems[0].Index, 4u);
    // The problem lists the four bank ids of the sample's digests, in ascending order.
    EXPECT_EQ(Found.Problems[0].Banks, (std::vector<std::uint16_t>{0x0004, 0x000B, 0x000C, 0x000D}));
}

TEST(MeasuredFacts, TheBootChain)
{
    // A file path node of type 4, subtype 4. Its length is 4 + 2 * 22 = 48: the 21-character path
    // and its NUL in UTF-16, plus the node header.
    const std::string FilePath = "\x04\x04" + Le(4 + 2 * 22, 2) + Utf16("\\EFI\\BOOT\\BOOTX64.EFI") + std::string(2, '\0');
    const std::string End("\x7f\xff\x04\x00", 4);
    // The option's attributes 1, then the length of the path list (path plus end node), the UTF-16
    // description "debian" with its NUL, the path, the end node and the trailing optional data.
    const std::string Option = Le(1, 4) + Le(FilePath.size() + 4, 2) + Utf16("debian") + std::string(2, '\0') +
                               FilePath + End + "optional";
    // A GPT of one partition, entries of 128 bytes.
    std::string Header = "EFI PART" + Le(0x10000, 4) + Le(92, 4) + std::string(4 + 4 + 32, '\0') +
                         std::string(16, '\x33') + Le(2, 8) + Le(128, 4) + Le(128, 4) + Le(0, 4);
    // 16 + 16 + 8 + 8 + 8 + 72 = 128 bytes per entry. The name "EFI system" takes 20 bytes, and
    // the rest of its 72 is zero.
    const std::string Entry = std::string(16, '\x44') + std::string(16, '\x55') + Le(2048, 8) + Le(4095, 8) + Le(0, 8) +
                              Utf16("EFI system") + std::string(72 - 20, '\0');
    // The 92-byte header, an 8-byte entry count of 1, then the entry starting at byte 100.
    const std::string Gpt = Header + Le(1, 8) + Entry;
    const std::string Command = "grub_cmd: linux /vmlinuz";
    // The Boot0003 digest is of Option alone, not of the whole variable data. The grub digest is
    // of the command without "grub_cmd: " and the NUL. The kernel_cmdline event, the 6th, has a
    // digest of all its data, NUL included.
    const TMeasuredFacts Found = Facts(
        Event(1, TcgEvent::EfiVariableBoot, VariableData(GlobalGuid, "BootOrder", Le(3, 2) + Le(1, 2))) +
        AgileEvent(1, TcgEvent::EfiVariableBoot, {{0x000B, DigestBytes(TpmAlgorithm::Sha256, Option)}},
                   VariableData(GlobalGuid, "Boot0003", Option)) +
        Event(4, TcgEvent::EfiBootServicesApplication, Le(0x1000, 8) + Le(0x2000, 8) + Le(0, 8) +
                                                           Le(FilePath.size() + 4, 8) + FilePath + End) +
        Event(5, TcgEvent::EfiGptEvent, Gpt) +
        AgileEvent(8, TcgEvent::Ipl, {{0x000B, DigestBytes(TpmAlgorithm::Sha256, "linux /vmlinuz")}},
                   Command + std::string(1, '\0')) +
        Event(8, TcgEvent::Ipl, "kernel_cmdline: /vmlinuz ro" + std::string(1, '\0')) +
        Event(9, TcgEvent::Ipl, "/vmlinuz" + std::string(1, '\0')) +
        Event(14, TcgEvent::Ipl, "MokList" + std::string(1, '\0')) + Event(4, TcgEvent::Separator, Le(0, 4)));
    // One boot chain event for each of the nine events.
    ASSERT_EQ(Found.BootChain.size(), 9u);
    const TBootEvent& Order = Found.BootChain[0];
    EXPECT_EQ(Order.Kind, TBootEventKind::BootOrder);
    // BootOrder's data is read as 2-byte little-endian numbers: 3, then 1.
    EXPECT_EQ(Order.BootOrder, (std::vector<std::uint16_t>{3, 1}));
    EXPECT_EQ(Order.Proof, TDataProof::Proven);
    const TBootEvent& Boot = Found.BootChain[1];
    ASSERT_EQ(Boot.Kind, TBootEventKind::BootOption);
    EXPECT_EQ(Boot.Option->Description, "debian");
    EXPECT_EQ(Boot.Option->FilePath.FilePath, "\\EFI\\BOOT\\BOOTX64.EFI");
    EXPECT_EQ(Boot.Proof, TDataProof::Proven) << "EDK2 hashes the variable's data alone";
    EXPECT_EQ(Found.BootChain[2].Kind, TBootEventKind::BootApplication);
    EXPECT_EQ(Found.BootChain[2].DevicePath.FilePath, "\\EFI\\BOOT\\BOOTX64.EFI");
    // Length comes from the application event's image length, 0x2000.
    EXPECT_EQ(Found.BootChain[2].Length, 0x2000u);
    EXPECT_EQ(Found.BootChain[2].Proof, TDataProof::NotCovered);
    ASSERT_TRUE(Found.BootChain[3].Gpt);
    // The disk GUID is read from the sixteen 0x33 bytes that follow the header's two LBAs.
    EXPECT_EQ(Found.BootChain[3].Gpt->DiskGuid, "33333333-3333-3333-3333-333333333333");
    ASSERT_EQ(Found.BootChain[3].Gpt->Partitions.size(), 1u);
    EXPECT_EQ(Found.BootChain[3].Gpt->Partitions[0].Name, "EFI system");
    EXPECT_EQ(Found.BootChain[3].Gpt->Partitions[0].FirstLba, 2048u);
    EXPECT_EQ(Found.BootChain[3].Proof, TDataProof::Proven);
    EXPECT_EQ(Found.BootChain[4].Kind, TBootEventKind::GrubCommand);
    EXPECT_EQ(Found.BootChain[4].Text, "linux /vmlinuz");
    EXPECT_EQ(Found.BootChain[4].Proof, TDataProof::Proven) << "grub hashes the command without its prefix";
    EXPECT_EQ(Found.BootChain[5].Kind, TBootEventKind::KernelCommandLine);
    EXPECT_EQ(Found.BootChain[5].Proof, TDataProof::Differs) << "the digest here is of the whole text";
    EXPECT_EQ(Found.BootChain[6].Kind, TBootEventKind::LoadedFile);
    EXPECT_EQ(Found.BootChain[6].Proof, TDataProof::NotCovered);
    EXPECT_EQ(Found.BootChain[7].Kind, TBootEventKind::MokVariable);
    EXPECT_EQ(Found.BootChain[7].Text, "MokList");
    EXPECT_EQ(Found.BootChain[8].SeparatorValue, 0u);
    // The kernel command line, event 6, is the only problem.
    ASSERT_EQ(Found.Problems.size(), 1u);
    EXPECT_EQ(Found.Problems[0].Kind, TFactProblemKind::DigestDiffers);
    EXPECT_EQ(Found.Problems[0].Index, 6u);

    // A cut GPT and a GPT whose count runs past it are problems, not read.
    const TMeasuredFacts Cut = Facts(Event(5, TcgEvent::EfiGptEvent, Gpt.substr(0, 60)) +
                                     Event(5, TcgEvent::EfiGptEvent, Header + Le(2, 8) + Entry) +
                                     Event(5, TcgEvent::EfiGptEvent, "EFI PARX" + Gpt.substr(8)));
    // None of the three GPTs enters the boot chain.
    EXPECT_TRUE(Cut.BootChain.empty());
    // One problem each: a GPT cut at 60 bytes, shorter than its 92-byte header; a count of 2 with
    // only one entry; a signature that is not "EFI PART".
    ASSERT_EQ(Cut.Problems.size(), 3u);
    // The second problem is placed at byte 100, where the entries begin.
    EXPECT_EQ(Cut.Problems[1].Offset, 100u);
}

TEST(MeasuredFacts, SbatLevelIsAPolicyVariableNotAnAuthority)
{
    // In the sample, SbatLevel is measured in PCR 7 under shim's vendor.
    const TMeasuredFacts Found = ExtractMeasuredFacts(ParseEventLog(ReadSample("ovmf-secboot-tpm2.bin")));
    for (const TAuthority& Authority : Found.Policy.Authorities)
        EXPECT_NE(Authority.Name, "SbatLevel");
    ASSERT_NE(Found.Policy.Variable("SbatLevel"), nullptr);
    EXPECT_EQ(Found.Policy.Variable("SbatLevel")->Pcr, 7u);
    // Its data is kept as text, line by line.
    EXPECT_EQ(Found.Policy.Variable("SbatLevel")->Data, "sbat,1,2025021800\nshim,4\ngrub,5\n");
}

TEST(MeasuredFacts, DevicePaths)
{
    // A 6-byte PCI node for device 3, function 0.
    const std::string Pci("\x01\x01\x06\x00\x00\x03", 6);
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Text;
        bool Bad;
    } Cases[] = {
        {"a PCI node and the end", Pci + std::string("\x7f\xff\x04\x00", 4), "Pci(0x3,0x0)", false},
        {"a node longer than the path", Pci + std::string("\x04\x04\x40\x00", 4), "Pci(0x3,0x0)", true},
        {"a node shorter than its header", std::string("\x01\x01\x02\x00", 4), "", true},
        {"an unknown node", std::string("\x03\x12\x0a\x00", 4) + std::string(6, '\0'), "Path(3,18)", false},
        {"a GPT partition",
         std::string("\x04\x01\x2a\x00", 4) + Le(1, 4) + Le(2048, 8) + Le(4096, 8) + std::string(16, '\x33') + "\x02\x02",
         "HD(1,GPT,33333333-3333-3333-3333-333333333333,0x800,0x1000)", false},
    };
    for (const auto& Case : Cases) {
        // AsBytes turns the string into the byte view that ReadDevicePath takes.
        const TDevicePath Path = ReadDevicePath(AsBytes(Case.Bytes));
        EXPECT_EQ(Path.Text, Case.Text) << Case.Name;
        EXPECT_EQ(Path.BadNode, Case.Bad) << Case.Name;
    }
}

}  // namespace

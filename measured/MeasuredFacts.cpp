// SPDX-License-Identifier: MIT
#include "MeasuredFacts.h"

#include "DerSubject.h"
#include "ByteCursor.h"
#include "Hex.h"
#include "Replay.h"
#include "UefiText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// The text of an action, tag or post code when it is plain ASCII text
// (a NUL at its end allowed); empty otherwise.
std::string PrintableText(std::string_view Data)
{
    // Trailing NULs are stripped first, so "POST CODE\0" and "POST CODE" read alike; data made
    // only of NULs becomes empty and gives an empty result.
    while (!Data.empty() && Data.back() == '\0')
        Data.remove_suffix(1);
    if (Data.empty())
        return {};
    // Any byte outside 0x20..0x7E, including a tab, a newline or a NUL inside the text, rejects
    // the whole data; no printable part of it is kept.
    for (char Character : Data)
        if (static_cast<unsigned char>(Character) < 0x20 || static_cast<unsigned char>(Character) > 0x7E)
            return {};
    return std::string(Data);
}

// grub's PCR 8 prefixes, and what each names.
constexpr std::pair<std::string_view, TBootEventKind> GrubPrefixKinds[] = {
    {GrubCommandPrefix, TBootEventKind::GrubCommand},
    {KernelCommandLinePrefix, TBootEventKind::KernelCommandLine},
    {ModuleCommandLinePrefix, TBootEventKind::ModuleCommandLine},
};

// These are the firmware's own event types, in any PCR; PlaceOf tests them before it tests the
// PCR, so a post code logged in PCR 2 still goes to Firmware.
bool IsFirmwareEvent(std::uint32_t Type)
{
    return Type == TcgEvent::CrtmVersion || Type == TcgEvent::CrtmContents || Type == TcgEvent::PostCode ||
           Type == TcgEvent::PostCode2 || Type == TcgEvent::EfiPlatformFirmwareBlob ||
           Type == TcgEvent::EfiPlatformFirmwareBlob2;
}

// These are the three event types whose data is a UEFI_IMAGE_LOAD_EVENT, which ReadImageLoad
// parses.
bool IsImageLoad(std::uint32_t Type)
{
    return Type == TcgEvent::EfiBootServicesDriver || Type == TcgEvent::EfiRuntimeServicesDriver ||
           Type == TcgEvent::EfiBootServicesApplication;
}

// shim's policy variables, which it measures as EV_EFI_VARIABLE_AUTHORITY
// events though they verify nothing.
bool IsShimPolicyVariable(std::string_view Name)
{
    // The names are matched exactly and with case; ReadAuthority reads a matching authority event
    // as a policy variable rather than as an authority.
    return Name == "SbatLevel" || Name == "SbatLevelRT" || Name == "MokSBState" || Name == "MokPolicy";
}

// Where a variable of this name belongs: its vendor and PCR; an empty vendor
// for a name this code does not place.
struct TPlace {
    std::string_view Vendor;
    std::uint32_t Pcr = 0;
};

// An empty Vendor in the result turns off both checks of CheckVariable for that name.
TPlace ExpectedPlace(std::uint32_t Type, std::string_view Name)
{
    // Boot variables are placed by their event type alone: only BootOrder and "Boot" followed by
    // exactly four hex digits belong to the global vendor in PCR 1, and any other boot variable
    // name gets no place.
    if (Type == TcgEvent::EfiVariableBoot || Type == TcgEvent::EfiVariableBoot2) {
        // Size 8 is "Boot" plus four characters; isxdigit accepts either case, so "Boot00a3" and
        // "Boot00A3" both count as options.
        const bool BootOption = Name.size() == 8 && Name.substr(0, 4) == "Boot" &&
                                std::all_of(Name.begin() + 4, Name.end(), [](char C) { return std::isxdigit(static_cast<unsigned char>(C)); });
        if (Name == "BootOrder" || BootOption)
            return {VendorGuid::GlobalVariable, 1};
        return {};
    }
    // Variables of other event types are placed by name whatever their type, so a PK measured in
    // an authority event is still expected in PCR 7.
    if (Name == "SecureBoot" || Name == "PK" || Name == "KEK")
        return {VendorGuid::GlobalVariable, 7};
    if (Name == "db" || Name == "dbx" || Name == "dbt" || Name == "dbr")
        return {VendorGuid::ImageSecurityDatabase, 7};
    // The prefix test matches MokList and every name that begins with it, such as MokListX or
    // MokListRT.
    if (Name.substr(0, 7) == "MokList" || IsShimPolicyVariable(Name))
        return {VendorGuid::Shim, 7};
    return {};
}

// Which list of the facts an event goes to.
enum class TFactPlace { None, Firmware, Driver, Variable, Authority, Boot };

// The order of the tests decides the overlaps: NoAction is never read, firmware types win over PCR
// 2, and every PCR 2 event except its separator is a driver fact.
TFactPlace PlaceOf(const TLogEvent& Event)
{
    if (Event.Type == TcgEvent::NoAction)
        return TFactPlace::None;
    if (IsFirmwareEvent(Event.Type))
        return TFactPlace::Firmware;
    // Driver loads go to Drivers in any PCR; a boot application goes to Drivers only when it is
    // logged in PCR 2.
    if ((Event.Pcr == 2 && Event.Type != TcgEvent::Separator) || Event.Type == TcgEvent::EfiBootServicesDriver ||
        Event.Type == TcgEvent::EfiRuntimeServicesDriver)
        return TFactPlace::Driver;
    if (Event.Type == TcgEvent::EfiVariableDriverConfig)
        return TFactPlace::Variable;
    if (Event.Type == TcgEvent::EfiVariableAuthority)
        return TFactPlace::Authority;
    // Everything else, including boot variables, separators, actions, GPT and IPL events, joins
    // the boot chain in log order.
    return TFactPlace::Boot;
}

// The reader keeps state across events (FirstOfName, SecureBootSeen), so the facts depend on Read
// seeing the events in log order.
class TFactReader {
public:
    TMeasuredFacts Facts;

    // A hostile log's events are many and small, each a fact far larger
    // than its bytes: each list is reserved once, at its number, so that
    // none ever holds twice what it needs while it grows.
    void Reserve(const TEventLog& Log)
    {
        // There is one counter per TFactPlace value, indexed by the enum's integer; the None count
        // at index 0 is taken and not used.
        std::size_t Counts[6] = {};
        for (const TLogEvent& Event : Log.Events)
            ++Counts[static_cast<std::size_t>(PlaceOf(Event))];
        Facts.Firmware.reserve(Counts[static_cast<std::size_t>(TFactPlace::Firmware)]);
        Facts.Drivers.reserve(Counts[static_cast<std::size_t>(TFactPlace::Driver)]);
        Facts.Policy.Variables.reserve(Counts[static_cast<std::size_t>(TFactPlace::Variable)]);
        // Authority events of shim's policy variables are pushed to Variables rather than
        // Authorities, so Variables may grow past this count.
        Facts.Policy.Authorities.reserve(Counts[static_cast<std::size_t>(TFactPlace::Authority)]);
        Facts.BootChain.reserve(Counts[static_cast<std::size_t>(TFactPlace::Boot)]);
    }

    void Read(const TLogEvent& Event)
    {
        const TFactPlace Place = PlaceOf(Event);
        if (Place == TFactPlace::None)
            return;
        // The proof is taken before parsing, so a DigestDiffers problem is recorded even when the
        // data then proves unreadable; one event can then yield both problems.
        const TEventProof Proof = ProveEventData(Event);
        if (Proof.Proof == TDataProof::Differs) {
            TFactProblem Problem = Start(Event, TFactProblemKind::DigestDiffers);
            Problem.Banks = Proof.DifferingBanks;
            Facts.Problems.push_back(std::move(Problem));
        }
        // A parse error drops only this event's fact: the problem records the offset and what was
        // expected there, problems that CheckVariable already pushed stay, and reading goes on
        // with the next event.
        try {
            switch (Place) {
            case TFactPlace::Firmware:
                Facts.Firmware.push_back(ReadFirmwareEvent(Event, Proof.Proof));
                break;
            case TFactPlace::Driver:
                Facts.Drivers.push_back(ReadDriverEvent(Event, Proof.Proof));
                break;
            case TFactPlace::Variable:
                // ReadVariableData runs as an argument, so a variable whose data cannot be read
                // throws before ReadPolicyVariable records any vendor, PCR or repeat problem.
                ReadPolicyVariable(Event, ReadVariableData(Event.Data), Proof.Proof);
                break;
            case TFactPlace::Authority:
                ReadAuthority(Event, Proof.Proof);
                break;
            case TFactPlace::Boot:
                Facts.BootChain.push_back(ReadBootEvent(Event, Proof.Proof));
                break;
            case TFactPlace::None:
                break;
            }
        } catch (const EParseError& Error) {
            TFactProblem Problem = Start(Event, TFactProblemKind::Unreadable);
            Problem.Offset = Error.Offset;
            Problem.What = Error.Expected;
            Facts.Problems.push_back(std::move(Problem));
        }
    }

private:
    // The first event of each variable name and vendor, to say when one is
    // measured twice.
    std::map<std::pair<std::string, std::string>, std::uint32_t> FirstOfName;
    // The first SecureBoot variable of any kind sets this; every later one then clears the state.
    bool SecureBootSeen = false;

    // This fills the fields that every problem carries; each caller adds its kind's own fields.
    static TFactProblem Start(const TLogEvent& Event, TFactProblemKind Kind)
    {
        TFactProblem Problem;
        Problem.Index = Event.Index;
        Problem.Pcr = Event.Pcr;
        Problem.Type = Event.Type;
        Problem.Kind = Kind;
        return Problem;
    }

    // Whether the variable is where it belongs and measured once; a problem
    // for each way it is not.
    bool CheckVariable(const TLogEvent& Event, const std::string& Name, const std::string& Vendor, bool Once = true)
    {
        // Each failed check pushes its own problem, so one event can have up to three: wrong
        // vendor, wrong PCR and measured twice.
        bool Placed = true;
        const TPlace Place = ExpectedPlace(Event.Type, Name);
        if (!Place.Vendor.empty() && Vendor != Place.Vendor) {
            TFactProblem Problem = Start(Event, TFactProblemKind::WrongVendor);
            Problem.Name = Name;
            Problem.Expected = std::string(Place.Vendor);
            Facts.Problems.push_back(std::move(Problem));
            Placed = false;
        }
        if (!Place.Vendor.empty() && Event.Pcr != Place.Pcr) {
            TFactProblem Problem = Start(Event, TFactProblemKind::WrongPcr);
            Problem.Name = Name;
            Problem.ExpectedPcr = Place.Pcr;
            Facts.Problems.push_back(std::move(Problem));
            Placed = false;
        }
        // With Once false nothing is entered in FirstOfName, so these events are neither a first
        // nor a repeat of any name.
        if (!Once)
            return Placed;
        // The key is the name and vendor together, so the same name under two vendors is two
        // firsts. Example: db measured in events 12 and 40 gives a MeasuredTwice problem at event
        // 40 with Earlier 12.
        const auto [First, New] = FirstOfName.emplace(std::pair(Name, Vendor), Event.Index);
        if (!New) {
            TFactProblem Problem = Start(Event, TFactProblemKind::MeasuredTwice);
            Problem.Name = Name;
            Problem.Earlier = First->second;
            Facts.Problems.push_back(std::move(Problem));
            Placed = false;
        }
        return Placed;
    }

    static TFirmwareEvent ReadFirmwareEvent(const TLogEvent& Event, TDataProof Proof)
    {
        TFirmwareEvent Fact;
        Fact.Index = Event.Index;
        Fact.Pcr = Event.Pcr;
        Fact.Type = Event.Type;
        Fact.Digests = Event.Digests;
        Fact.Proof = Proof;
        TByteCursor Cursor(AsBytes(Event.Data));
        switch (Event.Type) {
        case TcgEvent::CrtmVersion:
            // The version is decoded from UTF-16LE as a whole.
            Fact.Text = Utf16LeToUtf8(Event.Data);
            break;
        case TcgEvent::EfiPlatformFirmwareBlob:
            Fact.Base = Cursor.U64("the firmware blob's base");
            Fact.Length = Cursor.U64("the firmware blob's length");
            break;
        case TcgEvent::EfiPlatformFirmwareBlob2:
        case TcgEvent::PostCode2: {
            // The size is one byte, so the description is at most 255 bytes; the base and the
            // length follow it.
            const std::uint8_t Size = Cursor.U8("the blob's description size");
            Fact.Text = Cursor.TakeString(Size, "the blob's description");
            Fact.Base = Cursor.U64("the blob's base");
            Fact.Length = Cursor.U64("the blob's length");
            break;
        }
        case TcgEvent::PostCode:
            // Either a blob's base and length or a text ("POST CODE", "ACPI DATA").
            if (Event.Data.size() == 16 && PrintableText(Event.Data).empty()) {
                Fact.Base = Cursor.U64();
                Fact.Length = Cursor.U64();
            } else {
                // Unprintable data of any other size gives an empty Text and leaves Base and
                // Length unset.
                Fact.Text = PrintableText(Event.Data);
            }
            break;
        default:
            break;
        }
        return Fact;
    }

    // UEFI_IMAGE_LOAD_EVENT: where the image lay, and its device path.
    static void ReadImageLoad(const TLogEvent& Event, std::optional<std::uint64_t>& Base,
                              std::optional<std::uint64_t>& Length, TDevicePath& Path)
    {
        TByteCursor Cursor(AsBytes(Event.Data));
        // The header holds four 64-bit values: base, length, link-time address and device path
        // length; the path is checked against the bytes left after it.
        TByteCursor Header = Cursor.Sub(32, "the image load event");
        Base = Header.U64();
        Length = Header.U64();
        Header.U64();  // the link-time address
        const std::uint64_t PathLength = Header.U64();
        // The length comes from the data itself, so it is checked before Take, and the problem
        // then names its size.
        if (PathLength > Cursor.Left())
            throw EParseError(Cursor.Offset(), "the image's device path of " + std::to_string(PathLength) +
                                                       " bytes runs past its event");
        // Any bytes after the device path are not read.
        Path = ReadDevicePath(Cursor.Take(PathLength));
    }

    static TDriverEvent ReadDriverEvent(const TLogEvent& Event, TDataProof Proof)
    {
        TDriverEvent Fact;
        Fact.Index = Event.Index;
        Fact.Pcr = Event.Pcr;
        Fact.Type = Event.Type;
        Fact.Digests = Event.Digests;
        Fact.Proof = Proof;
        // Every image load placed in Drivers is parsed as one, a boot application logged in PCR 2
        // included.
        if (IsImageLoad(Event.Type)) {
            ReadImageLoad(Event, Fact.Base, Fact.Length, Fact.DevicePath);
        } else if (Event.Type == TcgEvent::EventTag && Event.Data.size() == 32 && Event.Data[0] == 7 &&
                   Event.Data.substr(1, 7) == std::string_view("\0\0\0\x18\0\0\0", 7)) {
            // TCG_PCClientTaggedEvent of ID 7, an option ROM's execution: two
            // reserved bytes, the ROM's PCI function address, its SHA-1.
            TByteCursor Cursor(AsBytes(Event.Data));
            // This skips the tag's ID (4 bytes), its size of 0x18 = 24 (4 bytes) and the two
            // reserved bytes, then reads the 16-bit PFA; the 20-byte SHA-1 that ends the 32 bytes
            // is not read.
            Cursor.Take(10);
            Fact.OptionRomPfa = Cursor.U16();
            // An option ROM has no device path of its own, so DevicePath.Text is built from its
            // PCI function address alone.
            Fact.DevicePath.Text = "Pfa(0x" + FormatHex(*Fact.OptionRomPfa) + ")";
        } else {
            // Any other PCR 2 event keeps only printable text; unprintable data leaves it known by
            // its type and digests alone.
            Fact.Text = PrintableText(Event.Data);
        }
        return Fact;
    }

    void ReadPolicyVariable(const TLogEvent& Event, TVariableData Variable, TDataProof Proof)
    {
        TPolicyVariable Fact;
        Fact.Index = Event.Index;
        Fact.Pcr = Event.Pcr;
        Fact.Type = Event.Type;
        Fact.Name = std::move(Variable.Name);
        Fact.VendorGuid = std::move(Variable.Guid);
        Fact.DataSize = Variable.Data.size();
        Fact.Digests = Event.Digests;
        Fact.Proof = Proof;
        // CheckVariable always runs, even when the proof fails, so its problems are recorded
        // either way; Trusted needs both the checks and the proof.
        Fact.Trusted = CheckVariable(Event, Fact.Name, Fact.VendorGuid) && Proof == TDataProof::Proven;
        Fact.IsSignatureDatabase = IsSignatureDatabase(Fact.Name);
        if (Fact.IsSignatureDatabase) {
            try {
                // When the lists do not add up, Entries stays empty and ListProblem is set, but
                // the variable's fact is still kept.
                Fact.Entries = ReadSignatureLists(Variable.Data);
            } catch (const EParseError& Error) {
                Fact.ListProblem = Error.Expected;
            }
        }
        if (Fact.Name == "SecureBoot") {
            // Only the first, proven, in its place, is the state; a second
            // SecureBoot makes the state unknown.
            if (Fact.Trusted && !Variable.Data.empty() && !SecureBootSeen)
                Facts.Policy.SecureBoot = Variable.Data[0] != 0;
            else
                Facts.Policy.SecureBoot.reset();
            SecureBootSeen = true;
        }
        // The data is moved only here, after the signature lists and the SecureBoot byte have been
        // read from it.
        Fact.Data = std::move(Variable.Data);
        Facts.Policy.Variables.push_back(std::move(Fact));
    }

    void ReadAuthority(const TLogEvent& Event, TDataProof Proof)
    {
        TVariableData Variable = ReadVariableData(Event.Data);
        // Shim's policy variables take the policy path, with its repeat check and Trusted flag,
        // and never become an authority.
        if (IsShimPolicyVariable(Variable.Name)) {
            ReadPolicyVariable(Event, std::move(Variable), Proof);
            return;
        }
        // One authority may verify several components: it is measured once
        // for each, so a repeat is no problem here.
        CheckVariable(Event, Variable.Name, Variable.Guid, false);
        TAuthority Fact;
        Fact.Index = Event.Index;
        Fact.Pcr = Event.Pcr;
        Fact.Name = Variable.Name;
        Fact.Digests = Event.Digests;
        Fact.Proof = Proof;
        // The hash covers the whole variable data, the owner GUID included when one is there.
        Fact.Sha256 = DigestBytes(TpmAlgorithm::Sha256, Variable.Data);
        // An EFI_SIGNATURE_DATA (owner, then the certificate), or for some
        // loaders the certificate alone.
        Fact.Subject = Variable.Data.size() > 16 ? CertificateSubject(std::string_view(Variable.Data).substr(16))
                                                 : std::string();
        if (Fact.Subject.empty())
            Fact.Subject = CertificateSubject(Variable.Data);
        Facts.Policy.Authorities.push_back(std::move(Fact));
    }

    // EFI_HANDOFF_TABLE_POINTERS: a count, then each table's vendor GUID and
    // address.
    static void ReadHandoffTables(const TLogEvent& Event, TBootEvent& Fact)
    {
        TByteCursor Cursor(AsBytes(Event.Data));
        // The second form adds a description whose size is one byte; an unprintable description
        // leaves Text empty.
        if (Event.Type == TcgEvent::EfiHandoffTables2) {
            const std::uint8_t Size = Cursor.U8("the tables' description size");
            Fact.Text = PrintableText(Cursor.TakeView(Size, "the tables' description"));
        }
        const std::uint64_t Count = Cursor.U64("the number of tables");
        // Each table takes 24 bytes, a 16-byte GUID and an 8-byte address. Dividing what is left,
        // rather than multiplying Count, cannot overflow. Example: Count 3 with 60 bytes left
        // gives 60 / 24 = 2 < 3, so it throws.
        if (Count > Cursor.Left() / 24)
            throw EParseError(Cursor.Offset(), std::to_string(Count) + " tables of 24 bytes in " +
                                                       std::to_string(Cursor.Left()) + " bytes");
        for (std::uint64_t I = 0; I < Count; ++I) {
            // The GUID is read in its own statement so that it is taken before the address; the
            // order in which a call's arguments are evaluated is unspecified.
            std::string Guid = GuidText(AsText(Cursor.Take(16)));
            Fact.Tables.emplace_back(std::move(Guid), Cursor.U64());
        }
    }

    TBootEvent ReadBootEvent(const TLogEvent& Event, TDataProof Proof)
    {
        TBootEvent Fact;
        Fact.Index = Event.Index;
        Fact.Pcr = Event.Pcr;
        Fact.Type = Event.Type;
        Fact.Digests = Event.Digests;
        Fact.Proof = Proof;
        Fact.DataSize = Event.Data.size();
        switch (Event.Type) {
        case TcgEvent::EfiVariableBoot:
        case TcgEvent::EfiVariableBoot2: {
            TVariableData Variable = ReadVariableData(Event.Data);
            Fact.Name = std::move(Variable.Name);
            Fact.VendorGuid = std::move(Variable.Guid);
            CheckVariable(Event, Fact.Name, Fact.VendorGuid);
            if (Fact.Name == "BootOrder") {
                Fact.Kind = TBootEventKind::BootOrder;
                Fact.BootOrder = ReadBootOrder(Variable.Data);
            } else if (ExpectedPlace(Event.Type, Fact.Name).Pcr == 1) {
                Fact.Kind = TBootEventKind::BootOption;
                Fact.Option = std::make_shared<const TLoadOption>(ReadLoadOption(Variable.Data));
            } else {
                Fact.Kind = TBootEventKind::BootVariable;
            }
            // For a boot variable, DataSize becomes the size of the variable's data rather than of
            // the whole event.
            Fact.DataSize = Variable.Data.size();
            break;
        }
        case TcgEvent::EfiHandoffTables:
        case TcgEvent::EfiHandoffTables2:
            Fact.Kind = TBootEventKind::HandoffTables;
            ReadHandoffTables(Event, Fact);
            break;
        case TcgEvent::EfiBootServicesApplication:
            Fact.Kind = TBootEventKind::BootApplication;
            ReadImageLoad(Event, Fact.Base, Fact.Length, Fact.DevicePath);
            break;
        case TcgEvent::EfiGptEvent:
        case TcgEvent::EfiGpt2Event:
            Fact.Kind = TBootEventKind::Gpt;
            Fact.Gpt = std::make_shared<const TGptTable>(ReadGptData(Event.Data));
            break;
        case TcgEvent::Action:
        case TcgEvent::EfiAction:
            Fact.Kind = TBootEventKind::Action;
            Fact.Text = PrintableText(Event.Data);
            break;
        case TcgEvent::Separator: {
            Fact.Kind = TBootEventKind::Separator;
            TByteCursor Cursor(AsBytes(Event.Data));
            // Only four-byte separator data gives a value; data of any other size leaves it unset.
            if (Event.Data.size() == 4)
                Fact.SeparatorValue = Cursor.U32();
            break;
        }
        case TcgEvent::EventTag: {
            // TCG_PCClientTaggedEvent: an ID, a size, that many bytes.
            Fact.Kind = TBootEventKind::EventTag;
            TByteCursor Cursor(AsBytes(Event.Data));
            Fact.TagId = Cursor.U32("the tagged event's ID");
            const std::uint32_t Size = Cursor.U32("the tagged event's size");
            // The tag's size bounds its text, and any bytes after it are not read.
            Fact.Text = PrintableText(Cursor.TakeView(Size, "the tagged event's data"));
            break;
        }
        case TcgEvent::Ipl:
            // The kind stays Other unless ReadIpl recognises the text.
            ReadIpl(Event, Fact);
            break;
        default:
            Fact.Text = PrintableText(Event.Data);
            break;
        }
        return Fact;
    }

    // EV_IPL as grub and shim write it: a text and its NUL.
    static void ReadIpl(const TLogEvent& Event, TBootEvent& Fact)
    {
        // An unprintable IPL text is empty, so its event keeps Kind Other and no text.
        const std::string Text = PrintableText(Event.Data);
        Fact.Text = Text;
        if (Event.Pcr == 8) {
            // The first prefix that matches wins, in array order; a PCR 8 text with none of them
            // stays Other with its full text.
            for (const auto& [Prefix, Kind] : GrubPrefixKinds)
                if (std::string_view(Text).substr(0, Prefix.size()) == Prefix) {
                    Fact.Kind = Kind;
                    Fact.Text = Text.substr(Prefix.size());
                    return;
                }
        } else if (Event.Pcr == 9 && !Text.empty()) {
            Fact.Kind = TBootEventKind::LoadedFile;
        } else if (Event.Pcr == 14 && !Text.empty()) {
            Fact.Kind = TBootEventKind::MokVariable;
        }
    }
};

}  // namespace

// Only trusted variables are searched, the first of that name in log order; the result is null
// when none is trusted, even if untrusted ones of that name exist.
const TPolicyVariable* TSecureBootPolicy::Variable(std::string_view Name) const
{
    for (const TPolicyVariable& Found : Variables)
        if (Found.Trusted && Found.Name == Name)
            return &Found;
    return nullptr;
}

// Only DigestDiffers problems count here; unreadable, misplaced or repeated variables do not.
bool TMeasuredFacts::HasUnprovenData() const
{
    return std::any_of(Problems.begin(), Problems.end(),
                       [](const TFactProblem& Problem) { return Problem.Kind == TFactProblemKind::DigestDiffers; });
}

TMeasuredFacts ExtractMeasuredFacts(const TEventLog& Log)
{
    TFactReader Reader;
    // Reserve walks the events once for their counts, then Read walks them again in order.
    Reader.Reserve(Log);
    for (const TLogEvent& Event : Log.Events)
        Reader.Read(Event);
    return std::move(Reader.Facts);
}

std::string IplLoggedText(const TBootEvent& Event)
{
    // This undoes ReadIpl's stripping by finding the prefix for the fact's Kind; a fact of any
    // other kind returns its Text unchanged.
    for (const auto& [Prefix, Kind] : GrubPrefixKinds)
        if (Event.Kind == Kind)
            return std::string(Prefix) + Event.Text;
    return Event.Text;
}

// SPDX-License-Identifier: MIT
#include "MeasuredFactWords.h"

#include "Hex.h"
#include "TpmBanks.h"

// Without a bad node the text stands alone; with one, "(bad node)" follows the text after a slash,
// so "X" becomes "X/(bad node)", and an empty text gives just "(bad node)" with no leading slash.
std::string DevicePathWords(const TDevicePath& Path)
{
    if (!Path.BadNode)
        return Path.Text;
    return Path.Text + (Path.Text.empty() ? "" : "/") + "(bad node)";
}

// Only Differs and NoBank have words; Proven, NotCovered and any value outside the enum all reach
// the empty string, so a caller can append these words only when they are non-empty.
std::string ProofWords(TDataProof Proof)
{
    switch (Proof) {
    case TDataProof::Differs:
        return "unproven";
    case TDataProof::NoBank:
        return "unproven, no bank to check it in";
    case TDataProof::Proven:
    case TDataProof::NotCovered:
        break;
    }
    return {};
}

// An empty result means the type is not in the table; EventTypeWords then falls back to hex, and
// the JSON view's TypeJson writes the bare number instead.
std::string EventTypeName(std::uint32_t Type)
{
    struct TName {
        std::uint32_t Type;
        const char* Name;
    };
    // Built once as a static constant array; adding a type here also changes EventTypeWords, the
    // "type" field of every JSON event and the prefix of each fact problem.
    static constexpr TName Names[] = {
        {0x00000000, "EV_PREBOOT_CERT"},
        {TcgEvent::PostCode, "EV_POST_CODE"},
        {0x00000002, "EV_UNUSED"},
        {TcgEvent::NoAction, "EV_NO_ACTION"},
        {TcgEvent::Separator, "EV_SEPARATOR"},
        {TcgEvent::Action, "EV_ACTION"},
        {TcgEvent::EventTag, "EV_EVENT_TAG"},
        {TcgEvent::CrtmContents, "EV_S_CRTM_CONTENTS"},
        {TcgEvent::CrtmVersion, "EV_S_CRTM_VERSION"},
        {TcgEvent::CpuMicrocode, "EV_CPU_MICROCODE"},
        {TcgEvent::PlatformConfigFlags, "EV_PLATFORM_CONFIG_FLAGS"},
        {TcgEvent::TableOfDevices, "EV_TABLE_OF_DEVICES"},
        {TcgEvent::CompactHash, "EV_COMPACT_HASH"},
        {TcgEvent::Ipl, "EV_IPL"},
        {TcgEvent::IplPartitionData, "EV_IPL_PARTITION_DATA"},
        {TcgEvent::NonhostCode, "EV_NONHOST_CODE"},
        {TcgEvent::NonhostConfig, "EV_NONHOST_CONFIG"},
        {TcgEvent::NonhostInfo, "EV_NONHOST_INFO"},
        {TcgEvent::OmitBootDeviceEvents, "EV_OMIT_BOOT_DEVICE_EVENTS"},
        {TcgEvent::PostCode2, "EV_POST_CODE2"},
        {TcgEvent::EfiVariableDriverConfig, "EV_EFI_VARIABLE_DRIVER_CONFIG"},
        {TcgEvent::EfiVariableBoot, "EV_EFI_VARIABLE_BOOT"},
        {TcgEvent::EfiBootServicesApplication, "EV_EFI_BOOT_SERVICES_APPLICATION"},
        {TcgEvent::EfiBootServicesDriver, "EV_EFI_BOOT_SERVICES_DRIVER"},
        {TcgEvent::EfiRuntimeServicesDriver, "EV_EFI_RUNTIME_SERVICES_DRIVER"},
        {TcgEvent::EfiGptEvent, "EV_EFI_GPT_EVENT"},
        {TcgEvent::EfiAction, "EV_EFI_ACTION"},
        {TcgEvent::EfiPlatformFirmwareBlob, "EV_EFI_PLATFORM_FIRMWARE_BLOB"},
        {TcgEvent::EfiHandoffTables, "EV_EFI_HANDOFF_TABLES"},
        {TcgEvent::EfiPlatformFirmwareBlob2, "EV_EFI_PLATFORM_FIRMWARE_BLOB2"},
        {TcgEvent::EfiHandoffTables2, "EV_EFI_HANDOFF_TABLES2"},
        {TcgEvent::EfiVariableBoot2, "EV_EFI_VARIABLE_BOOT2"},
        {TcgEvent::EfiGpt2Event, "EV_EFI_GPT2_EVENT"},
        {TcgEvent::EfiHcrtmEvent, "EV_EFI_HCRTM_EVENT"},
        {TcgEvent::EfiVariableAuthority, "EV_EFI_VARIABLE_AUTHORITY"},
        {TcgEvent::EfiSpdmFirmwareBlob, "EV_EFI_SPDM_FIRMWARE_BLOB"},
        {TcgEvent::EfiSpdmFirmwareConfig, "EV_EFI_SPDM_FIRMWARE_CONFIG"},
    };
    // A linear search that returns the first entry whose Type matches, so if two entries ever held
    // the same value, the earlier name would win.
    for (const TName& Name : Names)
        if (Name.Type == Type)
            return Name.Name;
    return {};
}

std::string EventTypeWords(std::uint32_t Type)
{
    const std::string Name = EventTypeName(Type);
    // A type with no name becomes "event type 0x" followed by FormatHex's digits for the number.
    return Name.empty() ? "event type 0x" + FormatHex(Type) : Name;
}

std::string FactProblemWords(const TFactProblem& Problem)
{
    // Every case starts with this prefix, so each sentence opens with the event type and ": ", as
    // in "EV_EFI_ACTION: ...".
    const std::string Type = EventTypeWords(Problem.Type) + ": ";
    switch (Problem.Kind) {
    case TFactProblemKind::Unreadable:
        // Offset counts bytes into the event's own data, not into the log.
        return Type + Problem.What + " (byte " + std::to_string(Problem.Offset) + " of its data)";
    case TFactProblemKind::DigestDiffers: {
        std::string Banks;
        for (std::size_t I = 0; I < Problem.Banks.size(); ++I) {
            const std::string Name = AlgorithmName(Problem.Banks[I]);
            // Joins names as English: the first gets no separator, the last " and ", the rest ",
            // "; three banks A, B, C give "A, B and C", two give "A and B", one gives "A"; a bank
            // with no known name shows as "algorithm 0x" plus its hex.
            Banks += (I == 0 ? "" : I + 1 == Problem.Banks.size() ? " and " : ", ") +
                     (Name.empty() ? "algorithm 0x" + FormatHex(Problem.Banks[I]) : Name);
        }
        // The verb agrees with the count: one bank gives "digest is", more give "digests are".
        return Type + "its data is not what its " + Banks + (Problem.Banks.size() == 1 ? " digest is" : " digests are") +
               " of, so no fact is read from it";
    }
    case TFactProblemKind::WrongVendor:
        return Type + "the variable \"" + Problem.Name + "\" is not of its vendor " + Problem.Expected +
               ", so it is not the one that sets the policy";
    case TFactProblemKind::WrongPcr:
        return Type + "the variable \"" + Problem.Name + "\" belongs in PCR " + std::to_string(Problem.ExpectedPcr) +
               ", not PCR " + std::to_string(Problem.Pcr);
    case TFactProblemKind::MeasuredTwice:
        return Type + "the variable \"" + Problem.Name + "\" was measured before, in event " +
               std::to_string(Problem.Earlier) + "; the first is the one shown";
    }
    // Reached only by a Kind outside the enum, leaving just the "type: " prefix.
    return Type;
}

// These strings are the "kind" values of the JSON view's boot_chain events, so renaming one
// changes the output format.
std::string BootEventKindKey(TBootEventKind Kind)
{
    switch (Kind) {
    case TBootEventKind::BootOrder:
        return "boot_order";
    case TBootEventKind::BootOption:
        return "boot_option";
    case TBootEventKind::BootVariable:
        return "boot_variable";
    case TBootEventKind::HandoffTables:
        return "handoff_tables";
    case TBootEventKind::BootApplication:
        return "boot_application";
    case TBootEventKind::Gpt:
        return "gpt";
    case TBootEventKind::Action:
        return "action";
    case TBootEventKind::GrubCommand:
        return "grub_command";
    case TBootEventKind::KernelCommandLine:
        return "kernel_command_line";
    case TBootEventKind::ModuleCommandLine:
        return "module_command_line";
    case TBootEventKind::LoadedFile:
        return "loaded_file";
    case TBootEventKind::MokVariable:
        return "mok_variable";
    case TBootEventKind::EventTag:
        return "event_tag";
    case TBootEventKind::Separator:
        return "separator";
    case TBootEventKind::Other:
        break;
    }
    // Other and any value outside the enum both give "other".
    return "other";
}

std::string OnDiskWords(const TBootFileCheck& Check)
{
    switch (Check.Verdict) {
    case TOnDiskVerdict::Same:
        return "the same";
    case TOnDiskVerdict::Differs: {
        std::string Words = "differs in";
        // Names are joined with ", " only, with no final " and ", so two banks give "differs in A,
        // B".
        for (std::size_t I = 0; I < Check.DiffersIn.size(); ++I)
            Words += (I == 0 ? " " : ", ") + AlgorithmName(Check.DiffersIn[I]);
        return Words;
    }
    case TOnDiskVerdict::NotPe:
        // Offset is the byte at which the file stopped reading as a PE image; the JSON view's
        // "problem" uses this same whole phrase for NotPe.
        return "not a PE image: " + Check.Why + " at byte " + std::to_string(Check.Offset);
    case TOnDiskVerdict::Missing:
        return "not on the ESP";
    case TOnDiskVerdict::Unreadable:
        return "cannot be read: " + Check.Why;
    case TOnDiskVerdict::NoFilePath:
        return "not looked for, the event names no file";
    case TOnDiskVerdict::BadPath:
        return "not looked for, the path could lead out of the ESP";
    case TOnDiskVerdict::NoBank:
        return "not compared, the event has no digest of a bank computed here";
    }
    return {};
}

// The "verdict" key of OnDiskJson; a value outside the enum gives an empty string.
std::string OnDiskKey(TOnDiskVerdict Verdict)
{
    switch (Verdict) {
    case TOnDiskVerdict::Same:
        return "same";
    case TOnDiskVerdict::Differs:
        return "differs";
    case TOnDiskVerdict::NotPe:
        return "not_pe";
    case TOnDiskVerdict::Missing:
        return "missing";
    case TOnDiskVerdict::Unreadable:
        return "unreadable";
    case TOnDiskVerdict::NoFilePath:
        return "no_file_path";
    case TOnDiskVerdict::BadPath:
        return "bad_path";
    case TOnDiskVerdict::NoBank:
        return "no_bank";
    }
    return {};
}

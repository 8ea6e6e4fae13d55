// SPDX-License-Identifier: MIT
// What a parsed event log's measurements say, event by event: the
// firmware's own events (the core root of trust's version, the firmware
// volumes, post codes), PCR 2's drivers and option ROMs, the Secure Boot
// policy of PCR 7 (the SecureBoot, PK, KEK, db and dbx variables with their
// signature lists, shim's policy variables, and each authority that
// verified a boot component), and the boot chain after the firmware (boot
// variables, boot applications, the GPT, actions, grub's commands and
// files, shim's MOK variables, separators).
// Pure, no wording: texts are decoded to UTF-8 but not made safe for a
// terminal, which is the writer's task. Each fact carries whether the
// event's digests prove its data (EventProof.h); a state (Secure Boot on or
// off, a database's entries) is taken only from proven data of the right
// variable. An event whose data cannot be read is kept with a problem,
// never guessed at. The parsers live in DevicePath, UefiVariable, Gpt and
// DerSubject; this file classifies the events.
#pragma once

#include "DevicePath.h"
#include "EventLog.h"
#include "EventProof.h"
#include "Gpt.h"
#include "UefiVariable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TFirmwareEvent {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;  // EV_S_CRTM_VERSION, EV_S_CRTM_CONTENTS, EV_POST_CODE(2), EV_EFI_PLATFORM_FIRMWARE_BLOB(2)
    std::string Text;        // the version text, a post code's or a blob's description (UTF-8)
    std::optional<std::uint64_t> Base;    // a blob's or post code's base address
    std::optional<std::uint64_t> Length;  // and its length
    TEventDigests Digests;
    TDataProof Proof = TDataProof::NotCovered;
};

// An image the firmware loaded (a driver, an option ROM), or another event
// of PCR 2.
struct TDriverEvent {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    std::optional<std::uint64_t> Base;    // where the image was loaded
    std::optional<std::uint64_t> Length;  // and its length in memory
    TDevicePath DevicePath;               // the image's device path
    std::optional<std::uint16_t> OptionRomPfa;  // an option ROM's PCI function address
    std::string Text;                     // an action's or tag's text, if printable
    TEventDigests Digests;
    TDataProof Proof = TDataProof::NotCovered;
};

// One EV_EFI_VARIABLE_DRIVER_CONFIG event, or a policy variable that shim
// measures as an authority (SbatLevel).
struct TPolicyVariable {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    std::string Name;        // UTF-8
    std::string VendorGuid;  // as text
    std::uint64_t DataSize = 0;
    TEventDigests Digests;
    TDataProof Proof = TDataProof::NotCovered;
    // Proven, of its expected vendor and PCR, and the first of its name:
    // what the policy is read from.
    bool Trusted = false;
    // For PK, KEK, db, dbx and the like: the entries of its signature lists,
    // or none with ListProblem set when the lists do not add up.
    bool IsSignatureDatabase = false;
    std::vector<TSignatureEntry> Entries;
    std::string ListProblem;
    std::string Data;  // the variable's bytes
};

// One EV_EFI_VARIABLE_AUTHORITY event: who verified a boot component.
struct TAuthority {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::string Name;     // the variable it came from ("db", "MokList", ...)
    std::string Subject;  // the certificate's subject, where it reads simply
    std::string Sha256;   // the SHA-256 of the variable data
    TEventDigests Digests;
    TDataProof Proof = TDataProof::NotCovered;
};

struct TSecureBootPolicy {
    // From the trusted SecureBoot variable's first byte; none when it is not
    // measured, not proven, or measured twice with different values.
    std::optional<bool> SecureBoot;
    std::vector<TPolicyVariable> Variables;
    std::vector<TAuthority> Authorities;

    const TPolicyVariable* Variable(std::string_view Name) const;  // the trusted one of that name
};

enum class TBootEventKind {
    BootOrder,          // PCR 1: BootOrder
    BootOption,         // PCR 1: Boot####
    BootVariable,       // PCR 1: another variable
    HandoffTables,      // PCR 1: tables handed to the OS (SMBIOS)
    BootApplication,    // PCR 4: an application the firmware or a loader started
    Gpt,                // PCR 5: the boot disk's partition table
    Action,             // EV_ACTION, EV_EFI_ACTION: a fixed text
    GrubCommand,        // PCR 8: a command grub ran
    KernelCommandLine,  // PCR 8: the kernel's command line
    ModuleCommandLine,  // PCR 8: a module's command line
    LoadedFile,         // PCR 9: a file grub read (its digest is the file's)
    MokVariable,        // PCR 14: a MOK variable shim measured (its digest is the data's)
    EventTag,           // EV_EVENT_TAG outside PCR 2
    Separator,
    Other,
};

// One event of the boot chain: every event that is not the firmware's own,
// a driver's or the Secure Boot policy's.
struct TBootEvent {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    TBootEventKind Kind = TBootEventKind::Other;
    TEventDigests Digests;
    TDataProof Proof = TDataProof::NotCovered;
    std::uint64_t DataSize = 0;
    std::string Name;        // a variable's name (UTF-8)
    std::string VendorGuid;  // and its vendor, as text
    // An action's text, a grub command or command line (without its
    // prefix), a file's path, a MOK variable's name, a tag's text.
    std::string Text;
    std::vector<std::uint16_t> BootOrder;
    // A boot option's and a GPT's parts are large and few: held apart, so
    // that each of a log's many small events does not carry their room.
    std::shared_ptr<const TLoadOption> Option;
    std::optional<std::uint64_t> Base, Length;  // a boot application in memory
    TDevicePath DevicePath;                     // and its device path
    std::shared_ptr<const TGptTable> Gpt;
    std::optional<std::uint32_t> SeparatorValue;  // 0, or 0xFFFFFFFF for an error
    std::optional<std::uint32_t> TagId;
    std::vector<std::pair<std::string, std::uint64_t>> Tables;  // vendor GUID text, address
};

enum class TFactProblemKind {
    Unreadable,     // Offset, What: the event's data does not add up
    DigestDiffers,  // Banks: the data is not what these banks' digests are of
    WrongVendor,    // Name: a variable of another vendor than Expected
    WrongPcr,       // Name: a variable in another PCR than ExpectedPcr
    MeasuredTwice,  // Name: measured before, in event Earlier
};

struct TFactProblem {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    TFactProblemKind Kind = TFactProblemKind::Unreadable;
    std::uint64_t Offset = 0;
    std::string What;  // for Unreadable: what was expected there
    std::vector<std::uint16_t> Banks;
    std::string Name;
    std::string Expected;
    std::uint32_t ExpectedPcr = 0;
    std::uint32_t Earlier = 0;
};

struct TMeasuredFacts {
    std::vector<TFirmwareEvent> Firmware;
    std::vector<TDriverEvent> Drivers;  // PCR 2, and image loads of the firmware elsewhere
    TSecureBootPolicy Policy;
    std::vector<TBootEvent> BootChain;  // in the log's order
    std::vector<TFactProblem> Problems;

    // Whether an event's data is not what its digests are of: the log was
    // changed after it was measured, or its firmware logs other bytes than
    // it measures. Metrics and the exit status read this.
    bool HasUnprovenData() const;
};

TMeasuredFacts ExtractMeasuredFacts(const TEventLog& Log);

// An EV_IPL's text as grub logged it: a command or command line with the
// prefix its kind was read from, else Text.
std::string IplLoggedText(const TBootEvent& Event);

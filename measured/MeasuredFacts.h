// SPDX-License-Identifier: MIT
// What the firmware's measurements say, read from a parsed event log: its
// own events (the core root of trust's version, the firmware volumes, post
// codes), PCR 2's drivers and option ROMs, and the Secure Boot policy of
// PCR 7 (the SecureBoot, PK, KEK, db and dbx variables with their signature
// lists, and each authority that verified a boot component).
// Pure, no wording: texts are decoded to UTF-8 but not made safe for a
// terminal, which is the writer's task. An event whose data cannot be read
// is kept with a problem, never guessed at.
#pragma once

#include "EventLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// UTF-16LE (UCS-2 as firmware writes it) as UTF-8, up to the first NUL or
// the end; an odd last byte is ignored, a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view Bytes);

// An EFI GUID in its usual text form ("8be4df61-93ca-11d2-aa0d-00e098032b8c")
// from its 16 stored bytes.
std::string GuidText(std::string_view Bytes);

struct TFirmwareEvent {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;  // EV_S_CRTM_VERSION, EV_S_CRTM_CONTENTS, EV_POST_CODE(2), EV_EFI_PLATFORM_FIRMWARE_BLOB(2)
    std::string Text;        // the version text, a post code's or a blob's description (UTF-8)
    std::optional<std::uint64_t> Base;    // a blob's or post code's base address
    std::optional<std::uint64_t> Length;  // and its length
    std::vector<TEventDigest> Digests;
};

// An image the firmware loaded (a driver, an option ROM, an application),
// or another event of PCR 2.
struct TDriverEvent {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::uint32_t Type = 0;
    std::optional<std::uint64_t> Base;    // where the image was loaded
    std::optional<std::uint64_t> Length;  // and its length in memory
    std::string DevicePath;               // the image's device path as text
    std::string Text;                     // an action's or tag's text, if printable
    std::vector<TEventDigest> Digests;
};

// One EFI_SIGNATURE_DATA of a signature list.
struct TSignatureEntry {
    std::string Type;     // the list's signature type GUID, as text
    std::string Owner;    // the entry's owner GUID, as text
    std::string Sha256;   // the SHA-256 of the entry's data (32 bytes)
    std::string Subject;  // for an X.509 certificate: "CN=..., O=..." where it reads simply
};

// One EV_EFI_VARIABLE_DRIVER_CONFIG event.
struct TPolicyVariable {
    std::uint32_t Index = 0;
    std::uint32_t Pcr = 0;
    std::string Name;        // UTF-8
    std::string VendorGuid;  // as text
    std::uint64_t DataSize = 0;
    std::vector<TEventDigest> Digests;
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
    std::vector<TEventDigest> Digests;
};

struct TSecureBootPolicy {
    std::optional<bool> SecureBoot;  // from the SecureBoot variable's first byte
    std::vector<TPolicyVariable> Variables;
    std::vector<TAuthority> Authorities;

    const TPolicyVariable* Variable(std::string_view Name) const;  // the last of that name
};

// Data of an event that the code could not read.
struct TFactProblem {
    std::uint32_t Index = 0;
    std::string What;
};

struct TMeasuredFacts {
    std::vector<TFirmwareEvent> Firmware;
    std::vector<TDriverEvent> Drivers;  // PCR 2, and image loads of the firmware elsewhere
    TSecureBootPolicy Policy;
    std::vector<TFactProblem> Problems;
};

TMeasuredFacts ExtractMeasuredFacts(const TEventLog& Log);

// "CN=..., O=..." from a DER X.509 certificate; empty when the walk finds
// neither. Never reads outside Der.
std::string CertificateSubject(std::string_view Der);

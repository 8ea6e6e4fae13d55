// SPDX-License-Identifier: MIT
// UEFI variables as the firmware measures them: UEFI_VARIABLE_DATA, the
// EFI_SIGNATURE_LISTs of a signature database, a boot option
// (EFI_LOAD_OPTION) and BootOrder. Pure; each reader checks every length
// against the bytes left and throws EParseError (ByteCursor.h) on the first fault.
#pragma once

#include "DevicePath.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UEFI_VARIABLE_DATA: the vendor GUID, the name, the data. A name holding a
// NUL before its stated length, or bytes after the data, is refused.
struct TVariableData {
    std::string Guid;  // as text
    std::string Name;  // UTF-8
    std::string Data;
};
TVariableData ReadVariableData(std::string_view Event);

// One EFI_SIGNATURE_DATA of a signature list.
struct TSignatureEntry {
    std::string Type;     // the list's signature type GUID, as text
    std::string Owner;    // the entry's owner GUID, as text
    std::string Sha256;   // the SHA-256 of the entry's data (32 bytes)
    std::string Subject;  // for an X.509 certificate: "CN=..., O=..." where it reads simply
};
std::vector<TSignatureEntry> ReadSignatureLists(std::string_view Data);

// PK, KEK, db, dbx, dbt, dbr: variables that hold signature lists.
bool IsSignatureDatabase(std::string_view Name);

// EFI_LOAD_OPTION, a Boot#### variable's data.
struct TLoadOption {
    std::uint32_t Attributes = 0;
    std::string Description;  // UTF-8
    TDevicePath FilePath;
    bool operator==(const TLoadOption&) const = default;
};
TLoadOption ReadLoadOption(std::string_view Data);

// BootOrder's data: the numbers of the Boot#### variables, in order.
std::vector<std::uint16_t> ReadBootOrder(std::string_view Data);

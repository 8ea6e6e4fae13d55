// SPDX-License-Identifier: MIT
// The text forms firmware stores: UTF-16 (UCS-2 as firmware writes it) and
// EFI GUIDs. Pure byte logic.
#pragma once

#include <string>
#include <string_view>

// UTF-16LE as UTF-8, up to the first NUL or the end; an odd last byte is
// ignored, a lone surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view Bytes);
// UTF-16BE, as a DER BMPString holds it, the same way.
std::string Utf16BeToUtf8(std::string_view Bytes);

// An EFI GUID in its usual text form ("8be4df61-93ca-11d2-aa0d-00e098032b8c")
// from its 16 stored bytes.
std::string GuidText(std::string_view Bytes);

// The vendor GUIDs of the variables the measured boot names.
namespace VendorGuid {
constexpr std::string_view GlobalVariable = "8be4df61-93ca-11d2-aa0d-00e098032b8c";      // SecureBoot, PK, KEK, Boot####
constexpr std::string_view ImageSecurityDatabase = "d719b2cb-3d3a-4596-a3bc-dad00e67656f";  // db, dbx, dbt, dbr
constexpr std::string_view Shim = "605dab50-e046-4300-abb6-3dd810dd8b23";                // MokList, SbatLevel
}  // namespace VendorGuid

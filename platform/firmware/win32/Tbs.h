// SPDX-License-Identifier: MIT
// The TPM Base Services' types and result codes that the event log's
// reader and the command transport use, declared here so that no SDK
// header is needed; tbs.dll's functions are looked up at run time.
#pragma once

#include "Hex.h"

#include <windows.h>

#include <string>

using TTbsResult = UINT32;
using TTbsContext = void*;
struct TTbsContextParams2 {
    UINT32 Version;  // TPM_VERSION_20
    UINT32 Flags;    // includeTpm12 (bit 1) and includeTpm20 (bit 2)
};
using TTbsContextCreate = TTbsResult(WINAPI*)(const void*, TTbsContext*);
using TTbsContextClose = TTbsResult(WINAPI*)(TTbsContext);

constexpr TTbsResult TbsSuccess = 0;
constexpr TTbsResult TbsInsufficientBuffer = 0x80284005u;
constexpr TTbsResult TbsCommandBlocked = 0x80284006u;
constexpr TTbsResult TbsServiceNotRunning = 0x80284008u;
constexpr TTbsResult TbsTpmNotFound = 0x8028400Fu;
constexpr TTbsResult TbsServiceDisabled = 0x80284010u;
constexpr TTbsResult TbsNoEventLog = 0x80284011u;
constexpr TTbsResult TbsAccessDenied = 0x80284012u;

// A result code as TBS's documentation writes it: 0x8028400F.
inline std::string TbsCodeText(TTbsResult Code)
{
    return FormatPrefixedHex(Code, 8);
}

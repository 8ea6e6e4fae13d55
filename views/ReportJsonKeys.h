// SPDX-License-Identifier: MIT
// The members' names of the report's JSON and the comparison's, for the
// writer and the reader alike: each written once.
#pragma once

namespace Key {
inline constexpr const char* Source = "source";
inline constexpr const char* Fingerprint = "fingerprint";
inline constexpr const char* Sha1 = "sha1";
inline constexpr const char* Strings = "strings";
inline constexpr const char* Address = "address";
inline constexpr const char* Text = "text";
inline constexpr const char* Structures = "structures";
inline constexpr const char* Anchor = "anchor";
inline constexpr const char* Length = "length";
inline constexpr const char* ChecksumOk = "checksum_ok";
inline constexpr const char* Truncated = "truncated";
inline constexpr const char* Fields = "fields";
inline constexpr const char* BiosDate = "bios_date";
inline constexpr const char* ModelByte = "model_byte";
inline constexpr const char* ResetVector = "reset_vector";
inline constexpr const char* Bytes = "bytes";
inline constexpr const char* Target = "target";
inline constexpr const char* Blocks = "blocks";
inline constexpr const char* Ranges = "ranges";
inline constexpr const char* Overlaps = "overlaps";
inline constexpr const char* Name = "name";
inline constexpr const char* Changed = "changed";
inline constexpr const char* Old = "old";
inline constexpr const char* New = "new";
inline constexpr const char* Removed = "removed";
inline constexpr const char* Added = "added";
// The measured part, and the measured side of a comparison.
inline constexpr const char* Measured = "measured";
inline constexpr const char* SegmentError = "segment_error";
inline constexpr const char* Bank = "bank";
inline constexpr const char* Pcrs = "pcrs";
inline constexpr const char* Pcr = "pcr";
inline constexpr const char* Value = "value";
inline constexpr const char* Verdict = "verdict";
inline constexpr const char* Watched = "watched";
inline constexpr const char* SecureBoot = "secure_boot";
inline constexpr const char* DbxEntries = "dbx_entries";
inline constexpr const char* TpmPcrs = "tpm_pcrs";
inline constexpr const char* EventLog = "event_log";
inline constexpr const char* Reasons = "reasons";
// A comparison's measured side, only where true: a log could not be
// replayed in any bank, so the TPM's values and the events' digests were
// compared.
inline constexpr const char* LogNotReplayed = "log_not_replayed";
inline constexpr const char* Gone = "gone";
// The quote's part (AttestationJson.h).
inline constexpr const char* Attestation = "attestation";
inline constexpr const char* Attest = "attest";
inline constexpr const char* Signature = "signature";
inline constexpr const char* AkPublic = "ak_public";
inline constexpr const char* AkPem = "ak_pem";
inline constexpr const char* AkName = "ak_name";
inline constexpr const char* Nonce = "nonce";
inline constexpr const char* PcrSelection = "pcr_selection";
inline constexpr const char* PcrValues = "pcr_values";
inline constexpr const char* Clock = "clock";
inline constexpr const char* ResetCount = "reset_count";
inline constexpr const char* RestartCount = "restart_count";
}  // namespace Key

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The files that tpm2_checkquote reads, made of one of fwreport's quote files
# (--quote --json), as a verifier with tpm2-tools would make them:
#   PREFIX.msg   the attest (TPMS_ATTEST as marshalled)
#   PREFIX.sig   the signature (TPMT_SIGNATURE as marshalled)
#   PREFIX.pcrs  the quoted PCR values in the form tpm2_quote -o writes
#                (its own, not a TPM one: the C structures as they lie in
#                memory on x86, little-endian and padded): a TPML_PCR_SELECTION
#                of 16 slots of 8 bytes, the number of TPML_DIGESTs, then
#                each TPML_DIGEST (a count and 8 slots of TPM2B_DIGEST, 2 + 64
#                bytes), 8 values to a list as tpm2-tools reads them
#   PREFIX.log   the event log of the report's measured part, for -e
#
#   checkquote-files.py QUOTE.json PREFIX
import json
import struct
import sys

Algorithms = {"sha1": 0x0004, "sha256": 0x000B, "sha384": 0x000C, "sha512": 0x000D}
Document = json.load(open(sys.argv[1]))
Prefix = sys.argv[2]
Attestation = Document["attestation"]
open(Prefix + ".msg", "wb").write(bytes.fromhex(Attestation["attest"]))
open(Prefix + ".sig", "wb").write(bytes.fromhex(Attestation["signature"]))
Log = (Document.get("measured") or {}).get("event_log")
if Log:
    open(Prefix + ".log", "wb").write(bytes.fromhex(Log))

Values = {}
for Line in Attestation["pcr_values"]:
    Bank, Pcr, Value = Line.split()
    Values[(Bank, int(Pcr))] = bytes.fromhex(Value)
Selection = Attestation["pcr_selection"]
Pcrs = struct.pack("<I", len(Selection))
Ordered = []
for Entry in Selection:
    Mask = 0
    for Pcr in Entry["pcrs"]:
        Mask |= 1 << Pcr
        Ordered.append(Values[(Entry["bank"], Pcr)])
    Pcrs += struct.pack("<HB", Algorithms[Entry["bank"]], 3) + Mask.to_bytes(4, "little") + b"\0"
Pcrs += bytes(8 * (16 - len(Selection)))
Lists = [Ordered[At:At + 8] for At in range(0, len(Ordered), 8)]
Pcrs += struct.pack("<I", len(Lists))
for Digests in Lists:
    Pcrs += struct.pack("<I", len(Digests))
    for Digest in Digests + [b""] * (8 - len(Digests)):
        Pcrs += struct.pack("<H", len(Digest)) + Digest.ljust(64, b"\0")
open(Prefix + ".pcrs", "wb").write(Pcrs)

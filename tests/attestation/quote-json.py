#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# fwreport's quote JSON made of tpm2_quote's files, as a verifier would
# make it for a quote that tpm2-tools took: the report (REPORT.json, with
# its measured part) and an "attestation" member.
#   quote-json.py REPORT.json AK.tpm2b AK.pem QUOTE.msg QUOTE.sig QUOTE.yaml NONCE
import json
import re
import sys

report, ak_public, ak_pem, msg, sig, yaml, nonce = sys.argv[1:8]
doc = json.load(open(report))
values, selection, bank = [], [], None
in_pcrs = False
for line in open(yaml):
    if line.startswith("pcrs:"):
        in_pcrs = True
    elif in_pcrs and (m := re.match(r"  (\w+):$", line)):
        bank = m.group(1)
        selection.append({"bank": bank, "pcrs": []})
    elif in_pcrs and (m := re.match(r"\s+(\d+)\s*:\s*0x([0-9A-Fa-f]+)", line)):
        selection[-1]["pcrs"].append(int(m.group(1)))
        values.append("%s %s %s" % (bank, m.group(1), m.group(2).lower()))
    elif in_pcrs and not line.startswith(" "):
        in_pcrs = False
doc["attestation"] = {
    "attest": open(msg, "rb").read().hex(),
    "signature": open(sig, "rb").read().hex(),
    "ak_public": open(ak_public, "rb").read().hex(),
    "ak_pem": open(ak_pem).read(),
    "nonce": nonce,
    "pcr_selection": selection,
    "pcr_values": values,
}
json.dump(doc, sys.stdout, indent=2)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads what tpm2_eventlog prints of a log (on standard input) and prints
# the tpm2_pcrextend arguments that extend every measured event's digests
# into a TPM, one event per line, so that a software TPM's PCRs end as the
# firmware's did. tpm2_eventlog, not fwreport, reads the log: the TPM's
# values are then independent of the parser under test.
import re
import sys

event_pcr = None
event_type = None
digests = []
alg = None


def flush():
    if event_pcr is not None and event_type != "EV_NO_ACTION" and digests:
        print("%d:%s" % (event_pcr, ",".join("%s=%s" % d for d in digests)))


for line in sys.stdin:
    if line.startswith("- EventNum:"):
        flush()
        event_pcr, event_type, digests, alg = None, None, [], None
    elif m := re.match(r"  PCRIndex: (\d+)", line):
        event_pcr = int(m.group(1))
    elif m := re.match(r"  EventType: (\S+)", line):
        event_type = m.group(1)
    elif m := re.match(r"  - AlgorithmId: (\S+)", line):
        alg = m.group(1)
    elif (m := re.match(r'    Digest: "([0-9a-f]+)"', line)) and alg:
        digests.append((alg, m.group(1)))
        alg = None
flush()

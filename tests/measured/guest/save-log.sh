#!/bin/sh
# SPDX-License-Identifier: MIT
# Saves what a guest's TPM shows, as the fixtures in tests/measured/logs/
# hold it: the firmware's event log as the kernel passes it on, the TPM's PCR
# values and tpm2_eventlog's reading of the log.
#
#   save-log.sh FOLDER      (as root, in a guest with a TPM)
#
# FOLDER/binary_bios_measurements  the log, byte for byte
# FOLDER/pcrs.txt                  one line per PCR: BANK INDEX HEX, as sysfs
#                                  shows it (a TPM 1.2 has only sha1)
# FOLDER/tpm2_eventlog.txt         tpm2_eventlog's output on the log
set -u
Folder=$1
Tpm=/sys/class/tpm/tpm0
Log=/sys/kernel/security/tpm0/binary_bios_measurements
[ -d /sys/kernel/security/tpm0 ] || mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
[ -r "$Log" ] || { echo "save-log.sh: no TPM event log at $Log" >&2; exit 1; }
mkdir -p "$Folder" && cat "$Log" >"$Folder/binary_bios_measurements" || exit 1
{
    if [ -r "$Tpm/device/pcrs" ]; then
        # TPM 1.2: "PCR-00: 3A 3F ..." lines.
        sed -n 's/^PCR-\([0-9]*\): //p' "$Tpm/device/pcrs" | tr -d ' ' | awk '{ printf "sha1 %d %s\n", NR - 1, $0 }'
    else
        for Bank in "$Tpm"/pcr-*; do
            for Index in $(seq 0 23); do
                echo "${Bank##*/pcr-} $Index $(cat "$Bank/$Index")"
            done
        done
    fi
} >"$Folder/pcrs.txt"
tpm2_eventlog "$Folder/binary_bios_measurements" >"$Folder/tpm2_eventlog.txt" 2>&1 ||
    { echo "save-log.sh: tpm2_eventlog could not read the log" >&2; exit 1; }

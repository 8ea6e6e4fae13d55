#!/bin/bash
# SPDX-License-Identifier: MIT
# fwreport-cli where the segment is refused but the TPM's event log can be
# read, as on a PC under Secure Boot whose kernel is locked down, without a
# guest: a private mount namespace whose /dev holds no mem, whose securityfs
# is a tmpfs holding a real guest's log and whose /sys/class/tpm holds that
# guest's PCR values as sysfs shows them. There --json, --compare and
# --watch must give one answer about the same firmware, and about a change
# of it (the same firmware with other Secure Boot keys: PCR 7 changes).
#
#   lockdown-namespace.sh PROGRAM LOGS
#
# LOGS is tests/measured/logs. Exit status 0 when every check holds, 1 when
# one does not (said on standard error), 77 when this cannot be set up here
# (not root, no unshare).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: lockdown-namespace.sh PROGRAM LOGS" >&2; exit 2; }
Program=$(realpath "$1")
Logs=$(realpath "$2")

if [ "${FWREPORT_IN_NAMESPACE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "skipped: a mount namespace of our own needs root"; exit 77; }
    command -v unshare >/dev/null || { echo "skipped: unshare (util-linux) is missing"; exit 77; }
    unshare -m true 2>/dev/null || { echo "skipped: this machine refuses a mount namespace"; exit 77; }
    exec env FWREPORT_IN_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi

fail() {
    echo "lockdown-namespace.sh: $*" >&2
    exit 1
}

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

# /dev without mem: a tmpfs with the few devices a process expects.
mount -t tmpfs -o mode=0755 fwreport-dev /dev
for Device in null:1:3 zero:1:5 urandom:1:9 random:1:8; do
    IFS=: read -r Name Major Minor <<<"$Device"
    mknod -m 0666 "/dev/$Name" c "$Major" "$Minor"
done
[ ! -e /dev/mem ] || fail "/dev/mem is still there"

# A machine's log and PCR values: securityfs and sysfs as the kernel shows them.
Machine() {
    local Guest=$1
    mountpoint -q /sys/kernel/security || mount -t tmpfs -o mode=0755 fwreport-securityfs /sys/kernel/security
    mountpoint -q /sys/class || mount -t tmpfs -o mode=0755 fwreport-sysfs /sys/class
    rm -rf /sys/kernel/security/tpm0 /sys/class/tpm
    mkdir -p /sys/kernel/security/tpm0 /sys/class/tpm/tpm0
    cp "$Logs/$Guest/binary_bios_measurements" /sys/kernel/security/tpm0/
    echo 2 >/sys/class/tpm/tpm0/tpm_version_major
    local Bank Index Value
    while read -r Bank Index Value; do
        mkdir -p "/sys/class/tpm/tpm0/pcr-$Bank"
        echo "$Value" >"/sys/class/tpm/tpm0/pcr-$Bank/$Index"
    done <"$Logs/$Guest/pcrs.txt"
}

# Runs the program; sets Status, and leaves its output in $Work/out and $Work/err.
Run() {
    Status=0
    "$Program" "$@" >"$Work/out" 2>"$Work/err" || Status=$?
}
# What could not be read is said once on standard error, and names /dev/mem.
SaysOnceWhatItCannotRead() {
    local What=$1 Lines
    Lines=$(grep -c '/dev/mem' "$Work/err" || true)
    [ "$Lines" -eq 1 ] || fail "$What: standard error names /dev/mem $Lines times, not once: $(cat "$Work/err")"
}

Machine ovmf-secboot-tpm2
State=$Work/state
mkdir -m 0700 "$State"

Run --watch "$State" --metrics-file "$Work/fwreport.prom"
[ "$Status" -eq 0 ] || fail "the first watch: status $Status, not 0: $(cat "$Work/err")"
[ -f "$State/baseline.json" ] || fail "the first watch saved no baseline"
grep -q '"measured"' "$State/baseline.json" || fail "the baseline has no measured part"

Run --json
[ "$Status" -eq 0 ] || fail "--json: status $Status, not 0: $(cat "$Work/err")"
SaysOnceWhatItCannotRead "--json"
cp "$Work/out" "$Work/today.json"
grep -q '"measured"' "$Work/today.json" || fail "--json has no measured part"

# The same machine: unchanged, in every mode.
Run --compare "$Work/today.json"
[ "$Status" -eq 0 ] || fail "--compare of the same machine: status $Status, not 0: $(cat "$Work/out" "$Work/err")"
SaysOnceWhatItCannotRead "--compare"
Run --compare "$Work/today.json" --json
[ "$Status" -eq 0 ] || fail "--compare --json of the same machine: status $Status, not 0"
grep -q '"changed": false' "$Work/out" || fail "--compare --json of the same machine does not say \"changed\": false"
Run --watch "$State" --metrics-file "$Work/fwreport.prom"
[ "$Status" -eq 0 ] || fail "the watch of the same machine: status $Status, not 0: $(cat "$Work/err")"

# Other Secure Boot keys: PCR 7 changed, and every mode says changed.
Machine ovmf-secboot-plain-vars-tpm2
Run --compare "$Work/today.json"
[ "$Status" -eq 3 ] || fail "--compare after the change: status $Status, not 3: $(cat "$Work/out" "$Work/err")"
First=$(head -n 1 "$Work/out")
case $First in
unchanged*) fail "--compare after the change begins '$First'" ;;
esac
grep -q 'PCR 7' "$Work/out" || fail "--compare after the change does not name PCR 7: $(cat "$Work/out")"
Run --compare "$Work/today.json" --json
[ "$Status" -eq 3 ] || fail "--compare --json after the change: status $Status, not 3"
grep -q '^  "changed": true' "$Work/out" || fail "--compare --json after the change does not say \"changed\": true"
Run --compare "$Work/today.json" --metrics
[ "$Status" -eq 3 ] || fail "--compare --metrics after the change: status $Status, not 3"
grep -qx 'fwreport_measured_changed 1' "$Work/out" || fail "the metrics after the change lack fwreport_measured_changed 1"
Run --watch "$State" --metrics-file "$Work/fwreport.prom"
[ "$Status" -eq 3 ] || fail "the watch after the change: status $Status, not 3: $(cat "$Work/err")"
grep -q 'PCR 7' "$Work/err" || fail "the watch after the change does not name PCR 7: $(cat "$Work/err")"
echo "--json, --compare (text, JSON, metrics) and --watch agree, before and after the change"

# A log that is there but is no event log (the start of a firmware image):
# with the segment refused too, every mode fails alike, saying why, and the
# metrics say the log could not be read rather than that there is none.
Machine ovmf-tpm2
head -c 3000 /usr/share/seabios/bios.bin >/sys/kernel/security/tpm0/binary_bios_measurements 2>/dev/null ||
    head -c 3000 "$Program" >/sys/kernel/security/tpm0/binary_bios_measurements
for Mode in "--json" "--metrics" "--compare $Work/today.json" "--watch $State --metrics-file $Work/fwreport.prom"; do
    # shellcheck disable=SC2086
    Run $Mode
    [ "$Status" -eq 1 ] || fail "$Mode with a log that is no event log: status $Status, not 1"
    grep -q 'not a TCG event log' "$Work/err" || [ "${Mode%% *}" = --watch ] ||
        fail "$Mode with a log that is no event log does not say so: $(cat "$Work/err")"
done
Run --metrics
grep -qx 'fwreport_measured_read_success 0' "$Work/out" || fail "--metrics with a log that is no event log lacks fwreport_measured_read_success 0"
echo "a log that is no event log fails every mode alike"

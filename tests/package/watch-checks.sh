#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by systemd in the test guest (watch-in-guest.sh), as a unit of its own:
# starts the installed fwreport-watch.service and checks its exit status,
# its journal lines, the baseline and the metrics file.
#
#   watch-checks.sh check|lockdown
set -u
Stage=$1
State=/var/lib/fwreport Baseline=/var/lib/fwreport/baseline.json
Metrics=/var/lib/prometheus/node-exporter/fwreport.prom
Failures=0
fail() {
    echo "watch-checks.sh: $*" >&2
    Failures=$((Failures + 1))
}

# Runs the service once; sets Status to its main process's exit status and
# Lines to what fwreport-cli logged in this run at priority $1 or higher.
Run=0
run_watch() {
    Run=$((Run + 1))
    Since=$(date '+%Y-%m-%d %H:%M:%S')
    sleep 1
    systemctl start fwreport-watch.service
    Status=$(systemctl show -P ExecMainStatus fwreport-watch.service)
    journalctl --sync
    Lines=$(journalctl -u fwreport-watch -p "$1" --since "$Since" -o cat SYSLOG_IDENTIFIER=fwreport-cli)
    echo "--- run $Run: status $Status; journalctl -u fwreport-watch -p $1:"
    journalctl -u fwreport-watch -p "$1" --since "$Since" --no-hostname
}
expect() {  # expect WHAT TEXT-THAT-MUST-BE-IN-LINES
    case $Lines in *"$2"*) ;; *) fail "run $Run: $1: the journal lacks '$2'" ;; esac
}

systemctl start fwreport-watch.timer
[ "$(systemctl is-enabled fwreport-watch.timer)" = enabled ] || fail "the timer is not enabled"
[ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer does not start"

if [ "$Stage" = lockdown ]; then
    run_watch err
    [ "$Status" = 1 ] || fail "run $Run: exit status $Status, not 1, when lockdown forbids the read"
    expect "the reader's message" "lockdown"
    grep -qx 'fwreport_read_success 0' "$Metrics" || fail "the metrics do not say the read failed"
    ! grep -q '^fwreport_firmware_info' "$Metrics" || fail "the metrics of a failed read hold a fingerprint"
    [ ! -e "$Baseline" ] || fail "a failed read saved a baseline"
    [ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer stopped after a failed run"
    exit "$Failures"
fi

# The segment as this guest's firmware has it, read by hand.
Work=$(mktemp -d)
dd if=/dev/mem of="$Work/segment.bin" bs=65536 skip=15 count=1 status=none
Live=$(fwreport-cli --fingerprint --image "$Work/segment.bin")

# First run: no baseline yet; one info line, the baseline saved.
run_watch info
[ "$Status" = 0 ] || fail "run $Run: exit status $Status, not 0, on the first run"
expect "the first run" "no baseline yet: today's firmware, fingerprint $Live, is saved as the baseline in $Baseline"
[ "$(printf '%s\n' "$Lines" | wc -l)" = 1 ] || fail "run $Run: not one line: $Lines"
fwreport-cli --compare "$Baseline" --image "$Work/segment.bin" >/dev/null ||
    fail "the baseline is not the report of the live segment"
[ "$(stat -c %a "$State")" = 700 ] || fail "$State is not the service's own (mode $(stat -c %a "$State"))"
grep -qx 'fwreport_read_success 1' "$Metrics" || fail "the metrics do not say the read succeeded"
grep -q "^fwreport_firmware_info{fingerprint=\"$Live\"" "$Metrics" || fail "the metrics lack the fingerprint $Live"
[ "$(stat -c %a "$Metrics")" = 644 ] || fail "the node exporter cannot read the metrics (mode $(stat -c %a "$Metrics"))"

# Against a baseline from another firmware: a change, as a warning.
fwreport-cli --json --image /usr/share/seabios/bios.bin --output "$Baseline"
Old=$(fwreport-cli --fingerprint --image /usr/share/seabios/bios.bin)
cp "$Baseline" "$Work/old.json"
run_watch warning
[ "$Status" = 3 ] || fail "run $Run: exit status $Status, not 3, for a changed firmware"
expect "the change" "the firmware changed since the baseline in $Baseline"
expect "the old fingerprint" "old fingerprint: $Old"
expect "the new fingerprint" "new fingerprint: $Live"
expect "how to accept it" "accept it with: fwreport-cli --watch $State --accept"
cmp -s "$Baseline" "$Work/old.json" || fail "the run changed the baseline"
grep -qx 'fwreport_firmware_changed 1' "$Metrics" || fail "the metrics do not say the firmware changed"
[ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer stopped after a change"

# Accepted by the administrator: unchanged from then on.
fwreport-cli --watch "$State" --accept || fail "--accept failed"
run_watch info
[ "$Status" = 0 ] || fail "run $Run: exit status $Status, not 0, after the change was accepted"
expect "after accepting" "unchanged since the baseline: fingerprint $Live"
grep -qx 'fwreport_firmware_changed 0' "$Metrics" || fail "the metrics still say changed"
exit "$Failures"

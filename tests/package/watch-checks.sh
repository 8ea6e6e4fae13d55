#!/bin/sh
# SPDX-License-Identifier: MIT
# Run by systemd in the test guest (watch-in-guest.sh), as a unit of its own:
# starts the installed fwreport-watch.service and checks its exit status,
# its journal lines, the baseline and the metrics file.
#
#   watch-checks.sh check|secureboot
#
# "secureboot" is for the Secure Boot guest with a TPM, whose kernel locks
# itself down: /dev/mem is refused, the TPM's event log is read instead;
# then, with the TPM hidden, every read fails.
set -u
Stage=$1
State=/var/lib/fwreport Baseline=/var/lib/fwreport/baseline.json
Metrics=/var/lib/prometheus/node-exporter/fwreport.prom
Failures=0
fail() {
    echo "watch-checks.sh: $*" >&2
    Failures=$((Failures + 1))
}

# What fwreport-cli logged in the last run at the priorities $1 (journalctl -p).
journal() {
    journalctl -u fwreport-watch -p "$1" --since "$Since" -o cat SYSLOG_IDENTIFIER=fwreport-cli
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
    Lines=$(journal "$1")
    echo "--- run $Run: status $Status; journalctl -u fwreport-watch -p $1:"
    journalctl -u fwreport-watch -p "$1" --since "$Since" --no-hostname
}
expect() {  # expect WHAT TEXT-THAT-MUST-BE-IN-LINES
    case $Lines in *"$2"*) ;; *) fail "run $Run: $1: the journal lacks '$2'" ;; esac
}

systemctl start fwreport-watch.timer
[ "$(systemctl is-enabled fwreport-watch.timer)" = enabled ] || fail "the timer is not enabled"
[ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer does not start"

if [ "$Stage" = secureboot ]; then
    Lockdown=$(cat /sys/kernel/security/lockdown 2>/dev/null)
    case $Lockdown in
        *'[integrity]'* | *'[confidentiality]'*) ;;
        *) fail "the kernel is not locked down (/sys/kernel/security/lockdown: '$Lockdown')" ;;
    esac
    Work=$(mktemp -d)
    ! dd if=/dev/mem of=/dev/null bs=65536 skip=15 count=1 status=none 2>"$Work/dd.txt" &&
        grep -q 'Operation not permitted' "$Work/dd.txt" || fail "/dev/mem is not refused: $(cat "$Work/dd.txt")"
    [ -r /sys/kernel/security/tpm0/binary_bios_measurements ] || fail "the guest has no TPM event log"
    Pcr0=$(tr 'A-F' 'a-f' </sys/class/tpm/tpm0/pcr-sha256/0)
    [ -n "$Pcr0" ] || fail "the TPM shows no sha256 PCR 0"

    # First run: the segment refused, the measured boot saved as the baseline;
    # what cannot be read said at info priority, not as a failure.
    run_watch info
    [ "$Status" = 0 ] || fail "run $Run: exit status $Status, not 0, on the first run with /dev/mem refused and the TPM's log readable"
    Result=$(systemctl show -P Result fwreport-watch.service)
    [ "$Result" = success ] || fail "run $Run: the unit's result is '$Result', not success"
    if [ ! -s "$Baseline" ]; then
        fail "run $Run: no baseline saved in $Baseline"
    else
        python3 - "$Baseline" "$Pcr0" <<'PY' || Failures=$((Failures + 1))
import json, sys
path, pcr0 = sys.argv[1], sys.argv[2]
try:
    with open(path, encoding="utf-8") as f:
        measured = json.load(f).get("measured")
except (OSError, ValueError, AttributeError) as e:
    sys.exit(f"watch-checks.sh: the baseline {path} is not a JSON object: {e}")
if measured is None:
    sys.exit(f'watch-checks.sh: the baseline {path} has no "measured" member, or it is null')
if pcr0 not in json.dumps(measured).lower():
    sys.exit(f'watch-checks.sh: the "measured" member of {path} lacks the TPM\'s sha256 PCR 0 ({pcr0})')
PY
    fi
    Said=$(journal info..info | grep -i -E '(/dev/mem|segment).*(cannot|can.t|not|refus|lockdown)|(cannot|can.t|not|refus|lockdown).*(/dev/mem|segment)')
    [ "$(printf '%s' "$Said" | grep -c .)" = 1 ] ||
        fail "run $Run: not one info line saying that the segment (/dev/mem) cannot be read: '$Said'"
    Worse=$(journal warning)
    [ -z "$Worse" ] || fail "run $Run: lines at warning or worse: $Worse"
    if [ ! -s "$Metrics" ]; then
        fail "run $Run: no metrics written to $Metrics"
    else
        [ "$(stat -c %a "$Metrics")" = 644 ] || fail "the node exporter cannot read the metrics (mode $(stat -c %a "$Metrics"))"

        # The package's example rules over the metrics, held for 70 minutes:
        # FirmwareReadFailed must not fire. Every sample of the file is a series,
        # and counting them shows that promtool saw them all.
        python3 - "$Metrics" /usr/share/doc/fwreport/examples/fwreport-alerts.yml >"$Work/alerts-test.yml" <<'PY' ||
import json, sys
metrics, rules = sys.argv[1], sys.argv[2]
series = []
for line in open(metrics, encoding="utf-8"):
    line = line.strip()
    if line and not line.startswith("#"):
        name, value = line.rsplit(" ", 1)
        series.append({"series": name, "values": f"{value}+0x70"})
# JSON is YAML: promtool reads this as a test file.
print(json.dumps({"rule_files": [rules], "evaluation_interval": "1m", "tests": [{
    "interval": "1m", "input_series": series,
    "alert_rule_test": [{"eval_time": "70m", "alertname": "FirmwareReadFailed", "exp_alerts": []}],
    "promql_expr_test": [{"expr": 'count({__name__=~"fwreport_.+"})', "eval_time": "70m",
                          "exp_samples": [{"labels": "{}", "value": len(series)}]}]}]}))
PY
            fail "could not turn $Metrics into a test of the example rules"
        promtool test rules "$Work/alerts-test.yml" >"$Work/promtool.txt" 2>&1 ||
            fail "the example rules over the metrics (FirmwareReadFailed must not fire): $(cat "$Work/promtool.txt"; cat "$Metrics")"
    fi

    # The next run compares the measured boot with the saved one: unchanged.
    [ -s "$Baseline" ] || exit "$Failures"
    cp "$Baseline" "$Work/first.json"
    run_watch info
    [ "$Status" = 0 ] || fail "run $Run: exit status $Status, not 0, on the run after the measured baseline was saved"
    cmp -s "$Baseline" "$Work/first.json" || fail "run $Run: an unchanged run rewrote the baseline"
    [ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer stopped"

    # A locked-down machine without a TPM (or whose log is gone): the TPM's
    # files hidden under empty folders, which the service's own mount
    # namespace copies when it starts. Every read fails, nothing is saved,
    # and the metrics say the read failed.
    rm -f "$Baseline"
    mount -t tmpfs -o mode=0755 fwreport-no-tpm /sys/kernel/security/tpm0 &&
        mount -t tmpfs -o mode=0755 fwreport-no-tpm /sys/class/tpm || fail "could not hide the TPM"
    run_watch err
    [ "$Status" = 1 ] || fail "run $Run: exit status $Status, not 1, when lockdown forbids the read and no TPM is there"
    expect "the reader's message" "lockdown"
    grep -qx 'fwreport_read_success 0' "$Metrics" || fail "the metrics do not say the read failed"
    ! grep -q '^fwreport_firmware_info' "$Metrics" || fail "the metrics of a failed read hold a fingerprint"
    [ ! -e "$Baseline" ] || fail "a failed read saved a baseline"
    [ "$(systemctl is-active fwreport-watch.timer)" = active ] || fail "the timer stopped after a failed run"
    umount /sys/class/tpm /sys/kernel/security/tpm0 || fail "could not show the TPM again"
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

# The unit's start timeout: a run that hung would be stopped, not hold the
# service. A FIFO as the baseline, which once hung the run, is refused at once.
[ "$(systemctl show -P TimeoutStartUSec fwreport-watch.service)" = 5min ] ||
    fail "the unit's start timeout is $(systemctl show -P TimeoutStartUSec fwreport-watch.service), not 5min"
cp "$Baseline" "$Work/accepted.json"
rm "$Baseline" && mkfifo "$Baseline"
Started=$(date +%s)
run_watch err
[ "$Status" = 2 ] || fail "run $Run: exit status $Status, not 2, for a FIFO as the baseline"
[ $(($(date +%s) - Started)) -lt 60 ] || fail "run $Run: a FIFO as the baseline held the run for a minute or more"
expect "the FIFO refused" "is not a regular file"
rm "$Baseline" && cp "$Work/accepted.json" "$Baseline"

# Links planted in the node exporter's folder, whose parent belongs to the
# exporter's account as on Debian: the victims, one the service may write
# and one only a root shell may, stay byte for byte as they were, and each
# run says why it wrote no metrics. Debian's layout itself still works.
Exporter=$(dirname "$Metrics")
chown 4242:4242 "$(dirname "$Exporter")"
printf 'the service may write this file\n' >"$State/victim"
printf 'only root may write this file\n' >/etc/fwreport-victim
cp "$State/victim" "$Work/victim" && cp /etc/fwreport-victim "$Work/etc-victim"
run_watch info
[ "$Status" = 0 ] || fail "run $Run: exit status $Status, not 0, with the exporter's folder as Debian has it"
grep -qx 'fwreport_read_success 1' "$Metrics" || fail "no metrics written in Debian's layout"

rm -f "$Metrics" && ln -s "$State/victim" "$Metrics"
run_watch err
[ "$Status" = 1 ] || fail "run $Run: exit status $Status, not 1, for a link as the metrics file"
expect "the link refused" "the metrics file '$Metrics' is a symbolic link: it is not followed"
rm -f "$Metrics" && ln -s /etc/fwreport-victim "$Metrics"
fwreport-cli --watch "$State" --accept 2>"$Work/accept.err"
grep -q "the metrics file '$Metrics' is a symbolic link" "$Work/accept.err" ||
    fail "--accept at a root shell did not refuse the link: $(cat "$Work/accept.err")"
rm -f "$Metrics"

# The exporter's account swaps in a folder of its own, or a link to one.
mv "$Exporter" "$Exporter.real"
mkdir "$Exporter" && ln -s "$State/victim" "$Exporter/fwreport.prom" && chown -h 4242:4242 "$Exporter" "$Exporter/fwreport.prom"
run_watch err
[ "$Status" = 1 ] || fail "run $Run: exit status $Status, not 1, for the exporter's folder owned by another account"
expect "the foreign folder refused" "its folder '$Exporter' belongs to user 4242"
rm -rf "$Exporter" && ln -s "$State" "$Exporter" && chown -h 4242:4242 "$Exporter"
fwreport-cli --watch "$State" 2>"$Work/link.err"
grep -q "its folder '$Exporter' is a symbolic link, not a folder" "$Work/link.err" ||
    fail "a link for the exporter's folder was not refused: $(cat "$Work/link.err")"
cmp -s "$State/victim" "$Work/victim" || fail "a planted link changed $State/victim"
cmp -s /etc/fwreport-victim "$Work/etc-victim" || fail "a planted link changed /etc/fwreport-victim"
[ ! -e "$State/fwreport.prom" ] || fail "a link for the exporter's folder had the metrics written into $State"
rm -f "$Exporter" && mv "$Exporter.real" "$Exporter" && rm -f "$State/victim" /etc/fwreport-victim
chown root:root "$(dirname "$Exporter")"
exit "$Failures"

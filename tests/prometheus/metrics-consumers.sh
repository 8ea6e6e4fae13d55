#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fwreport-cli --metrics read by the real consumers: promtool's parser and
# linter, Debian's node exporter serving the files through its textfile
# collector, and a Prometheus server scraping two exporters, one per
# machine, with the example alert rules loaded. Every server listens on
# 127.0.0.1 only, every wait is bounded, and the trap stops what was started.
#
#   metrics-consumers.sh FWREPORT-CLI ALERT-RULES RULE-TESTS WORK-DIR
#
# Exit status 77 (skipped) when a tool or a firmware image is missing.
set -euo pipefail

cli=$1 rules=$2 rule_tests=$3 work=$4
seabios=/usr/share/seabios/bios.bin
bochs=/usr/share/bochs/BIOS-bochs-latest

for tool in promtool prometheus prometheus-node-exporter curl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
for image in "$seabios" "$bochs"; do
    [ -r "$image" ] || { echo "SKIP: $image is not there (packages seabios, bochsbios)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
pids=()
stop_servers() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_servers EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The fingerprint by standard tools: the last 64 KiB, SHA-1, Base64.
fingerprint_of() {
    local hex
    hex=$(tail -c 65536 "$1" | sha1sum | cut -c1-40)
    printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | base64
}

# FWREPORT-CLI ARGS... > FILE, checking the exit status.
metrics() {
    local file=$1 expected=$2 status=0
    shift 2
    "$cli" --metrics "$@" > "$file" 2> "$file.err" || status=$?
    [ "$status" -eq "$expected" ] || fail "fwreport-cli --metrics $* gave status $status, not $expected: $(cat "$file.err")"
}

# Starts a server (its command line with PORT where the port goes) on a free
# port of 127.0.0.1 and waits until URL-PATH answers; sets port. A port that
# another program holds makes the server exit at once; the next is tried.
start_server() {
    local log=$1 path=$2
    shift 2
    local attempt pid i
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 30000))
        "${@//PORT/$port}" > "$log" 2>&1 &
        pid=$!
        pids+=("$pid")
        # Bounded by the answer or the server's end; the 90 s only by a
        # machine so busy that the server cannot start.
        local deadline=$((SECONDS + 90))
        while [ "$SECONDS" -lt "$deadline" ]; do
            if curl -sf -o /dev/null --max-time 5 "http://127.0.0.1:$port$path"; then
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    fail "the server did not answer on $path within 90 s, or exited: $* ($(tail -5 "$log"))"
}

# 1. promtool: every kind of output parses and passes the linter: a
#    report, a comparison that found a change, an unchanged one, a failed
#    read, and a BIOS date holding a double quote and a backslash.
"$cli" --json --image "$bochs" > "$work/bochs.json"
"$cli" --json --image "$seabios" > "$work/seabios.json"
metrics "$work/report.prom" 0 --image "$seabios"
metrics "$work/changed.prom" 3 --image "$seabios" --compare "$work/bochs.json"
metrics "$work/unchanged.prom" 0 --image "$seabios" --compare "$work/seabios.json"
metrics "$work/failed.prom" 1 --image "$work/missing.bin"
{ head -c $((131072 - 11)) "$seabios"; printf 'a"b\\c/de'; tail -c 3 "$seabios"; } > "$work/quoted.bin"
metrics "$work/quoted.prom" 0 --image "$work/quoted.bin"
# The measured part from two guests' logs: a report and a change of PCR 0.
samples=$(cd "$(dirname "$0")/../measured/samples" && pwd)
"$cli" --json --image "$seabios" --event-log "$samples/ovmf-tpm2.bin" \
    --pcr-values "$samples/ovmf-tpm2.pcrs" > "$work/measured.json"
metrics "$work/measured.prom" 0 --image "$seabios" --event-log "$samples/ovmf-secboot-tpm2.bin" \
    --pcr-values "$samples/ovmf-secboot-tpm2.pcrs"
metrics "$work/measured-changed.prom" 3 --image "$seabios" --compare "$work/measured.json" \
    --event-log "$samples/ovmf-ms-code-tpm2.bin" --pcr-values "$samples/ovmf-ms-code-tpm2.pcrs"
# PCR 0 of the TPM's sha1 bank alone made to differ from the replay: the
# shown bank (sha256) agrees, and the sha1 series must still say 1.
sed 's/^sha1 0 ./sha1 0 0/; s/^sha1 0 00/sha1 0 11/' "$samples/ovmf-tpm2.pcrs" > "$work/sha1-differs.pcrs"
cmp -s "$work/sha1-differs.pcrs" "$samples/ovmf-tpm2.pcrs" && fail "the sha1 value was not changed"
metrics "$work/sha1-differs.prom" 0 --image "$seabios" --event-log "$samples/ovmf-tpm2.bin" \
    --pcr-values "$work/sha1-differs.pcrs"
for file in report changed unchanged failed quoted measured measured-changed sha1-differs; do
    promtool check metrics < "$work/$file.prom" || fail "promtool check metrics refuses $file.prom"
done
grep -qx 'fwreport_read_success 0' "$work/failed.prom" || fail "failed.prom lacks fwreport_read_success 0"
[ "$(grep -vc '^#' "$work/failed.prom")" -eq 1 ] || fail "failed.prom holds figures besides the read's failure"
grep -qx 'fwreport_firmware_changed 1' "$work/changed.prom" || fail "changed.prom does not say changed"
grep -qx 'fwreport_firmware_changed 0' "$work/unchanged.prom" || fail "unchanged.prom does not say unchanged"
grep -qx 'fwreport_firmware_changed_bytes 0' "$work/unchanged.prom" || fail "unchanged.prom counts changed bytes"
grep -qx 'fwreport_secure_boot_enabled 1' "$work/measured.prom" || fail "measured.prom does not say Secure Boot on"
grep -qx 'fwreport_pcr_replay_differs{pcr="7",bank="sha256"} 0' "$work/measured.prom" ||
    fail "measured.prom lacks PCR 7's replay verdict"
grep -qx 'fwreport_pcr_replay_differs{pcr="0",bank="sha1"} 1' "$work/sha1-differs.prom" ||
    fail "sha1-differs.prom does not say that PCR 0 differs in sha1"
[ "$(grep -c '^fwreport_pcr_replay_differs{.*} 1$' "$work/sha1-differs.prom")" -eq 1 ] ||
    fail "sha1-differs.prom says that another PCR differs"
grep -qx 'fwreport_measured_changed 1' "$work/measured-changed.prom" || fail "measured-changed.prom does not say changed"

# 2. The node exporter, its other collectors off, serves the textfile
#    folder; a file it cannot parse would show as node_textfile_scrape_error 1.
mkdir -p "$work/machine-a" "$work/machine-b" "$work/quoted"
cp "$work/quoted.prom" "$work/quoted/fwreport.prom"
start_server "$work/exporter-quoted.log" /metrics \
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/quoted" --web.listen-address=127.0.0.1:PORT
curl -sf --max-time 10 "http://127.0.0.1:$port/metrics" > "$work/served-quoted.txt"
grep -qx 'node_textfile_scrape_error 0' "$work/served-quoted.txt" ||
    fail "the node exporter reports a scrape error: $(grep textfile "$work/served-quoted.txt")"
# The exporter parsed the escaped label and wrote it escaped again.
grep -qF 'bios_date="a\"b\\c/de"' "$work/served-quoted.txt" ||
    fail "the node exporter does not serve the BIOS date a\"b\\c/de: $(grep fwreport_firmware_info "$work/served-quoted.txt")"
grep -qx 'fwreport_read_success 1' "$work/served-quoted.txt" || fail "the node exporter does not serve the read's success"

# 3. The fleet: machine A runs SeaBIOS and has changed since its baseline
#    (Bochs BIOS), machine B runs Bochs BIOS, unchanged. Two exporters, one
#    Prometheus with the example rules; its HTTP API must show both
#    fingerprints and the alert firing for A only.
cp "$work/changed.prom" "$work/machine-a/fwreport.prom"
metrics "$work/machine-b/fwreport.prom" 0 --image "$bochs" --compare "$work/bochs.json"
start_server "$work/exporter-a.log" /metrics \
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/machine-a" --web.listen-address=127.0.0.1:PORT
port_a=$port
start_server "$work/exporter-b.log" /metrics \
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/machine-b" --web.listen-address=127.0.0.1:PORT
port_b=$port

cp "$rules" "$work/fwreport-alerts.yml"
cat > "$work/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - fwreport-alerts.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$port_a']
        labels: {machine: a}
      - targets: ['127.0.0.1:$port_b']
        labels: {machine: b}
CONFIG
promtool check config "$work/prometheus.yml" || fail "promtool refuses the test's configuration"
start_server "$work/prometheus.log" /-/ready \
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address=127.0.0.1:PORT
port_prometheus=$port

# QUERY: the API's answer, as "machine fingerprint value" lines, sorted.
query() {
    curl -sf --max-time 10 "http://127.0.0.1:$port_prometheus/api/v1/query" --data-urlencode "query=$1" |
        grep -o '"metric":{[^}]*},"value":\[[^]]*\]' |
        sed -E 's/.*"machine":"([^"]*)".*/\1 &/; s/^([^ ]*) .*"fingerprint":"([^"]*)".*/\1 \2 &/; s/^([^ ]*) ([^ ]*) .*,"([^"]*)"\]$/\1 \2 \3/' |
        sort || true
}

expected_fingerprints="a $(fingerprint_of "$seabios") 1
b $(fingerprint_of "$bochs") 1"
# Scraped every second; the 120 s bound only a machine so busy that
# Prometheus cannot scrape.
found=""
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
    found=$(query 'fwreport_firmware_info')
    [ "$found" = "$expected_fingerprints" ] && break
    sleep 0.5
done
[ "$found" = "$expected_fingerprints" ] ||
    fail "Prometheus did not show the two fingerprints within 120 s; expected:
$expected_fingerprints
found:
$found"
distinct=$(curl -sf --max-time 10 "http://127.0.0.1:$port_prometheus/api/v1/query" \
    --data-urlencode 'query=count(count by (fingerprint) (fwreport_firmware_info))')
echo "$distinct" | grep -q '"value":\[[0-9.]*,"2"\]' || fail "not two distinct fingerprints: $distinct"

# The rule has no "for", so it fires at the first evaluation that sees A.
changed=""
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
    changed=$(query 'ALERTS{alertname="FirmwareChanged",alertstate="firing"}' | cut -d' ' -f1 | tr '\n' ' ')
    [ "$changed" = "a " ] && break
    sleep 0.5
done
[ "$changed" = "a " ] ||
    fail "within 120 s FirmwareChanged fired for '$changed', not for machine a only: $(curl -s --max-time 10 "http://127.0.0.1:$port_prometheus/api/v1/alerts")"

# 4. The example rules by promtool: their syntax, and their behaviour on
#    series written by hand.
promtool check rules "$rules" || fail "promtool check rules refuses the example rules"
cp "$rule_tests" "$work/fwreport-alerts-test.yml"
(cd "$work" && promtool test rules fwreport-alerts-test.yml) || fail "the example rules fail their unit tests"
# The rule on fwreport-cli's own series: sha1-differs.prom's replay
# series as machine d's, for 5 minutes; MeasuredBootReplayDiffers fires for
# PCR 0 in sha1 and for nothing else.
{
    printf 'rule_files:\n  - fwreport-alerts.yml\nevaluation_interval: 1m\ntests:\n  - interval: 1m\n    input_series:\n'
    sed -n 's/^fwreport_pcr_replay_differs{\(.*\)} \([01]\)$/      - series: '"'"'fwreport_pcr_replay_differs{\1,instance="d",job="node"}'"'"'\n        values: '"'"'\2+0x5'"'"'/p' \
        "$work/sha1-differs.prom"
    printf '    alert_rule_test:\n      - eval_time: 2m\n        alertname: MeasuredBootReplayDiffers\n        exp_alerts:\n'
    printf '          - exp_labels: {severity: critical, instance: d, job: node, pcr: "0", bank: sha1}\n'
    printf '            exp_annotations:\n              summary: "The event log of d does not replay to PCR 0 in sha1"\n'
    printf '              description: "%s"\n' "$(sed -n '/alert: MeasuredBootReplayDiffers/,/alert:/{/description: >-/,/^$/p}' "$rules" |
        sed '1d; /^$/d; s/^ *//' | tr '\n' ' ' | sed 's/ $//')"
} > "$work/sha1-differs-test.yml"
(cd "$work" && promtool test rules sha1-differs-test.yml) ||
    fail "MeasuredBootReplayDiffers does not fire for fwreport-cli's own sha1 series alone"
echo "metrics served, scraped and alerted on as expected"

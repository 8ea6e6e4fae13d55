#!/bin/sh
# SPDX-License-Identifier: MIT
# The measured-boot guests' side (tests/vm/vm-run.sh with --tpm): saves the
# firmware's event log and the TPM's PCRs as the fixtures hold them, checks
# them against each other, tpm2_eventlog and what this firmware measures, and
# fwreport-cli's reading of the log where it has one; then what the kernel
# lets root read here.
#
#   in-guest.sh KIND FWREPORT-CLI [SAVE-TO]
#
# KIND is seabios-tpm2, seabios-tpm12, ovmf-tpm2 or ovmf-secboot-tpm2 (see
# check-log.py). SAVE-TO, a folder shared with the host, keeps the saved log
# (to renew a fixture).
set -u
[ $# -ge 2 ] || { echo "usage: in-guest.sh KIND FWREPORT-CLI [SAVE-TO]" >&2; exit 2; }
Kind=$1 Cli=$2 SaveTo=${3:-}
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "in-guest.sh: this reads the machine's TPM and runs only inside the test guest (tests/vm/vm-run.sh)" >&2
    exit 2
fi
Here=$(dirname "$0")
for Tool in python3:python3 tpm2_eventlog:tpm2-tools; do
    command -v "${Tool%:*}" >/dev/null || { echo "in-guest.sh: ${Tool%:*} is missing (apt-get install ${Tool#*:})" >&2; exit 77; }
done
Failures=0
check() {  # WHAT COMMAND...: one line, ok or FAILED
    What=$1
    shift
    if "$@"; then echo "ok: $What"; else echo "FAILED: $What"; Failures=$((Failures + 1)); fi
}

Work=$(mktemp -d)
"$Here/save-log.sh" "$Work/log" || exit 1
[ -z "$SaveTo" ] || cp -r "$Work/log/." "$SaveTo/"
"$Here/check-log.py" "$Work/log" "$Kind" --cli "$Cli" --live || Failures=$((Failures + 1))

case $Kind in
    *-tpm12) Major=1 ;;
    *) Major=2 ;;
esac
check "the TPM is a TPM $Major.x" test "$(cat /sys/class/tpm/tpm0/tpm_version_major)" = "$Major"
# The PCRs are readable by anyone, the log by root only.
check "an ordinary user reads the TPM's PCRs" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'cat /sys/class/tpm/tpm0/pcr-sha*/0 /sys/class/tpm/tpm0/device/pcrs 2>/dev/null | grep -q .'

# The plain OVMF guest's TPM, through the guest kernel's /dev/tpmrm0: the
# derived AK enrolled, a quote by it with a fresh nonce, and the quote
# verified against that AK (the Secure Boot guest does the same across two
# boots, verified on the host: attested-boots.sh).
if [ "$Kind" = ovmf-tpm2 ]; then
    Nonce=$(od -An -N20 -tx1 /dev/urandom | tr -d ' \n')
    check "--enrol through /dev/tpmrm0" sh -c "'$Cli' --enrol --json >'$Work/enrol.json'"
    check "--quote through /dev/tpmrm0" sh -c "'$Cli' --quote --nonce $Nonce --json >'$Work/quote.json'"
    python3 - "$Work/enrol.json" "$Work" <<'PY' || Failures=$((Failures + 1))
import json, sys
Key = json.load(open(sys.argv[1]))["attestation_key"]
open(sys.argv[2] + "/ak.pem", "w").write(Key["public_key_pem"])
open(sys.argv[2] + "/ak-name.txt", "w").write(Key["name"])
PY
    check "--verify accepts the quote by the enrolled AK" \
        sh -c "'$Cli' --verify '$Work/quote.json' --ak '$Work/ak.pem' --ak-name \$(cat '$Work/ak-name.txt') --nonce $Nonce | grep -q '^verified: the quote of AK '"
    check "--verify refuses another nonce (status 6)" \
        sh -c "'$Cli' --verify '$Work/quote.json' --ak '$Work/ak.pem' --nonce 00$Nonce >/dev/null 2>&1; [ \$? -eq 6 ]"
fi

Lockdown=$(cat /sys/kernel/security/lockdown)
dd if=/dev/mem of="$Work/segment.bin" bs=65536 skip=15 count=1 status=none 2>"$Work/dd.txt"
Dd=$?
if [ "$Kind" = ovmf-secboot-tpm2 ]; then
    # Secure Boot on: Debian's kernel locks itself down and refuses /dev/mem
    # to root, while the TPM's log and PCRs stay readable (checked above).
    check "the kernel is locked down ($Lockdown)" sh -c "case '$Lockdown' in *'[none]'*) exit 1 ;; esac"
    check "/dev/mem is refused" sh -c "[ $Dd -ne 0 ] && grep -q 'Operation not permitted' '$Work/dd.txt'"
    "$Cli" >"$Work/cli.txt" 2>&1
    CliStatus=$?
    check "fwreport-cli on the segment fails and says the kernel is in lockdown mode" \
        sh -c "[ $CliStatus -ne 0 ] && grep -q -i lockdown '$Work/cli.txt'"
else
    check "the kernel is not locked down ($Lockdown)" sh -c "case '$Lockdown' in *'[none]'*) exit 0 ;; esac; exit 1"
    check "/dev/mem is read" test "$Dd" -eq 0
fi
[ "$Failures" -eq 0 ] && echo "all checks hold"
exit $((Failures > 0))

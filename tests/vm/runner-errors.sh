#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest runner's refusals: each is one line that says what is wrong, with
# its own exit status, before any guest is started.
set -u
Runner=$1
Failures=0

expect() {  # STATUS WORDS COMMAND...
    Status=$1 Words=$2
    shift 2
    Output=$("$@" 2>&1)
    Got=$?
    Lines=$(printf '%s\n' "$Output" | wc -l)
    case $Output in
        *"$Words"*) Found=yes ;;
        *) Found=no ;;
    esac
    if [ "$Got" -ne "$Status" ] || [ "$Found" = no ] || [ "$Lines" -ne 1 ]; then
        echo "FAILED: $* gave status $Got (expected $Status) and said: $Output (expected one line with '$Words')"
        Failures=$((Failures + 1))
    fi
}

expect 2 "no command given" "$Runner"
expect 2 "usage:" "$Runner" --bogus -- true
expect 2 "--timeout needs a number" "$Runner" --timeout soon -- true
expect 2 "--share" "$Runner" --share
expect 2 "FWREPORT_VM_ACCEL must be auto, kvm or tcg, not 'fast'" env FWREPORT_VM_ACCEL=fast "$Runner" -- true
expect 2 "FWREPORT_VM_KVM_BOUND must be a number" env FWREPORT_VM_KVM_BOUND=0 "$Runner" -- true
expect 2 "--firmware must be seabios, ovmf or ovmf-secboot" "$Runner" --firmware coreboot -- true
expect 2 "--tpm must be 2.0 or 1.2" "$Runner" --tpm 3 -- true
expect 2 "--tpm-state needs an existing folder" "$Runner" --tpm 2.0 --tpm-state /nonexistent/tpm -- true
expect 2 "--tpm-state goes with --tpm" "$Runner" --tpm-state / -- true
expect 2 "go with --firmware ovmf" "$Runner" --firmware-vars /usr/share/OVMF/OVMF_VARS_4M.fd -- true
expect 77 "no firmware file /nonexistent/OVMF_CODE.fd" "$Runner" --firmware ovmf --firmware-code /nonexistent/OVMF_CODE.fd -- true
expect 77 "no readable kernel /nonexistent/vmlinuz-0" env FWREPORT_VM_KERNEL=/nonexistent/vmlinuz-0 "$Runner" -- true
[ "$Failures" -eq 0 ] && echo "all refusals as expected"
exit "$Failures"

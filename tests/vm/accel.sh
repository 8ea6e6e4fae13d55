#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest runner's choice of accelerator, with real boots of a command that
# says it ran:
#
#   accel.sh RUNNER fallback|forced-kvm|forced-tcg|no-kvm
#
# fallback    under auto, a KVM boot whose init leaves out its marker is
#             stopped, the guest boots again under TCG and the runner says so;
#             the next run takes TCG from the cache without probing
# forced-kvm  FWREPORT_VM_ACCEL=kvm: the same failed boot is an error, with no
#             second boot
# forced-tcg  FWREPORT_VM_ACCEL=tcg: nothing opens /dev/kvm (seen by strace)
# no-kvm      under auto with no KVM device, TCG at once, /dev/kvm never
#             opened
#
# The first two need a /dev/kvm that can be opened and are skipped (77)
# elsewhere; each run has a cache file of its own, so no finding of the
# machine's is used or changed.
set -u
[ $# -eq 2 ] || { echo "usage: accel.sh RUNNER CASE" >&2; exit 2; }
Runner=$1 Case=$2
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
export FWREPORT_VM_ACCEL_CACHE="$Work/accel"
unset FWREPORT_VM_ACCEL FWREPORT_VM_KVM_DEVICE FWREPORT_VM_TEST_NO_MARKER FWREPORT_VM_KVM_BOUND
Failures=0
fail() {
    echo "FAILED ($Case): $*"
    Failures=$((Failures + 1))
}
need_kvm() {
    if [ ! -r /dev/kvm ] || [ ! -w /dev/kvm ]; then
        echo "skipped: this case needs a /dev/kvm that can be opened"
        exit 77
    fi
}
# Runs the runner on a command that prints a word; Status, Out (standard
# output) and Said (the runner's lines, those that begin with its name).
run() {
    Status=0
    "$@" "$Runner" -- sh -c 'echo the-command-ran' >"$Work/out" 2>"$Work/err" || Status=$?
    Out=$(cat "$Work/out")
    Said=$(grep '^vm-run.sh: ' "$Work/err")
    if [ "$Status" -eq 77 ]; then
        echo "skipped: no guest can be booted here: $(cat "$Work/err")"
        exit 77
    fi
}
ran() {  # the command ran in the guest and passed its status back
    [ "$Status" -eq 0 ] && [ "$Out" = the-command-ran ] ||
        fail "$1: status $Status, output '$Out' (expected 0 and the-command-ran); the runner said: $(cat "$Work/err")"
}
says() {  # says LINE-PATTERN: exactly one accelerator line, matching it
    Lines=$(printf '%s\n' "$Said" | grep -c ': accelerator: ')
    Line=$(printf '%s\n' "$Said" | grep ': accelerator: ')
    [ "$Lines" -eq 1 ] || fail "$1: $Lines accelerator lines, not one: $Said"
    case $Line in
        $2) ;;
        *) fail "$1: the accelerator line is '$Line', expected '$2'" ;;
    esac
}
# Whether the traced run opened or looked at /dev/kvm.
untouched() {
    # Not a trace that misses QEMU's own opens.
    grep -q 'initramfs\.gz", O_RDONLY' "$Work/trace" || fail "$1: the trace does not show QEMU opening the start-up image"
    if grep -q '"/dev/kvm"' "$Work/trace"; then
        fail "$1: /dev/kvm was used: $(grep '"/dev/kvm"' "$Work/trace" | head -n 3 | tr '\n' ' ')"
    fi
}
traced() {
    command -v strace >/dev/null || { echo "skipped: strace is not installed (apt-get install strace)"; exit 77; }
    set -- strace -f -qq --seccomp-bpf -o "$Work/trace" -e trace=%file "$@"
    "$@"
}

case $Case in
fallback)
    need_kvm
    run env FWREPORT_VM_TEST_NO_MARKER=1 FWREPORT_VM_KVM_BOUND=15
    ran "a boot whose marker never comes"
    says "a boot whose marker never comes" \
        "vm-run.sh: accelerator: tcg, booting again (under KVM the guest's init gave no boot marker in 15 s)"
    [ "$(sed -n 2p "$FWREPORT_VM_ACCEL_CACHE" 2>/dev/null)" = tcg ] ||
        fail "the finding was not kept in $FWREPORT_VM_ACCEL_CACHE: $(cat "$FWREPORT_VM_ACCEL_CACHE" 2>&1)"
    run env FWREPORT_VM_TEST_NO_MARKER=1 FWREPORT_VM_KVM_BOUND=15
    ran "the next run"
    says "the next run" "vm-run.sh: accelerator: tcg (found by an earlier boot, kept in $FWREPORT_VM_ACCEL_CACHE: *)"
    ;;
forced-kvm)
    need_kvm
    Started=$(date +%s)
    run env FWREPORT_VM_ACCEL=kvm FWREPORT_VM_TEST_NO_MARKER=1 FWREPORT_VM_KVM_BOUND=15
    Took=$(($(date +%s) - Started))
    [ "$Status" -eq 125 ] || fail "status $Status, not 125, for a forced KVM boot that failed"
    [ "$(printf '%s\n' "$Said" | wc -l)" -eq 1 ] || fail "not one line: $Said"
    case $Said in
        *"under KVM the guest's init gave no boot marker in 15 s, and FWREPORT_VM_ACCEL=kvm allows no other accelerator") ;;
        *) fail "the error does not say the forced KVM boot failed: $Said" ;;
    esac
    [ -z "$Out" ] || fail "the command ran after all: $Out"
    # The bound plus stopping QEMU and making the start-up image, not a second boot.
    [ "$Took" -lt 120 ] || fail "it took $Took s, as if it had booted again"
    ;;
forced-tcg)
    run traced env FWREPORT_VM_ACCEL=tcg
    ran "forced TCG"
    says "forced TCG" "vm-run.sh: accelerator: tcg (FWREPORT_VM_ACCEL=tcg)"
    untouched "forced TCG"
    ;;
no-kvm)
    run traced env FWREPORT_VM_KVM_DEVICE="$Work/no-such-kvm"
    ran "no KVM device"
    says "no KVM device" "vm-run.sh: accelerator: tcg ($Work/no-such-kvm is missing)"
    untouched "no KVM device"
    ;;
*)
    echo "accel.sh: no case '$Case'" >&2
    exit 2
    ;;
esac
[ "$Failures" -eq 0 ] && echo "$Case: as expected"
exit "$Failures"

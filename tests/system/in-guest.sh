#!/bin/sh
# The system tests' side inside the test guest (tests/vm/vm-run.sh): sets the
# machine up as the case needs and runs that case of the tests.
#
#   in-guest.sh root|user|lockdown TESTS
#
#   root      as root: the live segment, against a dd copy of it
#   user      as an ordinary user: the kernel refuses, the programs say why
#   lockdown  as root on a kernel booted with lockdown=integrity: the same
set -eu
[ $# -eq 2 ] || { echo "usage: in-guest.sh root|user|lockdown TESTS" >&2; exit 2; }
Case=$1 Tests=$2
export QT_QPA_PLATFORM=offscreen
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "in-guest.sh: this reads the machine's firmware and runs only inside the test guest (tests/vm/vm-run.sh)" >&2
    exit 2
fi

case $Case in
root)
    Copy=$(mktemp -d)/segment.bin
    dd if=/dev/mem of="$Copy" bs=65536 skip=15 count=1 status=none
    export FWREPORT_SYSTEM_IMAGE="$Copy" FWREPORT_SYSTEM_SHA1="$(sha1sum "$Copy" | cut -d ' ' -f 1)"
    exec "$Tests" --gtest_filter='LiveSegment.*'
    ;;
user)
    export FWREPORT_SYSTEM_REFUSAL="needs root" HOME=/tmp
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$Tests" --gtest_filter='RefusedSegment.*'
    ;;
lockdown)
    mount -t securityfs securityfs /sys/kernel/security 2>/dev/null || true
    if ! grep -q '\[integrity\]' /sys/kernel/security/lockdown; then
        echo "in-guest.sh: the guest kernel is not in integrity lockdown: $(cat /sys/kernel/security/lockdown)" >&2
        exit 1
    fi
    export FWREPORT_SYSTEM_REFUSAL="lockdown mode"
    exec "$Tests" --gtest_filter='RefusedSegment.*'
    ;;
*)
    echo "in-guest.sh: no case '$Case'" >&2
    exit 2
    ;;
esac

#!/bin/sh
# SPDX-License-Identifier: MIT
# The firmware watch as the package installs it, under real systemd, inside
# the test guest (tests/vm/vm-run.sh):
#
#   watch-in-guest.sh TREE check|secureboot
#
# Installs the package from TREE (where build-package.sh left it) into the
# guest's throw-away root, starts systemd as the init of a PID namespace of
# its own with only a test unit to reach (watch-checks.sh, which runs the
# watch service and checks what it did), and passes on the result; then
# removes and purges the package and checks what that leaves. "secureboot"
# is for the Secure Boot guest with a TPM (--firmware ovmf-secboot --tpm
# 2.0), where /dev/mem is refused and the TPM's event log is read, and then,
# with the TPM hidden, every read fails.
set -eu
[ $# -eq 2 ] || { echo "usage: watch-in-guest.sh TREE check|secureboot" >&2; exit 2; }
Tree=$1 Stage=$2
case $Stage in
    check | secureboot) ;;
    *) echo "watch-in-guest.sh: unknown stage '$Stage' (check or secureboot)" >&2; exit 2 ;;
esac
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "watch-in-guest.sh: this installs a package and starts systemd; it runs only inside the test guest" >&2
    exit 2
fi
fail() {
    echo "watch-in-guest.sh: $*" >&2
    exit 1
}
Here=$(cd "$(dirname "$0")" && pwd)
[ -x /lib/systemd/systemd ] || fail "systemd is not installed here (apt-get install systemd)"
if [ "$Stage" = secureboot ]; then
    for Tool in python3:python3 promtool:prometheus; do
        command -v "${Tool%:*}" >/dev/null ||
            { echo "watch-in-guest.sh: ${Tool%:*} is missing (apt-get install ${Tool#*:})" >&2; exit 77; }
    done
fi

set -- "$Tree"/fwreport_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not exactly one fwreport_*.deb in $Tree"
Package=$(realpath "$1")
rm -f /var/lib/man-db/auto-update  # see in-guest.sh
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$Package" >/dev/null ||
    fail "apt-get could not install $Package"
# Enabled by the package's postinst, without a running systemd.
[ -L /etc/systemd/system/timers.target.wants/fwreport-watch.timer ] ||
    fail "installing the package did not enable fwreport-watch.timer"

# The unit that runs the checks, then stops systemd with their status. The
# node exporter's textfile folder, as its package makes it.
mkdir -p /var/lib/prometheus/node-exporter
# What the unit runs and writes lies at fixed paths of the throw-away root,
# not in the checkout: under systemd the checkout's folder may not be there
# as it is here (a checkout under /tmp is not, since systemd's /tmp is not
# this /tmp).
Result=/var/lib/fwreport-watch-test
Checks=$Result/watch-checks.sh
mkdir -p "$Result"
cp "$Here/watch-checks.sh" "$Checks" || fail "could not copy watch-checks.sh to $Checks"
cat >/etc/systemd/system/fwreport-watch-test.service <<UNIT
[Unit]
Description=the checks of the firmware watch
After=basic.target

[Service]
Type=oneshot
ExecStart=/bin/sh $Checks $Stage
StandardOutput=append:$Result/log
StandardError=append:$Result/log
ExecStopPost=/bin/sh -c 'echo \$EXIT_STATUS >$Result/status; systemctl exit 0'
UNIT

# securityfs (the lockdown state, the TPM's event log), which systemd mounts
# at boot on a machine but not as a container's init.
mountpoint -q /sys/kernel/security || mount -t securityfs securityfs /sys/kernel/security ||
    fail "could not mount securityfs on /sys/kernel/security"

# As a container's init: systemd is PID 1 in its namespace, and "systemctl
# exit" ends it rather than the machine. Bounded, in case it never gets there.
echo "watch-in-guest.sh: starting systemd with fwreport-watch-test.service"
container=fwreport-test timeout 600 unshare --pid --fork --mount-proc \
    /lib/systemd/systemd --system --unit=fwreport-watch-test.service --log-target=kmsg \
    --show-status=no >/dev/null 2>&1 </dev/null || true
cat "$Result/log" 2>/dev/null || true
[ -s "$Result/status" ] || fail "systemd stopped before the checks finished"
Status=$(cat "$Result/status")
[ "$Status" = 0 ] || fail "the checks under systemd failed (status $Status)"

# Removed: the timer disabled and the metrics gone; purged: the state too.
apt-get remove -y -q fwreport >/dev/null || fail "apt-get could not remove fwreport"
[ ! -e /etc/systemd/system/timers.target.wants/fwreport-watch.timer ] ||
    fail "removing the package left fwreport-watch.timer enabled"
[ ! -e /var/lib/prometheus/node-exporter/fwreport.prom ] || fail "removing the package left the metrics file"
[ -d /var/lib/fwreport ] || fail "removing (not purging) the package took the baseline"
apt-get purge -y -q fwreport >/dev/null || fail "apt-get could not purge fwreport"
[ ! -e /var/lib/fwreport ] || fail "purging the package left /var/lib/fwreport"
echo "watch-in-guest.sh: the watch ran under systemd as expected ($Stage); removal and purge cleaned up"

#!/bin/sh
# SPDX-License-Identifier: MIT
# The system tests' side inside the test guest (tests/vm/vm-run.sh): sets the
# machine up as the case needs and runs that case of the tests.
#
#   in-guest.sh root|user|lockdown TESTS INSTALLED
#   in-guest.sh polkit-granted|polkit-denied|no-pkexec TESTS HELPER INSTALLED POLICY
#
#   root      as root: the live segment, against a dd copy of it
#   user      as an ordinary user: the kernel refuses, the programs say why
#   lockdown  as root on a kernel booted with lockdown=integrity: the same
#
# These three read /dev/mem directly, whatever this machine has installed:
# a helper at INSTALLED (the path the window was built with), which a
# `cmake --install` puts there, is taken away first, so that the window never
# turns to pkexec, which the guest could not answer without polkitd.
#
# The polkit cases run the system bus and polkitd, put the built helper
# HELPER at INSTALLED (the path the window was built with) and the action
# POLICY where polkitd reads actions, and run the window as an ordinary user
# whom a rule grants or denies the action:
#   polkit-granted  the helper, traced, gives up root and installs its filter
#                   before it writes the bytes; the window shows the live
#                   segment; fwreport-cli still refuses
#   polkit-denied   the window's box says the request was refused
#   no-pkexec       pkexec is gone: both say reading needs root
set -eu
Usage="usage: in-guest.sh root|user|lockdown TESTS INSTALLED
       in-guest.sh polkit-granted|polkit-denied|no-pkexec TESTS HELPER INSTALLED POLICY"
[ $# -ge 2 ] || { echo "$Usage" >&2; exit 2; }
Case=$1 Tests=$2
export QT_QPA_PLATFORM=offscreen
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "in-guest.sh: this reads the machine's firmware and runs only inside the test guest (tests/vm/vm-run.sh)" >&2
    exit 2
fi

# The ordinary user the window runs as.
TestUser=fwreport-test

# A dd copy of the segment, for the tests to compare with.
copy_segment() {
    Copy=$(mktemp -d)/segment.bin
    chmod 755 "${Copy%/*}"
    dd if=/dev/mem of="$Copy" bs=65536 skip=15 count=1 status=none
    chmod 644 "$Copy"
    export FWREPORT_SYSTEM_IMAGE="$Copy" FWREPORT_SYSTEM_SHA1="$(sha1sum "$Copy" | cut -d ' ' -f 1)"
}

as_test_user() {
    setpriv --reuid="$TestUser" --regid="$TestUser" --clear-groups "$@"
}

# The system bus and polkitd, the helper and its action in place, and a rule
# that answers the action for the test user with Answer (YES or NO).
start_polkit() {
    Answer=$1 Helper=$2 Installed=$3 Policy=$4
    useradd --no-create-home --home-dir /tmp "$TestUser"
    install -D -m 755 "$Helper" "$Installed"
    install -m 644 "$Policy" /usr/share/polkit-1/actions/
    cat >/etc/polkit-1/rules.d/10-fwreport-test.rules <<RULE
polkit.addRule(function(action, subject) {
    if (action.id == "org.fwreport.read-firmware" && subject.user == "$TestUser")
        return polkit.Result.$Answer;
});
RULE
    chmod 644 /etc/polkit-1/rules.d/10-fwreport-test.rules
    mkdir -p /run/dbus
    dbus-daemon --system --fork
    /usr/lib/polkit-1/polkitd --no-debug >/tmp/polkitd.log 2>&1 &
    Tries=0
    until dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'; do
        Tries=$((Tries + 1))
        if [ "$Tries" -gt 300 ]; then
            echo "in-guest.sh: polkitd did not come on the system bus: $(cat /tmp/polkitd.log)" >&2
            exit 1
        fi
        sleep 0.2
    done
}

# The helper HELPER as root under strace: it closes what it inherited before
# it opens /dev/mem, closes /dev/mem again, and gives up root, every
# capability and all but a few system calls before its first write; the
# bytes are still the copy's.
trace_helper() {
    Helper=$1 Trace=$(mktemp)
    strace -o "$Trace" -e trace=close_range,openat,close,prctl,prlimit64,setrlimit,setgroups,setresgid,setresuid,capset,seccomp,write \
        "$Helper" 0xF0000 65536 | cmp - "$Copy"
    Line() { grep -n -m 1 -E "$1" "$Trace" | cut -d : -f 1; }
    Memory=$(sed -n -E 's/^openat\(.*"\/dev\/mem", O_RDONLY.*\) = ([0-9]+)$/\1/p' "$Trace" | head -n 1)
    Write=$(Line '^write\(1, ')
    [ -n "$Memory" ] && [ -n "$Write" ] || { echo "in-guest.sh: the helper did not open /dev/mem or write:" >&2; cat "$Trace" >&2; exit 1; }
    Opened=$(Line '^openat\(.*"/dev/mem"')
    Closed=$(awk -v From="$Opened" -v Descriptor="$Memory" \
        'NR > From && index($0, "close(" Descriptor ")") == 1 && / = 0$/ { print NR; exit }' "$Trace")
    # Each step with the line it must come before: the inherited descriptors
    # go before /dev/mem is opened; /dev/mem is closed before anything is
    # given up; all is given up before the first write.
    Closed=${Closed:-$Write}
    for Step in "$Opened ^close_range\\(3, .*\\) += 0\$" \
                "$Write ^prctl\\(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0\\) += 0\$" \
                "$Write RLIMIT_CORE, \\{rlim_cur=0, rlim_max=0\\}.* = 0\$" \
                "$Write ^prctl\\(PR_SET_DUMPABLE, (0|SUID_DUMP_DISABLE)\\) += 0\$" \
                "$Write ^setgroups\\(0, (NULL|\\[\\])\\) += 0\$" \
                "$Write ^setresgid\\(65534, 65534, 65534\\) += 0\$" \
                "$Write ^setresuid\\(65534, 65534, 65534\\) += 0\$" \
                "$Write ^capset\\(.*\\) += 0\$" \
                "$Write ^seccomp\\(SECCOMP_SET_MODE_FILTER, 0, .*\\) += 0\$"; do
        Before=${Step%% *} Pattern=${Step#* }
        At=$(Line "$Pattern")
        if [ -z "$At" ] || [ "$At" -ge "$Before" ] || { [ "$Before" = "$Write" ] && [ "$At" -le "$Closed" ]; }; then
            echo "in-guest.sh: the helper's trace has no '$Pattern' after /dev/mem was closed (line $Closed) and before line $Before:" >&2
            cat "$Trace" >&2
            exit 1
        fi
    done
    echo "in-guest.sh: the helper's trace, as checked:"
    grep -v -E '^write\(1, ' "$Trace"
}

case $Case in
root | user | lockdown)
    [ $# -eq 3 ] || { echo "$Usage" >&2; exit 2; }
    # The guest's writes are thrown away: this machine keeps its installation.
    rm -f "$3"
    ;;
*) [ $# -eq 5 ] || { echo "$Usage" >&2; exit 2; } ;;
esac

case $Case in
root)
    copy_segment
    FWREPORT_SYSTEM_STATE=$(mktemp -d) && export FWREPORT_SYSTEM_STATE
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
    export FWREPORT_SYSTEM_REFUSAL="runs in integrity lockdown mode, which refuses"
    exec "$Tests" --gtest_filter='RefusedSegment.*'
    ;;
polkit-granted)
    copy_segment
    start_polkit YES "$3" "$4" "$5"
    trace_helper "$4"
    # The helper through pkexec gives the copy's bytes, and only those asked.
    as_test_user pkexec "$4" 0xF0000 65536 | cmp - "$Copy"
    as_test_user pkexec "$4" 0xFFFF0 16 | cmp - "$Copy" --ignore-initial=0:65520
    # The window reads through pkexec; fwreport-cli never asks.
    export FWREPORT_SYSTEM_REFUSAL="needs root"
    exec setpriv --reuid="$TestUser" --regid="$TestUser" --clear-groups \
        "$Tests" --gtest_filter='LiveSegment.Window*:RefusedSegment.Cli*'
    ;;
polkit-denied)
    start_polkit NO "$3" "$4" "$5"
    export FWREPORT_SYSTEM_REFUSAL="administrator rights; the request was refused"
    exec setpriv --reuid="$TestUser" --regid="$TestUser" --clear-groups "$Tests" --gtest_filter='RefusedSegment.Window*'
    ;;
no-pkexec)
    start_polkit YES "$3" "$4" "$5"
    rm /usr/bin/pkexec
    export FWREPORT_SYSTEM_REFUSAL="needs root"
    exec setpriv --reuid="$TestUser" --regid="$TestUser" --clear-groups "$Tests" --gtest_filter='RefusedSegment.*'
    ;;
*)
    echo "in-guest.sh: no case '$Case'" >&2
    exit 2
    ;;
esac

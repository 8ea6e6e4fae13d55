#!/bin/sh
# SPDX-License-Identifier: MIT
# The package's side inside the test guest (tests/vm/vm-run.sh): installs the
# package with apt-get into the guest's throw-away root, as a user installs
# it, then checks what it installed.
#
#   in-guest.sh TREE INSTALLED-FILES
#
# TREE is where build-package.sh left the one fwreport_*.deb.
#
# The guest has no network: the package's dependencies must be installed on
# this machine already (they are what the build links against). pkexec, only
# recommended, is not asked for.
set -eu
[ $# -eq 2 ] || { echo "usage: in-guest.sh TREE INSTALLED-FILES" >&2; exit 2; }
Tree=$1 Expected=$2
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "in-guest.sh: this installs a package and runs only inside the test guest (tests/vm/vm-run.sh)" >&2
    exit 2
fi
fail() {
    echo "in-guest.sh: $*" >&2
    exit 1
}

set -- "$Tree"/fwreport_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not exactly one fwreport_*.deb in $Tree"
Package=$(realpath "$1")
# man-db's trigger rebuilds the index of every manual page on the machine,
# minutes under an emulated processor, for nothing this test looks at; the
# root is thrown away afterwards.
rm -f /var/lib/man-db/auto-update
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$Package" ||
    fail "apt-get could not install $Package"
[ "$(dpkg-query -W -f='${Status}' fwreport)" = "install ok installed" ] || fail "fwreport is not installed"

# The installed command-line program on the live segment, as root: the same
# report as of a copy of the segment, but for where it was read from.
Work=$(mktemp -d)
dd if=/dev/mem of="$Work/segment.bin" bs=65536 skip=15 count=1 status=none
/usr/bin/fwreport-cli --json >"$Work/live.json" || fail "/usr/bin/fwreport-cli --json failed on the live segment"
/usr/bin/fwreport-cli --json --image "$Work/segment.bin" >"$Work/image.json" ||
    fail "/usr/bin/fwreport-cli --json failed on the copy of the segment"
grep -q '^  "source": "/dev/mem",$' "$Work/live.json" || fail "the live report does not say it read /dev/mem"
Sha1=$(sha1sum "$Work/segment.bin" | cut -d ' ' -f 1)
grep -q "^  \"sha1\": \"$Sha1\",\$" "$Work/live.json" || fail "the live report's sha1 is not sha1sum's $Sha1"
grep -q '^  "fingerprint": "[A-Za-z0-9+/]\{27\}=",$' "$Work/live.json" || fail "the live report has no fingerprint"
grep -v '^  "source": ' "$Work/live.json" >"$Work/live.rest"
grep -v '^  "source": ' "$Work/image.json" >"$Work/image.rest"
diff -u "$Work/image.rest" "$Work/live.rest" || fail "the live report differs from the copy's (- copy, + live)"
# The program reads its own JSON back: a check that it is JSON at all.
/usr/bin/fwreport-cli --compare "$Work/live.json" --image "$Work/segment.bin" >/dev/null ||
    fail "fwreport-cli --compare does not take the live report as unchanged"

# dpkg -L lists the folders too; the files alone are the package's choice.
dpkg -L fwreport | while IFS= read -r Path; do
    [ -d "$Path" ] || printf '%s\n' "$Path"
done | LC_ALL=C sort >"$Work/installed"
grep -v -e '^#' -e '^$' "$Expected" | LC_ALL=C sort >"$Work/expected"
diff -u "$Work/expected" "$Work/installed" || fail "dpkg -L fwreport differs from $Expected (- expected, + installed)"
for Path in $(cat "$Work/installed"); do
    [ -f "$Path" ] || fail "$Path is listed but not installed"
done
echo "in-guest.sh: installed, fwreport-cli --json agrees with the copy, and dpkg -L lists the $(wc -l <"$Work/installed") files meant"

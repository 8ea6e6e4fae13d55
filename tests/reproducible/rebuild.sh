#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the shipped files again, in another folder, with another time zone,
# locale and umask, and later than the first build, and checks that they are
# the same, byte for byte, as those of the first build. On a difference it
# prints what diffoscope says about each file that differs.
#
#   rebuild.sh package SOURCE TREE         the Debian package: TREE is the tree
#                                          tests/package/build-package.sh made
#   rebuild.sh win32 SOURCE BUILD          fwreport.exe and fwreport-cli.exe of
#                                          the win32 preset's build folder BUILD
#
# The second build is made in a temporary folder, removed when the files
# agree and kept, for a closer look, when they do not. Exit status 0 when
# they agree, 1 when they do not or the second build fails, 2 for a usage
# error.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: rebuild.sh package|win32 SOURCE FIRST-BUILD" >&2; exit 2; }
Kind=$1 Source=$(cd "$2" && pwd) First=$(cd "$3" && pwd)

fail() {
    echo "rebuild.sh $Kind: $*" >&2
    exit 1
}

# What the second build changes: the folder (another path, of another
# length), the time zone (UTC+14, or UTC-12 where this one is +14), the locale
# and the umask. The clock has moved on since the first build.
if [ "$(date +%z)" = +1400 ]; then Zone=FWR+12; else Zone=FWR-14; fi
case ${LC_ALL:-${LANG:-C}} in
C | POSIX) Locale=C.UTF-8 ;;
*) Locale=C ;;
esac
if [ "$(umask)" = 0077 ]; then Mask=0022; else Mask=0077; fi
Work=$(mktemp -d "${TMPDIR:-/tmp}/fwreport-rebuild.XXXXXX")
Second=$Work/second-build-of-fwreport
echo "second build in $Second, TZ=$Zone LC_ALL=$Locale umask $Mask (first: TZ=${TZ:-unset}, LC_ALL=${LC_ALL:-unset}, LANG=${LANG:-unset}, umask $(umask))"

case $Kind in
package)
    Packages=("$First"/fwreport_*.deb)
    [ ${#Packages[@]} -eq 1 ] && [ -f "${Packages[0]}" ] || fail "not exactly one fwreport_*.deb in $First"
    ( umask "$Mask"; export TZ=$Zone LC_ALL=$Locale
      "$Source/tests/package/build-package.sh" "$Source" "$Second" ) >"$Work/build.log" 2>&1 ||
        { tail -n 30 "$Work/build.log" >&2; fail "the second build failed (its output: $Work/build.log)"; }
    Files=("${Packages[0]#"$First"/}")
    ;;
win32)
    Files=(app/fwreport.exe cli/fwreport-cli.exe)
    for File in "${Files[@]}"; do
        [ -f "$First/$File" ] || fail "$First/$File is missing: build the win32 preset first"
    done
    # The programs alone, as shipped: tests make no difference to them.
    ( umask "$Mask"; export TZ=$Zone LC_ALL=$Locale
      cmake -S "$Source" -B "$Second" --preset win32 -DBUILD_TESTING=OFF &&
      cmake --build "$Second" -j2 --target fwreport fwreport-cli ) >"$Work/build.log" 2>&1 ||
        { tail -n 30 "$Work/build.log" >&2; fail "the second build failed (its output: $Work/build.log)"; }
    ;;
*)
    echo "rebuild.sh: no kind '$Kind'" >&2
    exit 2
    ;;
esac

Differ=0
for File in "${Files[@]}"; do
    if cmp -s "$First/$File" "$Second/$File"; then
        echo "same: $File ($(sha256sum <"$First/$File" | cut -c1-64))"
        continue
    fi
    Differ=1
    echo "DIFFERENT: $File"
    if command -v diffoscope >/dev/null; then
        diffoscope --no-progress --text - --max-text-report-size 200000 "$First/$File" "$Second/$File" || true
    else
        echo "(diffoscope is missing, apt-get install diffoscope-minimal; cmp says:)"
        cmp -l "$First/$File" "$Second/$File" | head -n 20 || true
    fi
done
if [ "$Differ" -ne 0 ]; then
    echo "The second build, kept for a look: $Second" >&2
    fail "two builds of the same source differ (a first build older than the last commit differs in its time too)"
fi
rm -rf "$Work"

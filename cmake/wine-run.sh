#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a cross-built Windows program under Wine in a private prefix.
#
#   wine-run.sh STATE-DIR PROGRAM [ARGUMENT...]
#
# STATE-DIR holds the prefixes (made on first use, once, under a lock so
# that tests run in parallel share them). The environment chooses:
#   FWREPORT_WINE_WINDOWS   the Windows version the prefix reports: empty for
#                           Wine's default (NT family), or a Wine version name
#                           such as win98; each version has its own prefix.
#   FWREPORT_WINE_GRAPHICS  "null" (the default: windows exist but nothing is
#                           drawn, no X server needed) or "x11" (draws on
#                           $DISPLAY, e.g. an Xvfb started for screenshots).
#   FWREPORT_WINE_DPI       the screen's pixels per inch: empty for Wine's 96,
#                           or a number such as 120 or 144 ("LogPixels"); each
#                           has its own prefix.
# The program's exit status is passed on; 77 (a skip, for CTest) where this
# machine cannot execute i386 programs, as Wine's 32-bit loader needs.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: wine-run.sh STATE-DIR PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
State=$1
shift

if ! command -v wine >/dev/null 2>&1; then
    echo "wine-run.sh: wine is not installed (apt-get install wine wine32, after dpkg --add-architecture i386)" >&2
    exit 2
fi

if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    echo "wine-run.sh: skipped: this machine cannot execute i386 programs, which Wine needs;" \
         "./dev.sh test runs the Windows tests in a QEMU guest instead (docs/vm.md)" >&2
    exit 77
fi

Windows=${FWREPORT_WINE_WINDOWS:-}
Graphics=${FWREPORT_WINE_GRAPHICS:-null}
Dpi=${FWREPORT_WINE_DPI:-}
case $Dpi in
    '') ;;
    *[!0-9]* | 0*)
        echo "wine-run.sh: FWREPORT_WINE_DPI must be a number of pixels per inch, not '$Dpi'" >&2
        exit 2 ;;
esac
case $Graphics in
    null) ;;
    x11)
        if [ -z "${DISPLAY:-}" ]; then
            echo "wine-run.sh: FWREPORT_WINE_GRAPHICS=x11 needs DISPLAY (start Xvfb first)" >&2
            exit 2
        fi ;;
    *)
        echo "wine-run.sh: FWREPORT_WINE_GRAPHICS must be null or x11, not '$Graphics'" >&2
        exit 2 ;;
esac

export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here uses .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$State"
# Wine takes only an absolute prefix.
State=$(cd "$State" && pwd)
Base="$State/prefix-default"
export WINEPREFIX="$State/prefix-${Windows:-default}${Dpi:+-dpi$Dpi}"
Settings="Graphics=$Graphics Windows=${Windows:-default} Dpi=${Dpi:-96}"
(
    flock 9
    # A prefix of another version or density is a copy of the default one,
    # which is made first where it is missing, and then given its settings
    # below: a copy takes a second, wineboot a minute.
    for Prefix in "$Base" "$WINEPREFIX"; do
        [ -f "$Prefix/.fwreport-ready" ] && continue
        rm -rf "$Prefix"
        if [ "$Prefix" != "$Base" ]; then
            WINEPREFIX="$Base" wineserver --wait
            cp -a "$Base" "$Prefix"
            : >"$Prefix/.fwreport-ready"
            continue
        fi
        WINEPREFIX="$Prefix" wineboot --init >"$State/wineboot.log" 2>&1 || {
            echo "wine-run.sh: could not create the Wine prefix $Prefix; from $State/wineboot.log:" >&2
            tail -n 20 "$State/wineboot.log" >&2
            exit 2
        }
        WINEPREFIX="$Prefix" wineserver --wait
        : >"$Prefix/.fwreport-ready"
    done
    if [ "$(cat "$WINEPREFIX/.fwreport-ready")" != "$Settings" ]; then
        Registry="$State/settings-${Windows:-default}${Dpi:+-dpi$Dpi}.reg"
        {
            printf 'REGEDIT4\r\n\r\n'
            printf '[HKEY_CURRENT_USER\\Software\\Wine]\r\n'
            if [ -n "$Windows" ]; then
                printf '"Version"="%s"\r\n' "$Windows"
            else
                printf '"Version"=-\r\n'
            fi
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\r\n'
            printf '"Graphics"="%s"\r\n' "$Graphics"
            # Where Wine 8 takes the screen's density from: the user's
            # desktop setting, as Windows' display settings write it.
            printf '\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n'
            if [ -n "$Dpi" ]; then
                printf '"LogPixels"=dword:%08x\r\n' "$Dpi"
            else
                printf '"LogPixels"=-\r\n'
            fi
        } >"$Registry"
        wine regedit /S "$Registry" >>"$State/wineboot.log" 2>&1 || {
            echo "wine-run.sh: could not apply $Settings to $WINEPREFIX; see $State/wineboot.log" >&2
            exit 2
        }
        wineserver --wait
        printf '%s' "$Settings" >"$WINEPREFIX/.fwreport-ready"
    fi
) 9>"$State/lock"

# Each test is a Wine process of its own, and starting Wine's server and
# services costs far more than most tests (a minute and more under
# emulation). The server of a prefix therefore outlives its programs by
# FWREPORT_WINE_LINGER seconds (20 unless set), so that the next test finds
# it running. A server started here starts its services with a first
# program of its own, so that none of them holds this program's output open
# (CTest waits for that to close); one already running has them. Only the
# drawing null driver is kept this way, since a server keeps the graphics
# driver its services started with.
if [ "$Graphics" = null ] && wineserver -p"${FWREPORT_WINE_LINGER:-20}" </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Takes the README's screenshot of the Windows program at 144 pixels per inch
# (150 %): fwreport.exe under Wine, in a Windows 98 prefix (its emulated
# firmware segment, so the window shows a listing and no error box) set to
# that density, on an X server of its own with openbox for the frame.
#
#   tests/app/win32/screenshot.sh [OUTPUT.png]     (default: docs/screenshot-windows-144dpi.png)
#
# Needs a build (cmake --preset win32 && cmake --build --preset win32) and a
# machine that executes i386 programs; elsewhere run it in the test guest:
#   tests/vm/vm-run.sh --share docs -- tests/app/win32/screenshot.sh
set -eu
cd "$(dirname "$0")/../../.."
Output=${1:-docs/screenshot-windows-144dpi.png}
Program=build/win32/app/fwreport.exe
[ -f "$Program" ] || { echo "screenshot.sh: build $Program first" >&2; exit 2; }
for Tool in Xvfb openbox xwininfo xprop import; do
    command -v "$Tool" >/dev/null 2>&1 ||
        { echo "screenshot.sh: $Tool is missing (Debian: xvfb, openbox, x11-utils, imagemagick)" >&2; exit 2; }
done

Xvfb :57 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
Server=$!
trap 'kill $Window $Manager $Server 2>/dev/null || :' EXIT
Window=
Manager=
export DISPLAY=:57
# Until CHECK succeeds, at most 60 s: the server, then the window manager.
await() {  # WHAT CHECK...
    What=$1
    shift
    for Try in $(seq 1 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    echo "screenshot.sh: $What within 60 s" >&2
    exit 1
}
await "Xvfb did not take display :57" xprop -root
openbox --sm-disable >/dev/null 2>&1 &
Manager=$!
await "openbox did not announce itself on the root window" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
FWREPORT_WINE_GRAPHICS=x11 FWREPORT_WINE_WINDOWS=win98 FWREPORT_WINE_DPI=144 \
    cmake/wine-run.sh "$PWD/build/win32/wine" "$Program" &
Window=$!
# The window's client area, once it is there and has been painted.
for Try in $(seq 1 300); do
    xwininfo -name Form1 >/dev/null 2>&1 && break
    kill -0 "$Window" 2>/dev/null || { echo "screenshot.sh: fwreport.exe ended before its window opened" >&2; exit 1; }
    sleep 1
done
xwininfo -name Form1 >/dev/null 2>&1 || { echo "screenshot.sh: the window did not open" >&2; exit 1; }
# Time for Wine to lay it out at its size and paint all of it: nothing
# outside Wine marks that moment, so this is a fixed, generous wait.
sleep 30
Id=$(xwininfo -name Form1 | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
Info=$(xwininfo -id "$Id")
Value() { printf '%s\n' "$Info" | sed -n "s/.*$1: *\(-*[0-9]*\).*/\1/p"; }
# The window with openbox's frame around it, from the screen.
set -- $(xprop -id "$Id" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,) 0 0 0 0
Left=$1 Right=$2 Top=$3 Bottom=$4
X=$(($(Value 'Absolute upper-left X') - Left))
Y=$(($(Value 'Absolute upper-left Y') - Top))
Width=$(($(Value Width) + Left + Right))
Height=$(($(Value Height) + Top + Bottom))
import -window root -crop "${Width}x${Height}+${X}+${Y}" +repage "$Output"
echo "screenshot.sh: wrote $Output: ${Width}x${Height} at $X,$Y"

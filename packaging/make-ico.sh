#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the Windows program's icon from fwreport.svg: 16, 32 and 48 pixels
# square, 32 bits a pixel, as one .ico file. The icon is kept in the tree so
# that building needs no SVG renderer; run this after changing the SVG, and
# commit both.
#
#   make-ico.sh [OUTPUT]    (default: fwreport.ico beside this script)
#
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).
set -eu
Here=$(cd "$(dirname "$0")" && pwd)
Output=${1:-$Here/fwreport.ico}
for Tool in rsvg-convert convert; do
    command -v "$Tool" >/dev/null || { echo "make-ico.sh: $Tool is missing (apt-get install librsvg2-bin imagemagick)" >&2; exit 77; }
done
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Pngs=
for Size in 16 32 48; do
    rsvg-convert -w "$Size" -h "$Size" -o "$Work/$Size.png" "$Here/fwreport.svg"
    Pngs="$Pngs $Work/$Size.png"
done
# Each size as a bitmap with its alpha channel, not as PNG, which Windows
# before Vista cannot show in an icon.
# shellcheck disable=SC2086
convert $Pngs -define icon:format=bmp "$Work/fwreport.ico"
mv "$Work/fwreport.ico" "$Output"

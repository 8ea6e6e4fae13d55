#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows program's icon (packaging/fwreport.ico, committed) is what
# packaging/make-ico.sh makes from packaging/fwreport.svg now: an SVG changed
# without the icon being made again fails here.
#
#   check-icon.sh PACKAGING-FOLDER
set -eu
[ $# -eq 1 ] || { echo "usage: check-icon.sh PACKAGING-FOLDER" >&2; exit 2; }
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Status=0
"$1/make-ico.sh" "$Work/fwreport.ico" || Status=$?
[ "$Status" -eq 0 ] || exit "$Status"
if ! cmp -s "$Work/fwreport.ico" "$1/fwreport.ico"; then
    echo "check-icon.sh: $1/fwreport.ico is not what make-ico.sh makes from fwreport.svg: run packaging/make-ico.sh and commit the icon" >&2
    exit 1
fi

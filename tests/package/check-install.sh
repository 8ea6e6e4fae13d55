#!/bin/bash
# SPDX-License-Identifier: MIT
# cmake --install of a build tree, tests and benchmarks configured or not,
# installs the product's files and nothing else: no test program, no
# benchmark, nothing of GoogleTest's.
#
#   check-install.sh BUILD-TREE INSTALLED-FILES
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-install.sh BUILD-TREE INSTALLED-FILES" >&2; exit 2; }
Tree=$1 Expected=$2
Root=$(mktemp -d)
trap 'rm -rf "$Root"' EXIT
DESTDIR=$Root cmake --install "$Tree" --prefix /usr >/dev/null
Installed=$(cd "$Root" && find . ! -type d | sed 's|^\.||' | LC_ALL=C sort)
if ! diff -u <(grep -v -e '^#' -e '^$' "$Expected" | LC_ALL=C sort) <(echo "$Installed"); then
    echo "check-install.sh: cmake --install $Tree installs other files than $Expected (- expected, + installed)" >&2
    exit 1
fi

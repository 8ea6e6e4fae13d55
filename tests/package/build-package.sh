#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package as docs/package.md says a user does: the package
# preset's release build, in a tree of its own, then cpack -G DEB. Leaves
# exactly one fwreport_*.deb in the tree.
#
#   build-package.sh SOURCE TREE
set -eu
[ $# -eq 2 ] || { echo "usage: build-package.sh SOURCE TREE" >&2; exit 2; }
Source=$1 Tree=$2
cmake -S "$Source" -B "$Tree" --preset package >/dev/null
cmake --build "$Tree" -j2
rm -f "$Tree"/fwreport_*.deb
cd "$Tree"
cpack -G DEB

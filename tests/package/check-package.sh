#!/bin/bash
# SPDX-License-Identifier: MIT
# Checks the Debian package that build-package.sh made, with the tools Debian
# itself uses, on the files as the package holds them.
#
#   check-package.sh CHECK TREE VERSION
#
#   lintian       no error, and no warning but those in lintian-warnings.txt
#   contents      exactly the files of installed-files.txt; the package's
#                 name, version, dependencies and changelog agree; the
#                 polkit action names the packaged helper; every path of
#                 the package's that the units, the pages and the README
#                 name is in it
#   desktop-entry desktop-file-validate; its icon is in the package
#   metainfo      appstreamcli validate --no-net; it launches the package's entry
#   manpages      every program has a page, and man and groff render each
#                 without a warning
#   units         the watch's units name the packaged program and page;
#                 systemd-analyze verify accepts them, and rates the
#                 service's exposure 1.5 or lower; the maintainer scripts
#                 pass sh -n
#
# Exit status 0 when the check holds, 1 when it does not, 77 when a tool it
# needs is missing (./dev.sh deps installs them), 2 for a usage error.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: check-package.sh CHECK TREE VERSION" >&2; exit 2; }
Check=$1 Tree=$2 Version=$3
Here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "check-package.sh $Check: $*" >&2
    exit 1
}
need() {
    command -v "$1" >/dev/null || { echo "check-package.sh $Check: $1 is missing (apt-get install $2)" >&2; exit 77; }
}
# A list file without its comments.
entries() {
    grep -v -e '^#' -e '^$' "$1" || true
}

need dpkg-deb dpkg
Packages=("$Tree"/fwreport_*.deb)
[ ${#Packages[@]} -eq 1 ] && [ -f "${Packages[0]}" ] || fail "not exactly one fwreport_*.deb in $Tree"
Package=${Packages[0]}
Files=$(mktemp -d)
trap 'rm -rf "$Files"' EXIT
dpkg-deb -x "$Package" "$Files"

case $Check in
lintian)
    need lintian lintian
    # As root (CI is) lintian only warns that it should not be; it has
    # nothing to protect here, since it only reads the package.
    Output=$(lintian --allow-root --fail-on none --display-info "$Package" 2>&1)
    echo "$Output"
    Errors=$(grep '^E: ' <<<"$Output" || true)
    [ -z "$Errors" ] || fail "lintian reports errors"
    Allowed=$(entries "$Here/lintian-warnings.txt")
    while read -r Tag; do
        [ -n "$Tag" ] || continue
        grep -qxF -- "$Tag" <<<"$Allowed" || fail "lintian warns '$Tag', which docs/package.md does not explain (lintian-warnings.txt)"
    done < <(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' <<<"$Output" | sort -u)
    ;;
contents)
    Name=$(basename "$Package")
    Expected="fwreport_${Version}_$(dpkg --print-architecture).deb"
    [ "$Name" = "$Expected" ] || fail "the package is $Name, not $Expected"
    [ "$(dpkg-deb -f "$Package" Package)" = fwreport ] || fail "the package is not named fwreport"
    [ "$(dpkg-deb -f "$Package" Version)" = "$Version" ] || fail "the package's version is not $Version"
    [ "$(dpkg-deb -f "$Package" Recommends)" = pkexec ] || fail "the package does not recommend pkexec (and nothing else)"
    Depends=$(dpkg-deb -f "$Package" Depends)
    Names=$(tr ',|' '\n\n' <<<"$Depends" | sed 's/^ *//; s/[ (].*//')
    for Library in libc6 libstdc++6 libqt6widgets6 libssl3; do
        grep -qxF "$Library" <<<"$Names" ||
            fail "the package does not depend on $Library, which the programs are linked against: $Depends"
    done
    Listed=$(dpkg-deb --fsys-tarfile "$Package" | tar -t | grep -v '/$' | sed 's|^\./|/|' | LC_ALL=C sort)
    diff -u <(entries "$Here/installed-files.txt" | LC_ALL=C sort) <(echo "$Listed") ||
        fail "the package's files differ from installed-files.txt (- expected, + in the package)"
    # polkit lets pkexec run only the path the action names, the same path
    # the window was built to run: the package must put the helper there
    # (a build for another prefix names another path).
    Helper=/usr/libexec/fwreport/fwreport-read-firmware
    [ -x "$Files$Helper" ] || fail "the package has no helper $Helper"
    Policy=$Files/usr/share/polkit-1/actions/org.fwreport.read-firmware.policy
    grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">$Helper</annotate>" "$Policy" ||
        fail "the polkit action does not name $Helper"
    # Every path of the package's own that the units, the manual pages and
    # the README name is one the package holds.
    Named=$({ cat "$Files"/lib/systemd/system/fwreport-watch.*
              zcat "$Files"/usr/share/man/man1/*.gz | sed 's/\\-/-/g; s/\\&//g'
              cat "$Here/../../README.md"; } |
        grep -oP '(?<![A-Za-z0-9_.+/-])/(usr|lib|etc)/[A-Za-z0-9_.+/-]*fwreport[A-Za-z0-9_.+/-]*' | sed 's/[.]*$//' | LC_ALL=C sort -u)
    for Path in $Named; do
        [ -e "$Files$Path" ] || fail "the units, the manual pages or the README name $Path, which the package does not hold"
    done
    need dpkg-parsechangelog dpkg-dev
    Changed=$(dpkg-parsechangelog -l "$Files/usr/share/doc/fwreport/changelog.gz" -S Version)
    [ "$Changed" = "$Version" ] || fail "the changelog's last entry is for $Changed, not $Version"
    grep -q "<release version=\"$Version\"" "$Files/usr/share/metainfo/org.fwreport.fwreport.metainfo.xml" ||
        fail "the AppStream metadata has no release $Version"
    ;;
desktop-entry)
    need desktop-file-validate desktop-file-utils
    Entry=$Files/usr/share/applications/fwreport.desktop
    desktop-file-validate "$Entry" || fail "desktop-file-validate finds fault with the entry"
    [ -z "$(desktop-file-validate "$Entry")" ] || fail "desktop-file-validate has remarks on the entry"
    Icon=$(sed -n 's/^Icon=//p' "$Entry")
    [ -n "$Icon" ] || fail "the entry names no icon"
    [ -f "$Files/usr/share/icons/hicolor/scalable/apps/$Icon.svg" ] ||
        fail "the entry's icon '$Icon' is not in the package (usr/share/icons/hicolor/scalable/apps/$Icon.svg)"
    Exec=$(sed -n 's/^Exec=//p' "$Entry")
    [ -x "$Files/usr/bin/${Exec%% *}" ] || fail "the entry starts '$Exec', which is not a program of the package"
    ;;
metainfo)
    need appstreamcli appstream
    Metainfo=$Files/usr/share/metainfo/org.fwreport.fwreport.metainfo.xml
    appstreamcli validate --no-net --pedantic "$Metainfo" || fail "appstreamcli finds fault with the metadata"
    Launched=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$Metainfo")
    [ -n "$Launched" ] && [ -f "$Files/usr/share/applications/$Launched" ] ||
        fail "the metadata launches '$Launched', which is not a desktop entry of the package"
    ;;
manpages)
    need man man-db
    need groff groff-base
    for Program in "$Files"/usr/bin/*; do
        Page=$Files/usr/share/man/man1/${Program##*/}.1.gz
        [ -f "$Page" ] || fail "${Program##*/} has no manual page"
        # As lintian renders a page; any word on standard error is a fault.
        Warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$Page" 2>&1 >/dev/null)
        [ -z "$Warnings" ] || fail "man warns on ${Page##*/}: $Warnings"
        Warnings=$(zcat "$Page" | groff -ww -man -z 2>&1)
        [ -z "$Warnings" ] || fail "groff warns on ${Page##*/}: $Warnings"
        Name=$(zcat "$Page" | sed -n '/^\.SH NAME/{n;p;q}' | sed 's/\\-/-/g; s/ - .*//')
        [ "$Name" = "${Program##*/}" ] || fail "${Page##*/} is the page of '$Name'"
    done
    ;;
units)
    need systemd-analyze systemd
    Units=$Files/lib/systemd/system
    for Unit in fwreport-watch.service fwreport-watch.timer; do
        [ -f "$Units/$Unit" ] || fail "the package has no $Unit"
    done
    # The units must name what the package holds: the program ExecStart
    # runs, the page Documentation names.
    grep -qx 'ExecStart=/usr/bin/fwreport-cli --watch /var/lib/fwreport' "$Units/fwreport-watch.service" ||
        fail "fwreport-watch.service does not run /usr/bin/fwreport-cli --watch /var/lib/fwreport"
    [ -x "$Files/usr/bin/fwreport-cli" ] || fail "the package has no /usr/bin/fwreport-cli"
    for Unit in fwreport-watch.service fwreport-watch.timer; do
        grep -qx 'Documentation=man:fwreport-cli(1)' "$Units/$Unit" || fail "$Unit does not name fwreport-cli(1)"
    done
    [ -f "$Files/usr/share/man/man1/fwreport-cli.1.gz" ] || fail "the package has no fwreport-cli(1)"
    # Verified beside this machine's units, with the program where this
    # machine can run it: a copy whose ExecStart names the package's file.
    Copy=$Files/verify
    mkdir "$Copy"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$Files/usr/bin/|" "$Units/fwreport-watch.service" >"$Copy/fwreport-watch.service"
    cp "$Units/fwreport-watch.timer" "$Copy/"
    Output=$(systemd-analyze verify --man=no "$Copy/fwreport-watch.service" "$Copy/fwreport-watch.timer" 2>&1) ||
        fail "systemd-analyze verify fails: $Output"
    [ -z "$Output" ] || fail "systemd-analyze verify remarks: $Output"
    # The exposure, 0 to 10, as tenths: at most 15 is 1.5.
    Output=$(systemd-analyze security --offline=yes --threshold=15 --no-pager \
        "$Units/fwreport-watch.service" 2>&1) || fail "the service is rated worse than 1.5: $Output"
    grep -- '^→ Overall exposure level' <<<"$Output"
    for Script in postinst prerm postrm; do
        dpkg-deb --ctrl-tarfile "$Package" | tar -xO "./$Script" >"$Files/$Script" || fail "the package has no $Script"
        sh -n "$Files/$Script" || fail "$Script is not valid sh"
    done
    ;;
*)
    echo "check-package.sh: no check '$Check'" >&2
    exit 2
    ;;
esac

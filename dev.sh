#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds, runs and tests fwreport on Debian 12, installing what is missing.
#
#   ./dev.sh run    build the Linux program and start it
#   ./dev.sh test   build the Linux and the Windows programs and run every test
#   ./dev.sh deps   only install the build and test dependencies
#
# The Windows tests run under Wine, which needs a kernel that executes i386
# programs. Where this machine's does not, they run in a QEMU guest that boots
# Debian's kernel (tests/vm/vm-run.sh), all in one boot. FWREPORT_WINDOWS_TESTS
# chooses: auto (the default), host, or guest (the guest even where this
# machine could run them itself).
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the builds and tests need, by what they are for.
# tpm2-tools: tpm2_eventlog, which the event log tests and benchmark read beside ours,
# and the TPM's own tools that the TPM command tests check against; swtpm and
# swtpm-tools: the software TPM those tests start, with its local CA's EK
# certificate, which openssl verifies; the attestation tests' tpm2_quote,
# tpm2_checkquote, tpm2_makecredential and tpm2_activatecredential.
native_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
                 qt6-base-dev libxcb1-dev nlohmann-json3-dev seabios bochsbios
                 tpm2-tools swtpm swtpm-tools openssl)
# --metrics read by its real consumers: promtool, the node exporter, a server.
metrics_packages=(prometheus prometheus-node-exporter curl)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 xvfb xauth libxml2-utils)
# The fuzz preset's harnesses (tests/fuzz): clang, its libFuzzer and
# sanitizer runtimes (libclang-rt-14-dev), and llvm-symbolizer for readable
# stack traces.
fuzz_packages=(clang libclang-rt-14-dev llvm)
# The window's tests on a real X server, bare and under a window manager.
window_test_packages=(xvfb openbox x11-utils)
# The test guest: the system tests always, the Windows tests where needed;
# systemd for the watch under a real init, seabios for its second firmware.
guest_packages=(qemu-system-x86 linux-image-amd64 busybox-static pkexec polkitd dbus strace systemd seabios)
# Measured boot in the guest: a software TPM, OVMF (with Microsoft's keys for
# Secure Boot), Debian's signed shim and grub and the FAT image they boot from.
guest_packages+=(swtpm swtpm-tools tpm2-tools ovmf shim-signed grub-efi-amd64-signed mtools dosfstools python3)
# The Debian package: its dependencies (dpkg-shlibdeps), the tools that check
# it, and what makes the Windows icon from its SVG, which its test does.
package_packages=(dpkg-dev lintian desktop-file-utils appstream man-db groff-base librsvg2-bin imagemagick)
# The reproducible-build checks: diffoscope says where two builds differ,
# without the large tool set it recommends (xxd for its hex dumps,
# python3-debian to open a .deb's control files).
reproducible_packages=(diffoscope-minimal xxd python3-debian)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            printf '%s\n' "$package"
    done
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Whether this machine's kernel executes i386 programs (Wine's loader is one).
runs_i386() {
    /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

windows_tests() {
    local where=${FWREPORT_WINDOWS_TESTS:-auto} status=0
    case $where in
    auto) if runs_i386; then where=host; else where=guest; fi ;;
    host | guest) ;;
    *)
        echo "FWREPORT_WINDOWS_TESTS must be auto, host or guest, not '$where'" >&2
        return 2
        ;;
    esac
    if [ "$where" = host ]; then
        ctest --preset win32
        return
    fi
    # The second build of the programs needs no Wine, and is quicker here
    # than under emulation: it runs beside the guest, which keeps about one
    # processor busy, and says what it found once the guest is done.
    local rebuild_log rebuild rebuild_status=0
    rebuild_log=$(mktemp)
    ctest --preset win32 -L reproducible >"$rebuild_log" 2>&1 &
    rebuild=$!
    echo "Running the Windows tests in a QEMU guest, in one boot, and the second build of the programs beside it."
    tests/vm/vm-run.sh --timeout 3600 -- ctest --preset win32 -LE reproducible || status=$?
    wait "$rebuild" || rebuild_status=$?
    cat "$rebuild_log"
    rm -f "$rebuild_log"
    if [ "$status" -eq 77 ] && ! runs_i386; then
        # No guest here either: every test that needs Wine says so and is
        # reported as skipped.
        status=0
        ctest --preset win32 -LE reproducible || status=$?
        [ "$status" -ne 0 ] || status=$rebuild_status
        return "$status"
    fi
    [ "$rebuild_status" -eq 0 ] || return "$rebuild_status"
    return "$status"
}

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

case "${1:-}" in
deps)
    ensure_packages "${native_packages[@]}" "${window_test_packages[@]}" "${windows_packages[@]}" "${guest_packages[@]}" "${package_packages[@]}" "${reproducible_packages[@]}" "${fuzz_packages[@]}" "${metrics_packages[@]}"
    ;;
run)
    ensure_packages "${native_packages[@]}"
    build default
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "fwreport is a desktop program and needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
        echo "On a machine without one, try: xvfb-run -a build/default/app/fwreport" >&2
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "Note: reading the firmware from /dev/mem needs root; as $(id -un) the window will report that." >&2
    fi
    exec build/default/app/fwreport
    ;;
test)
    ensure_packages "${native_packages[@]}" "${window_test_packages[@]}" "${windows_packages[@]}" "${guest_packages[@]}" "${package_packages[@]}" "${reproducible_packages[@]}" "${fuzz_packages[@]}" "${metrics_packages[@]}"
    build default
    ctest --preset default
    build win32
    windows_tests
    ;;
*)
    echo "usage: $0 run | test | deps" >&2
    exit 2
    ;;
esac

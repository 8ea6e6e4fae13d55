#!/usr/bin/env bash
# Builds, runs and tests fwreport on Debian 12, installing what is missing.
#
#   ./dev.sh run    build the Linux program and start it
#   ./dev.sh test   build the Linux and the Windows programs and run every test
#   ./dev.sh deps   only install the build and test dependencies
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the builds and tests need, by what they are for.
native_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
                 qt6-base-dev nlohmann-json3-dev seabios)
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 xvfb xauth)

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

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

case "${1:-}" in
deps)
    ensure_packages "${native_packages[@]}" "${windows_packages[@]}"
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
    ensure_packages "${native_packages[@]}" "${windows_packages[@]}"
    build default
    ctest --preset default
    build win32
    ctest --preset win32
    ;;
*)
    echo "usage: $0 run | test | deps" >&2
    exit 2
    ;;
esac

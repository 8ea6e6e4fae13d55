#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Smoke fuzzing: builds the fuzz preset (clang, libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs every harness of tests/fuzz for a short
# fixed time, each on a copy of its seed corpus in a temporary folder, so the
# tree is never written. Any crash, leak, sanitizer report or broken
# invariant fails the run; the input that caused it is kept under
# build/fuzz/artifacts/. docs/fuzzing.md tells how to fuzz for longer.
#
#   tests/fuzz/run-smoke.sh [SECONDS]   seconds per harness, 20 unless given
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [SECONDS]" >&2
    exit 2
    ;;
esac
if ! command -v clang++ >/dev/null; then
    echo "fuzz smoke: clang++ is not installed (./dev.sh deps installs it)" >&2
    exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzzers=build/fuzz/tests/fuzz
artifacts=$PWD/build/fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

# The harnesses run side by side, as many at a time as this machine has
# processors: each for its fixed time, so running together changes nothing
# but the wall time.
jobs=$(nproc)
names=()
# Every harness has its seeds (CMake checks), so the seeds name them all.
for seeds in tests/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    program=$fuzzers/fuzz_$name
    corpus=$work/corpus-$name
    mkdir -p "$corpus"
    cp -R "$seeds". "$corpus"/
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
             -artifact_prefix="$artifacts/$name-")
    [ -f tests/fuzz/"$name".dict ] && options+=(-dict=tests/fuzz/"$name".dict)
    names+=("$name")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    ( status=0
      "$program" "${options[@]}" "$corpus" >"$work/$name.log" 2>&1 || status=$?
      echo "$status" >"$work/$name.status" ) &
done
wait

failed=()
count=0
for name in "${names[@]}"; do
    log=$work/$name.log
    count=$((count + 1))
    status=$(cat "$work/$name.status" 2>/dev/null || echo "unknown")
    if [ "$status" = 0 ]; then
        # libFuzzer's last line: "Done 123456 runs in 20 second(s)".
        echo "fuzz_$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1 || true), no fault"
    else
        echo "fuzz_$name: FAULT (exit status $status); its output ends:" >&2
        tail -n 40 "$log" >&2
        failed+=("fuzz_$name")
    fi
done

if [ "${#failed[@]}" -ne 0 ]; then
    echo "fuzz smoke: FAILED: ${#failed[@]} of $count harnesses: ${failed[*]}; the inputs are in $artifacts (see docs/fuzzing.md to reproduce)" >&2
    exit 1
fi
echo "fuzz smoke: passed: $count harnesses ran ${seconds} s each without a fault"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes what fwreport-cli prints in every mode, on the firmware images that
# Debian ships and on a few made here, into a folder: one file per run for
# standard output, standard error and the exit status, and one for what
# --output wrote. Two folders made by two builds are compared with diff -r:
# a change that was to leave every output as it was shows up there.
#
#   capture-outputs.sh OUT-DIR PROGRAM [RUNNER...]
#
# RUNNER is put before PROGRAM, e.g. cmake/wine-run.sh STATE-DIR for the
# Windows build. Images that are not installed are left out (and said so).
set -u

if [ $# -lt 2 ]; then
    echo "usage: capture-outputs.sh OUT-DIR PROGRAM [RUNNER...]" >&2
    exit 2
fi
Out=$1
Program=$2
shift 2
# The runs are made inside the output folder.
case $Program in
    /*) ;;
    */*) Program=$(pwd)/$Program ;;
esac
mkdir -p "$Out/images"
Images=$Out/images

# Images made here: the Debian ones lack texts of every kind and the
# structures the fixtures hold.
python3 - "$Images" <<'PY'
import sys, os
d = sys.argv[1]
def region(puts, fill=b'\xff'):
    r = bytearray(fill * 65536)
    for addr, data in puts:
        r[addr - 0xF0000:addr - 0xF0000 + len(data)] = data
    return bytes(r)
texts = [
    (0xFE000, b'FirstByteOfTheWindow\x00'),
    (0xFE100, b'Copyright \xa9 1999 \xb8 Test\x00'),
    (0xFE200, b'Line one\r\nLine two\x00'),
    (0xFE300, b'Lone CR\rhere and\nlone LF\x00'),
    (0xFE400, b'Trailing blanks   \t \x00'),
    (0xFE500, b'Short\x00'),
    (0xFE600, b'Not ended by zero\xff'),
    (0xFE700, b'Cut by a \x01 byte here\x00'),
    (0xFEF00, b'Tab\tinside and "quotes" \\ back\x00'),
    (0xF1000, b'Below the top window\x00'),
    (0xFFFF0, b'\xea\x5b\xe0\x00\xf0' + b'01/02/03\x00\xfc'),
]
# Structures: an SMBIOS 2 entry point, an ACPI RSDP, a PCI IRQ table header.
def cks(b):
    return bytes([(-sum(b)) & 0xff])
smb = bytearray(b'_SM_' + b'\x00' + b'\x1f\x02\x08' + b'\x00\x00' + b'\x00' * 5 + b'_DMI_' + b'\x00' + b'\x40\x00' + b'\x00\x00\x0e\x00' + b'\x05\x00' + b'\x28')
smb[4] = (-sum(smb[0:0x10])) & 0xff
smb[0x15] = (-sum(smb[0x10:0x1f])) & 0xff
rsdp = bytearray(b'RSD PTR ' + b'\x00' + b'BOCHS ' + b'\x00' + b'\x00\x10\xfe\x07')
rsdp[8] = (-sum(rsdp)) & 0xff
open(os.path.join(d, 'sample.bin'), 'wb').write(region(texts + [(0xF5000, bytes(smb)), (0xF6000, bytes(rsdp))]))
open(os.path.join(d, 'notexts.bin'), 'wb').write(region([], b'\x00'))
# An image longer than the segment: its last 64 KiB are taken.
open(os.path.join(d, 'long.bin'), 'wb').write(b'\x55' * 4096 + region(texts[:3]))
open(os.path.join(d, 'short.bin'), 'wb').write(b'\x00' * 1000)
PY

for Image in /usr/share/seabios/bios.bin /usr/share/bochs/BIOS-bochs-latest /usr/share/ovmf/OVMF.fd \
             /usr/share/qemu/qboot.rom; do
    if [ -f "$Image" ]; then
        cp "$Image" "$Images/$(basename "$Image")"
    else
        echo "capture-outputs.sh: $Image is not installed, left out" >&2
    fi
done

# One run: NAME ARGUMENT... (the runner and the program go in front).
Case() {
    Name=$1
    shift
    (cd "$Images" && "$@") >"$Out/$Name.out" 2>"$Out/$Name.err"
    echo $? >"$Out/$Name.rc"
}

cd "$Images"
Runner="$*"
for Path in *; do
    case $Path in *.json|*.txt|*.prom) continue ;; esac
    Base=$Path
    for Mode in "" --strings --fingerprint --structures --json --metrics "--structures --json"; do
        Tag=$(echo "$Mode" | tr -d ' -')
        # shellcheck disable=SC2086
        Case "$Base.${Tag:-full}" $Runner "$Program" --image "$Path" $Mode
    done
    # shellcheck disable=SC2086
    $Runner "$Program" --image "$Path" --json --output "$Path.json" >/dev/null 2>&1
done
for Path in *; do
    case $Path in *.json|*.txt|*.prom) continue ;; esac
    for Saved in sample.bin.json bios.bin.json; do
        [ -f "$Saved" ] || continue
        for Mode in "" --json --metrics; do
            Tag=$(echo "$Mode" | tr -d ' -')
            # shellcheck disable=SC2086
            Case "$Path.compare-$Saved.${Tag:-text}" $Runner "$Program" --image "$Path" --compare "$Saved" $Mode
        done
    done
done
# Files written by --output, in each mode.
for Mode in "" --json --metrics --structures; do
    Tag=$(echo "$Mode" | tr -d ' -')
    # shellcheck disable=SC2086
    Case "output.${Tag:-full}" $Runner "$Program" --image sample.bin $Mode --output "output.${Tag:-full}.txt"
    # shellcheck disable=SC2086
    Case "output.compare.${Tag:-full}" $Runner "$Program" --image bios.bin --compare sample.bin.json $Mode --output "output.compare.${Tag:-full}.txt"
done
# The watch: a first run, an unchanged one, a changed one, then accepted.
mkdir -p state
Case watch.first $Runner "$Program" --watch state --image sample.bin --metrics-file watch.first.prom
Case watch.same $Runner "$Program" --watch state --image sample.bin --metrics-file watch.same.prom
Case watch.changed $Runner "$Program" --watch state --image bios.bin --metrics-file watch.changed.prom
Case watch.accept $Runner "$Program" --watch state --image bios.bin --accept --metrics-file watch.accept.prom
mv state/* . 2>/dev/null && rmdir state
Case help $Runner "$Program" --help
Case version $Runner "$Program" --version
Case bad-option $Runner "$Program" --nonsense
Case no-image $Runner "$Program" --image missing.bin
Case bad-report $Runner "$Program" --image sample.bin --compare short.bin
# The images themselves are inputs, not outputs.
rm -f "$Images"/*.bin "$Images"/*.fd "$Images"/*.rom "$Images"/BIOS-bochs-latest

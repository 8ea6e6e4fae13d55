#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one command in a QEMU guest that boots this machine's own Debian
# kernel and uses this machine's root file system, read-only, with a
# throw-away layer on top for writes.
#
#   vm-run.sh [--share DIR]... [--append KERNEL-ARGUMENTS] [--timeout SECONDS]
#             [--firmware seabios|ovmf|ovmf-secboot] [--firmware-code FILE] [--firmware-vars FILE]
#             [--tpm 2.0|1.2] [--tpm-state DIR] -- COMMAND [ARGUMENT...]
#
# The command runs as root in the current directory. The guest sees this
# machine's files as they are when it starts (/tmp included), and what it
# writes there is thrown away when it stops, except in the folders given with
# --share, which it writes through to this machine. Its output and exit
# status are passed back.
# Programs are best run from the throw-away layer: the kernel's 9p client maps
# files of a shared folder wrongly for Wine, whose Windows programs then crash.
#
# The guest's firmware is QEMU's SeaBIOS, real legacy firmware at
# 0xF0000-0xFFFFF behind the guest kernel's /dev/mem, and the guest kernel runs
# i386 programs whatever the host kernel does.
#
# --firmware chooses another (Debian's ovmf package, on q35 with SMM):
#   ovmf          OVMF_CODE_4M.fd with a copy of OVMF_VARS_4M.fd; QEMU loads the
#                 kernel directly, as with SeaBIOS.
#   ovmf-secboot  OVMF_CODE_4M.secboot.fd with a copy of OVMF_VARS_4M.ms.fd
#                 (Microsoft's keys, Secure Boot on) and a secure flash; it
#                 boots Debian's signed shim, grub and kernel from a FAT image,
#                 with the same start-up image and kernel arguments.
# --firmware-code and --firmware-vars give other OVMF files (the vars are
# copied, never written). --tpm adds a software TPM (swtpm) of that version,
# with its state in the runner's folder, gone when the guest stops; with
# --tpm-state DIR its state is DIR's instead, kept as the guest leaves it, so
# that two boots (or swtpm_setup beforehand, for an EK certificate) share one
# TPM.
#
# The environment chooses:
#   FWREPORT_VM_KERNEL   the kernel image (default: the newest /boot/vmlinuz-*)
#   FWREPORT_VM_MEMORY   the guest's memory in MiB (default 6144)
#   FWREPORT_VM_CPUS     its processors (default: as many as this machine has, up to 4)
#   FWREPORT_VM_ACCEL    auto (the default), kvm or tcg: see "The accelerator" below
#   FWREPORT_VM_ACCEL_CACHE  the file that keeps auto's finding (default
#                        ${XDG_RUNTIME_DIR:-/tmp}/fwreport-vm-accel.UID)
#
# The accelerator. Under auto the runner goes by what works, not by what
# exists: where /dev/kvm can be opened it boots under KVM and waits at most
# FWREPORT_VM_KVM_BOUND seconds (30) for the guest's init to print its boot
# marker; without it (a KVM that cannot run a standard kernel, such as
# kvm-pvm, spins before the kernel starts) it stops that QEMU and boots again
# under software emulation (TCG). What it found is kept in the cache file,
# keyed by this boot of the host, the kernel, QEMU and /dev/kvm, so later
# guests do not probe again; delete the file to probe anew. kvm forces KVM
# (no marker in time is an error, there is no fallback); tcg never looks at
# /dev/kvm. One line on standard error says which was used and why.
# For the runner's own tests: FWREPORT_VM_KVM_DEVICE is the device auto looks
# at (default /dev/kvm), and FWREPORT_VM_TEST_NO_MARKER=1 makes the guest's
# init leave out its boot marker, so that a probe fails on purpose.
#
# Exit status: the command's; 77 when no guest can be booted on this machine
# (QEMU, a kernel, its modules or a static busybox is missing, or what
# --firmware or --tpm needs: the firmware's files, shim, grub, mtools, swtpm); 125 when the
# guest failed (a module would not load, the guest did not finish in time, it
# stopped without a result); 2 for a usage error.
set -euo pipefail

Program=${0##*/}
Shares=()
Append=
Timeout=1800
Firmware=seabios
FirmwareCode=
FirmwareVars=
Tpm=
TpmState=

fail() {
    echo "$Program: $1" >&2
    exit "${2:-125}"
}

while [ $# -gt 0 ]; do
    case $1 in
        --share) [ $# -ge 2 ] || fail "--share needs a folder" 2; Shares+=("$(realpath -e -- "$2")") || exit 2; shift 2 ;;
        --append) [ $# -ge 2 ] || fail "--append needs kernel arguments" 2; Append=$2; shift 2 ;;
        --timeout) [[ ${2:-} =~ ^[0-9]+$ ]] || fail "--timeout needs a number of seconds" 2; Timeout=$2; shift 2 ;;
        --firmware)
            case ${2:-} in seabios | ovmf | ovmf-secboot) Firmware=$2 ;; *) fail "--firmware must be seabios, ovmf or ovmf-secboot" 2 ;; esac
            shift 2 ;;
        --firmware-code) [ $# -ge 2 ] || fail "--firmware-code needs a file" 2; FirmwareCode=$2; shift 2 ;;
        --firmware-vars) [ $# -ge 2 ] || fail "--firmware-vars needs a file" 2; FirmwareVars=$2; shift 2 ;;
        --tpm)
            case ${2:-} in 2.0 | 1.2) Tpm=$2 ;; *) fail "--tpm must be 2.0 or 1.2" 2 ;; esac
            shift 2 ;;
        --tpm-state) [ -d "${2:-}" ] || fail "--tpm-state needs an existing folder" 2; TpmState=$(realpath -e -- "$2"); shift 2 ;;
        --) shift; break ;;
        *) fail "usage: $Program [--share DIR]... [--append ARGS] [--timeout SECONDS] [--firmware seabios|ovmf|ovmf-secboot] [--firmware-code FILE] [--firmware-vars FILE] [--tpm 2.0|1.2] [--tpm-state DIR] -- COMMAND [ARGUMENT...]" 2 ;;
    esac
done
[ $# -gt 0 ] || fail "no command given" 2
case ${FWREPORT_VM_ACCEL:-auto} in
    auto | kvm | tcg) ;;
    *) fail "FWREPORT_VM_ACCEL must be auto, kvm or tcg, not '${FWREPORT_VM_ACCEL}'" 2 ;;
esac
KvmBound=${FWREPORT_VM_KVM_BOUND:-30}
[[ $KvmBound =~ ^[1-9][0-9]*$ ]] || fail "FWREPORT_VM_KVM_BOUND must be a number of seconds, not '$KvmBound'" 2
[ "$Firmware" != seabios ] || [ -z "$FirmwareCode$FirmwareVars" ] || fail "--firmware-code and --firmware-vars go with --firmware ovmf or ovmf-secboot" 2
case $Firmware in
    ovmf) FirmwareCode=${FirmwareCode:-/usr/share/OVMF/OVMF_CODE_4M.fd} FirmwareVars=${FirmwareVars:-/usr/share/OVMF/OVMF_VARS_4M.fd} ;;
    ovmf-secboot) FirmwareCode=${FirmwareCode:-/usr/share/OVMF/OVMF_CODE_4M.secboot.fd} FirmwareVars=${FirmwareVars:-/usr/share/OVMF/OVMF_VARS_4M.ms.fd} ;;
esac
for File in ${FirmwareCode:+"$FirmwareCode"} ${FirmwareVars:+"$FirmwareVars"}; do
    [ -r "$File" ] || fail "cannot boot a guest: no firmware file $File (apt-get install ovmf)" 77
done
Shim=/usr/lib/shim/shimx64.efi.signed
Grub=/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed
if [ "$Firmware" = ovmf-secboot ]; then
    [ -r "$Shim" ] || fail "cannot boot a guest: no signed shim $Shim (apt-get install shim-signed)" 77
    [ -r "$Grub" ] || fail "cannot boot a guest: no signed grub $Grub (apt-get install grub-efi-amd64-signed)" 77
    command -v mcopy >/dev/null && command -v mmd >/dev/null ||
        fail "cannot boot a guest: mtools is missing for its boot image (apt-get install mtools)" 77
    command -v mkfs.vfat >/dev/null || fail "cannot boot a guest: mkfs.vfat is missing for its boot image (apt-get install dosfstools)" 77
fi
[ -z "$TpmState" ] || [ -n "$Tpm" ] || fail "--tpm-state goes with --tpm" 2
[ -z "$Tpm" ] || command -v swtpm >/dev/null || fail "cannot boot a guest: swtpm is missing for its TPM (apt-get install swtpm)" 77

Here=$(pwd -P)

command -v qemu-system-x86_64 >/dev/null || fail "cannot boot a guest: qemu-system-x86_64 is missing (apt-get install qemu-system-x86)" 77
Kernel=${FWREPORT_VM_KERNEL:-$(ls -1v /boot/vmlinuz-* 2>/dev/null | tail -n 1)}
[ -n "$Kernel" ] && [ -r "$Kernel" ] ||
    fail "cannot boot a guest: no readable kernel ${Kernel:-in /boot} (apt-get install linux-image-amd64)" 77
Version=${Kernel##*/vmlinuz-}
[ -d "/lib/modules/$Version" ] || fail "cannot boot a guest: the modules of kernel $Version are missing (/lib/modules/$Version)" 77
Busybox=/bin/busybox
dpkg-query -W -f='${Status}\n' busybox-static 2>/dev/null | grep -q '^install ok installed$' && [ -x "$Busybox" ] ||
    fail "cannot boot a guest: no static busybox for its start-up (apt-get install busybox-static)" 77

# OVMF runs on q35 with SMM, from a read-only code flash and a copy of the
# vars. Under Secure Boot only SMM may write the vars (a secure flash), and the
# kernel is not given to QEMU: the firmware boots shim from a FAT image, shim
# boots grub, and grub (its config read from the image's EFI/debian/grub.cfg)
# the same kernel, start-up image and arguments that QEMU would have loaded.
add_firmware() {
    [ "$Firmware" != seabios ] || return 0
    cp -- "$FirmwareVars" "$State/vars.fd" && chmod u+w "$State/vars.fd" || fail "the firmware's vars could not be copied"
    Qemu+=(-machine q35,smm=on -global ICH9-LPC.disable_s3=1
           -drive "if=pflash,format=raw,unit=0,readonly=on,file=$FirmwareCode"
           -drive "if=pflash,format=raw,unit=1,file=$State/vars.fd")
    [ "$Firmware" = ovmf-secboot ] || return 0
    local Kept=() Image= Initrd= Line= Index
    for ((Index = 0; Index < ${#Qemu[@]}; Index++)); do
        case ${Qemu[Index]} in
            -kernel) Image=${Qemu[Index + 1]}; Index=$((Index + 1)) ;;
            -initrd) Initrd=${Qemu[Index + 1]}; Index=$((Index + 1)) ;;
            -append) Line=${Qemu[Index + 1]}; Index=$((Index + 1)) ;;
            *) Kept+=("${Qemu[Index]}") ;;
        esac
    done
    # linuxefi, not linux: with Secure Boot off Debian's grub would boot the
    # kernel past its EFI stub, which is what hands the TPM's event log on.
    local Esp=$State/esp.img
    printf 'set timeout=0\nlinuxefi /vmlinuz %s\ninitrdefi /initramfs.gz\nboot\n' "$Line" >"$State/grub.cfg"
    {
        truncate -s 64M "$Esp" && mkfs.vfat -n FWREPORT "$Esp" >/dev/null &&
            MTOOLS_SKIP_CHECK=1 mmd -i "$Esp" ::/EFI ::/EFI/BOOT ::/EFI/debian &&
            MTOOLS_SKIP_CHECK=1 mcopy -i "$Esp" "$Shim" ::/EFI/BOOT/BOOTX64.EFI &&
            MTOOLS_SKIP_CHECK=1 mcopy -i "$Esp" "$Grub" ::/EFI/BOOT/grubx64.efi &&
            MTOOLS_SKIP_CHECK=1 mcopy -i "$Esp" "$State/grub.cfg" ::/EFI/debian/grub.cfg &&
            MTOOLS_SKIP_CHECK=1 mcopy -i "$Esp" "$Image" ::/vmlinuz &&
            MTOOLS_SKIP_CHECK=1 mcopy -i "$Esp" "$Initrd" ::/initramfs.gz
    } >"$State/esp.log" 2>&1 || fail "the boot image could not be made: $(tail -n 1 "$State/esp.log")"
    Qemu=("${Kept[@]}" -global driver=cfi.pflash01,property=secure,value=on
          -drive "if=none,id=esp,format=raw,file=$Esp" -device virtio-blk-pci,drive=esp,bootindex=1)
}

# The software TPM listens on a socket in the runner's folder; it ends when
# QEMU lets go of it, or with the runner. Each boot gets a new one (a boot
# under KVM that gave no marker is followed by one under TCG), with a new
# state unless --tpm-state keeps one: its PCRs start afresh at each power-on
# all the same, its keys and NV stay.
add_tpm() {
    [ -n "$Tpm" ] || return 0
    Qemu+=(-chardev "socket,id=tpmsocket,path=$State/swtpm.sock" -tpmdev emulator,id=tpm0,chardev=tpmsocket
           -device tpm-tis,tpmdev=tpm0)
}
start_tpm() {
    [ -n "$Tpm" ] || return 0
    local Socket=$State/swtpm.sock Tries Version=() Folder=${TpmState:-$State/tpm}
    [ "$Tpm" = 1.2 ] || Version=(--tpm2)
    [ -z "${SwtpmPid:-}" ] || { kill "$SwtpmPid" 2>/dev/null; wait "$SwtpmPid" 2>/dev/null; } || true
    rm -f "$Socket"
    [ -n "$TpmState" ] || { rm -rf "$State/tpm" && mkdir "$State/tpm"; }
    swtpm socket --tpmstate "dir=$Folder" --ctrl "type=unixio,path=$Socket" "${Version[@]}" \
        --log "file=$State/swtpm.log" --terminate </dev/null >/dev/null 2>&1 &
    SwtpmPid=$!
    trap 'kill "$SwtpmPid" 2>/dev/null || true; rm -rf "$State"' EXIT
    for ((Tries = 0; Tries < 100; Tries++)); do
        [ -S "$Socket" ] && break
        kill -0 "$SwtpmPid" 2>/dev/null || fail "the software TPM did not start: $(tail -n 1 "$State/swtpm.log" 2>/dev/null)"
        sleep 0.1
    done
    [ -S "$Socket" ] || fail "the software TPM did not start in 10 s"
}

State=$(mktemp -d "${TMPDIR:-/tmp}/fwreport-vm.XXXXXX")
trap 'rm -rf "$State"' EXIT

# The start-up image: busybox, the modules for virtio, 9p and overlayfs (with
# what they depend on, in load order), and the script that mounts and runs.
Root=$State/initramfs
mkdir -p "$Root/bin" "$Root/modules" "$Root/proc" "$Root/sys" "$Root/dev" "$Root/host" "$Root/rw" "$Root/guest"
cp "$Busybox" "$Root/bin/busybox"
Modules=()
for Module in virtio_pci 9pnet_virtio 9p overlay; do
    Needed=$(modprobe -S "$Version" --show-depends "$Module" 2>/dev/null) ||
        fail "cannot boot a guest: kernel $Version has no module $Module" 77
    while read -r Verb Path _; do
        [ "$Verb" = insmod ] || continue
        case " ${Modules[*]-} " in *" $Path "*) ;; *) Modules+=("$Path") ;; esac
    done <<<"$Needed"
done
: >"$Root/modules/order"
for Path in "${Modules[@]}"; do
    Name=${Path##*/}
    case $Name in
        *.ko) cp "$Path" "$Root/modules/$Name" ;;
        *.ko.xz) xz -dc "$Path" >"$Root/modules/${Name%.xz}"; Name=${Name%.xz} ;;
        *.ko.zst) zstd -qdc "$Path" >"$Root/modules/${Name%.zst}"; Name=${Name%.zst} ;;
        *) fail "cannot boot a guest: module $Path is in a form this runner does not know" ;;
    esac
    echo "$Name" >>"$Root/modules/order"
done

Quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
{
    echo "State=$(Quote "$State")"
    echo "NoMarker=$([ "${FWREPORT_VM_TEST_NO_MARKER:-}" != 1 ] || echo 1)"
    printf 'Shares="'
    for Index in "${!Shares[@]}"; do printf 'share%d ' "$Index"; done
    echo '"'
    for Index in "${!Shares[@]}"; do echo "share$Index=$(Quote "${Shares[$Index]}")"; done
} >"$Root/config"

cat >"$Root/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
. /config
say() { echo "fwreport-vm: $*" >/dev/console; }
# The boot marker: the host waits for it to know the kernel runs.
[ -n "$NoMarker" ] || say booted
stop() { sync; poweroff -f; sleep 10; }
die() { say "error: $*"; stop; }
while read -r Module; do
    insmod "/modules/$Module" || die "module ${Module%.ko} would not load"
done </modules/order
Mount9p() { mount -t 9p -o "trans=virtio,version=9p2000.L,msize=512000,$2" "$1" "$3"; }
# The host's root does not change under the guest, so its pages and names may
# be cached, which also makes it many times faster.
Mount9p host ro,cache=loose /host || die "the host's root file system could not be mounted"
mount -t tmpfs -o mode=0755 tmpfs /rw && mkdir /rw/upper /rw/work &&
    mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /guest ||
    die "the writable layer over the host's root could not be made"
mount -t proc proc /guest/proc && mount -t sysfs sysfs /guest/sys && mount -t devtmpfs devtmpfs /guest/dev &&
    mkdir -p /guest/dev/pts /guest/dev/shm && mount -t devpts devpts /guest/dev/pts &&
    mount -t tmpfs tmpfs /guest/dev/shm && mount -t tmpfs tmpfs /guest/run ||
    die "the guest's system folders could not be mounted"
for Tag in $Shares; do
    eval "Path=\$$Tag"
    mkdir -p "/guest$Path" && Mount9p "$Tag" rw "/guest$Path" || die "the folder $Path could not be shared"
done
mkdir -p "/guest$State" && Mount9p state rw "/guest$State" || die "the runner's folder could not be shared"
chroot /guest /bin/sh "$State/command" >"/guest$State/output" 2>&1 </dev/null
echo $? >"/guest$State/status"
stop
INIT
chmod +x "$Root/init"
(cd "$Root" && find . | "$Busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$State/initramfs.gz"

# The command, run in the guest by the host's own /bin/sh after chroot.
{
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8'
    echo 'export FWREPORT_IN_GUEST=1'
    # The test environment is passed on: CTest's and ours.
    while IFS= read -r Name; do
        echo "export $Name=$(Quote "${!Name}")"
    done < <(compgen -e | grep -E '^(FWREPORT_|CTEST_|GTEST_|QT_QPA_|TERM$)' | grep -v '^FWREPORT_VM_' || true)
    echo "cd $(Quote "$Here") || exit 125"
    printf 'exec'
    for Argument in "$@"; do printf ' %s' "$(Quote "$Argument")"; done
    echo
} >"$State/command"

# A guest that must boot however busy the host is: under emulation on a
# loaded host the kernel's check that the 8254 timer reaches the I/O APIC can
# miss its ticks, and the kernel then stops ("MP-BIOS bug: 8254 timer not
# connected"); no_timer_check leaves that check out.
Robust="no_timer_check"
Cpus=${FWREPORT_VM_CPUS:-$(nproc)}
[ "$Cpus" -le 4 ] || Cpus=4
Qemu=(qemu-system-x86_64 -m "${FWREPORT_VM_MEMORY:-6144}" -smp "$Cpus"
      -nodefaults -display none -no-reboot -nic none -monitor none
      -serial "file:$State/console"
      -kernel "$Kernel" -initrd "$State/initramfs.gz"
      -append "console=ttyS0 quiet panic=-1 $Robust rdinit=/init $Append"
      -virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
      -virtfs "local,path=$State,mount_tag=state,security_model=none,multidevs=remap")
for Index in "${!Shares[@]}"; do
    Qemu+=(-virtfs "local,path=${Shares[$Index]},mount_tag=share$Index,security_model=none,multidevs=remap")
done
add_firmware
add_tpm

# The accelerator (see the top). Accel is what the next boot uses, Why says
# why; a boot under KVM must show its marker within KvmBound seconds.
Tcg=tcg,thread=multi
KvmDevice=${FWREPORT_VM_KVM_DEVICE:-/dev/kvm}
Cache=${FWREPORT_VM_ACCEL_CACHE:-${XDG_RUNTIME_DIR:-/tmp}/fwreport-vm-accel.$(id -u)}
# What KVM's finding depends on: this boot of the host, the guest's kernel,
# QEMU and the device node (made anew when the kvm module is loaded again).
AccelKey() {
    printf '%s|%s|%s\n' "$(cat /proc/sys/kernel/random/boot_id 2>/dev/null)" \
        "$(stat -L -c '%n:%s:%Y' -- "$Kernel" "$(command -v qemu-system-x86_64)" | tr '\n' ' ')" \
        "$(stat -L -c '%n:%t:%T:%i:%Z' -- "$KvmDevice" 2>/dev/null)"
}
Remember() {  # ACCEL WHY: keeps auto's finding for the boots that follow
    local Temporary
    Temporary=$(mktemp "$Cache.XXXXXX" 2>/dev/null) || return 0
    printf '%s\n%s\n%s\n' "$(AccelKey)" "$1" "$2" >"$Temporary" && mv -f "$Temporary" "$Cache" ||
        rm -f "$Temporary"
}
Forced=
case ${FWREPORT_VM_ACCEL:-auto} in
    tcg) Accel=$Tcg Why="FWREPORT_VM_ACCEL=tcg" ;;
    kvm) Accel=kvm Why="FWREPORT_VM_ACCEL=kvm" Forced=1 ;;
    auto)
        Found= FoundWhy= Key=
        # Only a regular file of our own is trusted, wherever the folder is.
        if [ -f "$Cache" ] && [ ! -L "$Cache" ] && [ -O "$Cache" ]; then
            { read -r Key && read -r Found && read -r FoundWhy; } <"$Cache" || Found=
        fi
        if [ ! -e "$KvmDevice" ]; then
            Accel=$Tcg Why="$KvmDevice is missing"
        elif [ ! -r "$KvmDevice" ] || [ ! -w "$KvmDevice" ]; then
            Accel=$Tcg Why="$KvmDevice cannot be opened for reading and writing"
        elif [ "$Key" = "$(AccelKey)" ] && [ "$Found" = kvm ]; then
            Accel=kvm Why="found by an earlier boot, kept in $Cache: $FoundWhy"
        elif [ "$Key" = "$(AccelKey)" ] && [ "$Found" = tcg ]; then
            Accel=$Tcg Why="found by an earlier boot, kept in $Cache: $FoundWhy"
        else
            Accel=kvm Why=probe
        fi
        ;;
esac
Say() { echo "$Program: $1" >&2; }

Boot() {  # starts QEMU under $Accel, in the background
    start_tpm
    : >"$State/output"
    : >"$State/console"
    rm -f "$State/status"
    Started=$SECONDS
    timeout -k 10 "$Timeout" "${Qemu[@]}" -accel "$Accel" </dev/null >"$State/qemu.log" 2>&1 &
    QemuPid=$!
}
Booted() { grep -qa 'fwreport-vm: booted' "$State/console"; }
# Waits until the guest's init has printed its marker, QEMU has stopped or
# KvmBound seconds have passed; true if the marker came.
AwaitMarker() {
    local Deadline=$((SECONDS + KvmBound))
    while [ "$SECONDS" -lt "$Deadline" ] && kill -0 "$QemuPid" 2>/dev/null; do
        Booted && return 0
        sleep 0.2
    done
    Booted
}

Boot
if [ "$Accel" = kvm ]; then
    if AwaitMarker; then
        Seconds=$((SECONDS - Started))
        [ "$Why" != probe ] || { Why="under KVM the guest's init ran after ${Seconds} s"; Remember kvm "$Why"; }
        Say "accelerator: kvm ($Why)"
    else
        # A guest still spinning is KVM's finding, kept; QEMU stopping at
        # once (the device refused, say) costs nothing to find again.
        if kill -0 "$QemuPid" 2>/dev/null; then
            Failure="under KVM the guest's init gave no boot marker in $KvmBound s"
            kill -TERM "$QemuPid" 2>/dev/null || true
            Keep=1
        else
            Failure="under KVM QEMU stopped before the guest's init ran: $(tail -n 1 "$State/qemu.log" | cut -c1-200)"
            Keep=
        fi
        wait "$QemuPid" 2>/dev/null || true
        [ -z "$Forced" ] || fail "$Failure, and FWREPORT_VM_ACCEL=kvm allows no other accelerator"
        [ -z "$Keep" ] || Remember tcg "$Failure"
        Accel=$Tcg
        Say "accelerator: tcg, booting again ($Failure)"
        Boot
    fi
else
    Say "accelerator: tcg ($Why)"
fi

tail -n +1 -s 1 -f --pid="$QemuPid" "$State/output" &
TailPid=$!
QemuStatus=0
wait "$QemuPid" || QemuStatus=$?
wait "$TailPid" 2>/dev/null || true
Seconds=$((SECONDS - Started))

if [ -s "$State/status" ]; then
    Status=$(cat "$State/status")
    echo "$Program: the guest ran the command in ${Seconds} s (exit status $Status)" >&2
    exit "$Status"
fi
Reason=$(grep -a '^fwreport-vm: error: ' "$State/console" 2>/dev/null | head -n 1 | sed 's/^fwreport-vm: error: //' || true)
[ -z "$Reason" ] || fail "the guest failed: $Reason"
[ "$QemuStatus" -ne 124 ] || fail "the guest did not finish in $Timeout s"
Detail=$(tail -n 3 "$State/qemu.log" "$State/console" 2>/dev/null | tr -s '\n' ' ' | cut -c1-400)
fail "the guest stopped without a result (QEMU exit status $QemuStatus): $Detail"

#!/bin/sh
# SPDX-License-Identifier: MIT
# The guest's side of attested-boots.sh, through the guest kernel's
# /dev/tpmrm0: what each of the two boots of one TPM writes to the folder
# shared with the host, which checks it.
#
#   attested-in-guest.sh 1 FWREPORT-CLI SHARE NONCE
#       the measured-boot checks of in-guest.sh (ovmf-secboot-tpm2), then
#       --enrol --json, --quote --nonce NONCE --json (and one over PCR 0-9,
#       the boot chain's too) and a --json report
#   attested-in-guest.sh 2 FWREPORT-CLI SHARE
#       /proc/cmdline, --activate SHARE/credential.blob (the secret to
#       SHARE/activated.bin), and --compare of the
#       first boot's report with this boot, with PCR 4, 8 and 9 watched and
#       with the default set
#
# Each program's output goes to SHARE/NAME.out, its standard error to
# NAME.err and its exit status to NAME.status. The exit status is in-guest.sh's
# in the first boot, 0 in the second.
set -u
[ $# -ge 3 ] || { echo "usage: attested-in-guest.sh 1|2 FWREPORT-CLI SHARE [NONCE]" >&2; exit 2; }
Boot=$1 Cli=$2 Share=$3 Nonce=${4:-}
if [ -z "${FWREPORT_IN_GUEST:-}" ]; then
    echo "attested-in-guest.sh: this uses the machine's TPM and runs only inside the test guest (tests/vm/vm-run.sh)" >&2
    exit 2
fi
run() {  # NAME COMMAND...
    Name=$1
    shift
    "$@" >"$Share/$Name.out" 2>"$Share/$Name.err"
    echo $? >"$Share/$Name.status"
}
# As on a machine, securityfs holds the TPM's event log and the lockdown
# state (the runner's init does not mount it).
[ -d /sys/kernel/security/tpm0 ] || mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
case $Boot in
    1)
        "$(dirname "$0")/in-guest.sh" ovmf-secboot-tpm2 "$Cli"
        Status=$?
        run enrol "$Cli" --enrol --json
        run quote "$Cli" --quote --nonce "$Nonce" --json
        run quote-chain "$Cli" --quote --nonce "$Nonce" --quote-pcrs sha256:0,1,2,3,4,5,6,7,8,9 --json
        run report "$Cli" --json
        exit "$Status" ;;
    2)
        cp /proc/cmdline "$Share/cmdline.out"
        run activate "$Cli" --activate "$Share/credential.blob" --output "$Share/activated.bin"
        run compare "$Cli" --compare "$Share/report.out" --watch-pcrs 0,2,4,7,8,9
        run compare-default "$Cli" --compare "$Share/report.out"
        exit 0 ;;
esac
echo "attested-in-guest.sh: the boot is 1 or 2, not '$Boot'" >&2
exit 2

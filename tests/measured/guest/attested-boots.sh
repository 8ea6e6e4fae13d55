#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Secure Boot guest booted twice on one software TPM, whose EK
# certificate a private swtpm_localca made, and the verifier's side on this
# machine between and after the boots:
#   boot 1  the measured-boot checks of in-guest.sh, then --enrol, --quote
#           and a --json report through the guest kernel's /dev/tpmrm0;
#   here    the EK certificate against the local CA, --verify of the quote
#           with the enrolled AK (and with the report as its baseline),
#           tpm2_checkquote on it, and --make-credential --ek-ca for the
#           enrolled AK's name;
#   boot 2  another kernel command line (one more harmless argument):
#           --activate gives the secret back, and --compare of the first
#           boot's report names PCR 8's command lines (and grub.cfg in
#           PCR 9, which holds the line; the runner's start-up image, made
#           anew for each boot, is read there too) while PCR 0, 2, 4 and 7
#           stay; with the default watched set it is unchanged.
#
#   attested-boots.sh VM-RUN FWREPORT-CLI WORK-DIR
#
# Exits 77 (skipped) where no guest can be booted or swtpm's or tpm2-tools'
# programs are missing, 1 when a check fails.
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: attested-boots.sh VM-RUN FWREPORT-CLI WORK-DIR" >&2; exit 2; }
Runner=$1 Cli=$(realpath -e "$2") Work=$3
Here=$(cd "$(dirname "$0")" && pwd)
for Tool in swtpm swtpm_setup swtpm_localca tpm2_checkquote openssl python3 od; do
    command -v "$Tool" >/dev/null || { echo "SKIP: $Tool is not installed"; exit 77; }
done
rm -rf "$Work" && mkdir -p "$Work/tpm" "$Work/ca" "$Work/share" && Work=$(realpath -e "$Work") || exit 1
cd "$Work" || exit 1
Share=$Work/share
Failures=0
fail() { echo "FAILED: $*"; Failures=$((Failures + 1)); }
pass() { echo "ok: $*"; }
check() {  # WHAT COMMAND...
    local What=$1
    shift
    if "$@"; then pass "$What"; else fail "$What"; fi
}
refused() { ! "$@"; }
status_of() { cat "$Share/$1.status" 2>/dev/null || echo none; }
show() { for File in "$@"; do [ -s "$File" ] && { echo "--- $File"; head -n 40 "$File"; }; done; }

# ---- The TPM: an EK and its certificate from a CA of our own ----
cat >localca.conf <<CONF
statedir = $Work/ca
signingkey = $Work/ca/signkey.pem
issuercert = $Work/ca/issuercert.pem
certserial = $Work/ca/certserial
CONF
cat >setup.conf <<CONF
create_certs_tool = $(command -v swtpm_localca)
create_certs_tool_config = $Work/localca.conf
create_certs_tool_options = /etc/swtpm-localca.options
CONF
# The four banks that a fresh swtpm has, as in the other guests.
swtpm_setup --tpm2 --tpmstate "$Work/tpm" --create-ek-cert --pcr-banks sha1,sha256,sha384,sha512 \
    --config setup.conf >setup.log 2>&1 || { cat setup.log; echo "swtpm_setup failed"; exit 1; }

Boot() {  # NUMBER [RUNNER-OPTION...] -- GUEST-ARGUMENT...
    local Number=$1 Status
    shift
    "$Runner" --timeout 600 --firmware ovmf-secboot --tpm 2.0 --tpm-state "$Work/tpm" --share "$Share" "$@"
    Status=$?
    case $Status in
        0) pass "boot $Number" ;;
        77) echo "SKIP: no guest can be booted here"; exit 77 ;;
        125) echo "boot $Number failed in the runner"; exit 1 ;;
        *) fail "boot $Number: the guest's checks (exit status $Status)" ;;
    esac
}

# ---- Boot 1 ----
Nonce=$(od -An -N20 -tx1 /dev/urandom | tr -d ' \n')
Boot 1 -- "$Here/attested-in-guest.sh" 1 "$Cli" "$Share" "$Nonce"
for Name in enrol quote quote-chain report; do
    [ "$(status_of $Name)" = 0 ] || { fail "the guest's --$Name gave status $(status_of $Name)"; show "$Share/$Name.err"; }
done
[ "$(status_of enrol)" = 0 ] && [ "$(status_of quote)" = 0 ] || { echo "$Failures failures"; exit 1; }

# ---- Here, the verifier ----
python3 - "$Share/enrol.out" <<'PY' || { fail "the enrolment has no RSA EK certificate and AK"; exit 1; }
import json, sys
Enrolment = json.load(open(sys.argv[1]))
Certificates = [Entry for Entry in Enrolment["ek_certificates"] if Entry["algorithm"].startswith("rsa") and Entry["pem"]]
open("ek-cert.pem", "w").write(Certificates[0]["pem"])
open("ak.pem", "w").write(Enrolment["attestation_key"]["public_key_pem"])
open("ak-name.txt", "w").write(Enrolment["attestation_key"]["name"])
PY
AkName=$(cat ak-name.txt)
cat ca/swtpm-localca-rootca-cert.pem ca/issuercert.pem >ek-ca.pem
check "openssl verify accepts the EK certificate that --enrol read in the guest" \
    openssl verify -CAfile ca/swtpm-localca-rootca-cert.pem -untrusted ca/issuercert.pem ek-cert.pem

verify() {  # EXPECTED-STATUS WORDS WHAT [--quote FILE] ARGUMENT...
    local Expected=$1 Words=$2 What=$3 Status Quote=$Share/quote.out
    shift 3
    [ "$1" != --quote ] || { Quote=$2; shift 2; }
    "$Cli" --verify "$Quote" "$@" >verify.txt 2>&1
    Status=$?
    if [ "$Status" -eq "$Expected" ] && grep -qF -- "$Words" verify.txt; then
        pass "$What"
    else
        fail "$What: status $Status (not $Expected), or no '$Words'"; show verify.txt
    fi
}
verify 0 "verified: the quote of AK $AkName" "--verify: the guest's quote by the enrolled AK, with the verifier's nonce" \
    --ak ak.pem --nonce "$Nonce" --ak-name "$AkName"
verify 0 "measured: unchanged" "--verify with the same boot's report as the baseline" \
    --ak ak.pem --nonce "$Nonce" --baseline "$Share/report.out"
verify 0 "verified: the quote of AK $AkName over sha256:0,1,2,3,4,5,6,7,8,9" \
    "--verify: the guest's quote over PCR 0-9 (shim, grub, the kernel and its command line)" \
    --quote "$Share/quote-chain.out" --ak ak.pem --nonce "$Nonce" --ak-name "$AkName"
verify 6 "the nonce is not the verifier's" "--verify refuses the guest's quote with another nonce" \
    --ak ak.pem --nonce "00$Nonce"
# tpm2_checkquote, the independent check: the attest's signature by the
# enrolled AK, the nonce, the PCR digest of the quoted values and (-e) the
# replay of the quote's own log giving those values. Another boot's log
# must be refused, or -e would prove nothing.
python3 "$Here/../../attestation/checkquote-files.py" "$Share/quote.out" quote ||
    { fail "the quote's files for tpm2_checkquote cannot be made"; exit 1; }
checkquote() { tpm2_checkquote -u ak.pem -m quote.msg -s quote.sig -f quote.pcrs -g sha256 -q "$Nonce" "$@" >checkquote.txt 2>&1; }
check "tpm2_checkquote accepts the guest's quote, its PCR values and nonce" checkquote
check "tpm2_checkquote -e accepts the guest's quote with its log" checkquote -e quote.log
if python3 "$Here/../../attestation/checkquote-files.py" "$Share/quote-chain.out" chain; then
    check "tpm2_checkquote -e accepts the guest's quote over PCR 0-9 with its log" \
        tpm2_checkquote -u ak.pem -m chain.msg -s chain.sig -f chain.pcrs -g sha256 -q "$Nonce" -e chain.log
else
    fail "the PCR 0-9 quote's files for tpm2_checkquote cannot be made"
fi
check "tpm2_checkquote -e refuses the guest's quote with another boot's log" \
    refused checkquote -e "$Here/../logs/ovmf-tpm2/binary_bios_measurements"

head -c 32 /dev/urandom >secret.bin
if "$Cli" --make-credential --ek ek-cert.pem --ek-ca ek-ca.pem --name "$AkName" --secret secret.bin \
    --output "$Share/credential.blob" >make-credential.txt 2>&1; then
    pass "--make-credential --ek-ca: the guest's EK certificate verifies, a credential is made for its AK"
else
    fail "--make-credential --ek-ca for the guest's EK and AK"; show make-credential.txt
fi

# ---- Boot 2: the same TPM, another kernel command line ----
Extra=fwreport.boot=2
Boot 2 --append "$Extra" -- "$Here/attested-in-guest.sh" 2 "$Cli" "$Share"
check "the second boot's kernel has the extra argument" grep -qw "$Extra" "$Share/cmdline.out"
if [ "$(status_of activate)" = 0 ] && cmp -s secret.bin "$Share/activated.bin"; then
    pass "--activate in the second boot gives the verifier's secret back"
else
    fail "--activate in the second boot (status $(status_of activate))"; show "$Share/activate.err"
fi
python3 - "$Share/compare.out" "$(status_of compare)" "$Extra" <<'PY' || fail "--compare with PCR 4, 8 and 9 watched"
import re, sys
Lines, Status, Extra = open(sys.argv[1]).read().splitlines(), sys.argv[2], sys.argv[3]
Failed = []
def expect(Condition, What):
    print(("ok: " if Condition else "FAILED: ") + "--compare (PCR 0,2,4,7,8,9 watched): " + What)
    if not Condition:
        Failed.append(What)
expect(Lines[:1] == ["changed: the measured boot"], "the first line says the measured boot changed")
expect(Status == "3", "exit status 3 (changed)" + ("" if Status == "3" else ", not " + Status))
Changed = [int(Match.group(1)) for Line in Lines if (Match := re.match(r"PCR (\d+) changed: ", Line))]
expect(Changed == [8, 9], "PCR 8 and 9 changed, 0, 2, 4 and 7 did not" + ("" if Changed == [8, 9] else " (changed: %s)" % Changed))
Appeared = [Line for Line in Lines if Line.startswith("  the kernel command line ") and Line.endswith(" appeared")]
Gone = [Line for Line in Lines if Line.startswith("  the kernel command line ") and Line.endswith(" is gone")]
expect(len(Appeared) == 1 and Extra in Appeared[0], "the new kernel command line appeared, with " + Extra)
expect(len(Gone) == 1 and Extra not in Gone[0], "the first boot's kernel command line is gone")
expect(any("grub.cfg" in Line and "has a new digest" in Line for Line in Lines), "PCR 9 names grub.cfg")
if Failed:
    print("\n".join(Lines))
sys.exit(1 if Failed else 0)
PY
# PCR 8 and 9 are not in the default watched set (0, 2, 7).
if [ "$(status_of compare-default)" = 0 ] && [ "$(head -n 1 "$Share/compare-default.out")" = "unchanged: the measured boot" ]; then
    pass "--compare with the default watched set: unchanged"
else
    fail "--compare with the default watched set (status $(status_of compare-default))"; show "$Share/compare-default.out"
fi

[ "$Failures" -eq 0 ] || { echo "$Failures failures"; exit 1; }
echo "all checks hold"

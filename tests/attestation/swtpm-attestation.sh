#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# fwreport-cli's verifier against a software TPM and tpm2-tools, the
# independent side: swtpm started here on a loopback port with an EK
# certificate from a private swtpm_localca, its PCRs extended with a real
# firmware log's digests (as tpm2_eventlog reads them), an AK made as
# fwreport makes it (an ECC P-256 restricted signing primary in the
# endorsement hierarchy), tpm2_quote's quote given to --verify as
# fwreport's JSON, then a table of quotes that must be refused, each with
# its own status and reason; credential blobs both ways; and the EK
# certificate --enrol prints checked against the CA (--ek-ca), beside
# certificates made here with openssl that must be refused.
#
#   swtpm-attestation.sh FWREPORT-CLI SAMPLES-DIR WORK-DIR
#
# Exits 77 (skipped) where swtpm or tpm2-tools are missing.
set -uo pipefail

cli=$(realpath "$1") samples=$(realpath "$2") work=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in swtpm swtpm_setup swtpm_localca tpm2_quote tpm2_checkquote tpm2_createprimary tpm2_pcrextend \
    tpm2_eventlog tpm2_makecredential tpm2_activatecredential tpm2_sign python3 openssl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

rm -rf "$work" && mkdir -p "$work/state" "$work/ca" || exit 1
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# ---- The software TPM, its EK certificate from a CA of our own ----
cat >localca.conf <<EOF
statedir = $work/ca
signingkey = $work/ca/signkey.pem
issuercert = $work/ca/issuercert.pem
certserial = $work/ca/certserial
EOF
cat >setup.conf <<EOF
create_certs_tool = $(command -v swtpm_localca)
create_certs_tool_config = $work/localca.conf
create_certs_tool_options = /etc/swtpm-localca.options
EOF
# The log's four banks, so that every one of them is quoted.
swtpm_setup --tpm2 --tpmstate "$work/state" --create-ek-cert --pcr-banks sha1,sha256,sha384,sha512 \
    --overwrite --config setup.conf >setup.log 2>&1 || { cat setup.log; echo "swtpm_setup failed"; exit 1; }

pid=
start_tpm() {
    local port try
    for try in 1 2 3 4 5 6 7 8; do
        port=$((20000 + (RANDOM % 20000) * 2))
        swtpm socket --tpm2 --tpmstate dir="$work/state" --flags not-need-init,startup-clear \
            --server type=tcp,port=$port,bindaddr=127.0.0.1 --ctrl type=tcp,port=$((port + 1)),bindaddr=127.0.0.1 \
            --pid file="$work/swtpm.pid" --daemon 2>swtpm.err && break
        port=
    done
    [ -n "$port" ] || { cat swtpm.err; echo "swtpm would not start"; exit 1; }
    pid=$(cat "$work/swtpm.pid")
    export TPM2TOOLS_TCTI=swtpm:host=127.0.0.1,port=$port
    device=tcp:127.0.0.1:$port
    for try in 1 2 3 4 5 6 7 8 9 10; do tpm2_getrandom 1 >/dev/null 2>&1 && return; sleep 0.2; done
    echo "swtpm does not answer"; exit 1
}
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null' EXIT
start_tpm

# Without a resource manager each tool leaves what it loaded in the TPM's
# three object slots.
tpm() { "$@"; local status=$?; tpm2_flushcontext -t >/dev/null 2>&1; tpm2_flushcontext -s >/dev/null 2>&1; return $status; }

log=$samples/ovmf-tpm2.bin
other_log=$samples/ovmf-secboot-tpm2.bin
# shellcheck disable=SC2046
tpm tpm2_pcrextend $(tpm2_eventlog "$log" | python3 "$here/replay-into-tpm.py") || { echo "tpm2_pcrextend failed"; exit 1; }

# ---- The AK, from fwreport's template ----
ak_attributes='fixedtpm|fixedparent|sensitivedataorigin|userwithauth|restricted|sign'
make_key() {  # NAME ATTRIBUTES [POLICY-FILE]
    tpm tpm2_createprimary -C e -G ecc256:ecdsa-sha256:null -g sha256 -a "$2" -c "$1.ctx" ${3:+-L "$3"} >/dev/null &&
        tpm tpm2_readpublic -c "$1.ctx" -o "$1.tpm2b" -f tss -n "$1.name" >/dev/null &&
        tpm tpm2_readpublic -c "$1.ctx" -o "$1.pem" -f pem >/dev/null
}
make_key ak "$ak_attributes" || { echo "the AK cannot be made"; exit 1; }
ak_name=$(xxd -p -c 256 ak.name)
# Another key of the same form (another template, another key): another
# TPM's AK, as far as a verifier can tell.
head -c 32 /dev/urandom >policy.bin
make_key other "$ak_attributes" policy.bin || { echo "the second AK cannot be made"; exit 1; }
# What a TPM2_Sign forgery needs: a signing key without 'restricted'.
make_key loose 'fixedtpm|fixedparent|sensitivedataorigin|userwithauth|sign' || { echo "the key cannot be made"; exit 1; }

# ---- The report that goes with the quote: a segment and the log ----
head -c 65536 /dev/zero >segment.bin
tpm2_pcrread >pcrread.txt || exit 1
"$cli" --json --image segment.bin --event-log "$log" --pcr-values pcrread.txt >report.json || { echo "--json failed"; exit 1; }
"$cli" --json --image segment.bin --event-log "$other_log" >other-report.json || exit 1

nonce=$(xxd -p -l 16 /dev/urandom)
selection=sha1:0,2,7+sha256:0,2,7+sha384:0,2,7+sha512:0,2,7
quote() {  # KEY SELECTION NONCE OUT
    tpm tpm2_quote -c "$1.ctx" -l "$2" -q "$3" -g sha256 -m "$4.msg" -s "$4.sig" -o "$4.pcrs" >"$4.yaml"
}
# fwreport's JSON of tpm2_quote's files: REPORT KEY QUOTE-PREFIX NONCE OUT
as_json() {
    python3 "$here/quote-json.py" "$1" "$2.tpm2b" "$2.pem" "$3.msg" "$3.sig" "$3.yaml" "$4" >"$5"
}
quote ak "$selection" "$nonce" q || { echo "tpm2_quote failed"; exit 1; }
as_json report.json ak q "$nonce" quote.json || { echo "quote-json failed"; exit 1; }

verify() {  # EXPECTED-STATUS REASON-TEXT NAME [ARGS...]
    local expected=$1 reason=$2 name=$3
    shift 3
    "$cli" --verify "$@" >out.txt 2>err.txt
    local status=$?
    if [ "$status" -ne "$expected" ]; then
        fail "$name: status $status, not $expected"; cat out.txt err.txt
    elif [ -n "$reason" ] && ! grep -qF -- "$reason" out.txt; then
        fail "$name: no '$reason' in"; cat out.txt
    else
        pass "$name"
    fi
}

# tpm2-tools' own check first: the quote is a good one.
tpm2_checkquote -u ak.pem -m q.msg -s q.sig -f q.pcrs -g sha256 -q "$nonce" >/dev/null ||
    fail "tpm2_checkquote refuses tpm2_quote's quote"

# checkquote-files.py writes tpm2_quote's own PCR file, byte for byte, from the JSON.
python3 "$here/checkquote-files.py" quote.json mine && cmp -s mine.pcrs q.pcrs &&
    pass "checkquote-files.py writes tpm2_quote's PCR file" || fail "checkquote-files.py's PCR file is not tpm2_quote's"
verify 0 "verified: the quote of AK $ak_name" "tpm2_quote's quote" quote.json --ak ak.pem --nonce "$nonce"
verify 0 "verified:" "with the AK's name" quote.json --ak ak.pem --nonce "$nonce" --ak-name "$ak_name"

# ---- Refused, each for its own reason ----
# A copy of quote.json with MEMBER's hex changed at byte OFFSET.
flip() {  # MEMBER OFFSET OUT [FILE]
    python3 - "$1" "$2" "$3" "${4:-quote.json}" <<'EOF'
import json, sys
member, offset, out, src = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
doc = json.load(open(src))
part = doc["measured"] if member == "event_log" else doc["attestation"]
data = bytearray.fromhex(part[member])
data[offset] ^= 0x01
part[member] = data.hex()
json.dump(doc, open(out, "w"), indent=2)
EOF
}
# The clock is 8 bytes after magic, type, the signer's name and the nonce.
clock_at=$((4 + 2 + 2 + ${#ak_name} / 2 + 2 + ${#nonce} / 2))
flip attest "$clock_at" attest-changed.json
flip signature 10 signature-changed.json
# A byte of the second event's SHA-256 digest: PCR 0's firmware blob.
python3 - "$log" <<'EOF' >log-offset.txt
import sys
log = open(sys.argv[1], "rb").read()
# Skip the header event (PCR, type, SHA-1 digest, size, data), then the
# first event's PCR, type, count, and its SHA-1 digest with its algorithm.
size = int.from_bytes(log[28:32], "little")
at = 32 + size
print(at + 4 + 4 + 4 + 2 + 20 + 2 + 5)
EOF
flip event_log "$(cat log-offset.txt)" log-changed.json
python3 - <<'EOF'
import json
doc = json.load(open("quote.json"))
other = json.load(open("other-report.json"))
doc["measured"] = other["measured"]
json.dump(doc, open("other-boot.json", "w"), indent=2)
doc = json.load(open("quote.json"))
values = doc["attestation"]["pcr_values"]
bank, pcr, value = values[0].split()
values[0] = "%s %s %s" % (bank, pcr, ("0" if value[0] != "0" else "1") + value[1:])
json.dump(doc, open("values-changed.json", "w"), indent=2)
EOF
quote loose "$selection" "$nonce" loose || exit 1
as_json report.json loose loose "$nonce" loose.json
quote ak sha256:0,2+sha1:0,2,7 "$nonce" narrow || exit 1
as_json report.json ak narrow "$nonce" narrow.json
# A forgery: the good quote's attest, TPM_GENERATED and all, signed with
# TPM2_Sign by the unrestricted key (a restricted one refuses to).
cp q.msg forged.msg && cp q.yaml forged.yaml
tpm tpm2_sign -c loose.ctx -g sha256 -s ecdsa -o forged.sig forged.msg >/dev/null || exit 1
! tpm tpm2_sign -c ak.ctx -g sha256 -s ecdsa -o refused.sig forged.msg >/dev/null 2>&1 ||
    fail "the restricted AK signed a TPM_GENERATED message with TPM2_Sign"
as_json report.json loose forged "$nonce" forged.json

verify 6 "the nonce is not the verifier's" "a wrong nonce" quote.json --ak ak.pem --nonce "00$nonce"
verify 9 "the signature does not verify" "one byte changed in the attest" attest-changed.json --ak ak.pem --nonce "$nonce"
verify 9 "the signature does not verify" "one byte changed in the signature" signature-changed.json --ak ak.pem --nonce "$nonce"
verify 12 "the event log's replay does not give the quoted values: sha256 PCR 0" "one byte changed in the log" \
    log-changed.json --ak ak.pem --nonce "$nonce"
verify 12 "the event log's replay does not give the quoted values" "another boot's log" other-boot.json --ak ak.pem --nonce "$nonce"
verify 11 "the PCR values given are not the ones the quote signs" "a quoted value changed" values-changed.json --ak ak.pem --nonce "$nonce"
verify 8 "the signing key is not the enrolled AK (its key differs)" "another TPM's AK" quote.json --ak other.pem --nonce "$nonce"
verify 8 "(its name 000b" "another AK name" quote.json --ak ak.pem --nonce "$nonce" --ak-name "000b$(printf '%064d' 0)"
verify 7 "it lacks restricted" "a key without the restricted attribute" loose.json --ak loose.pem --nonce "$nonce"
verify 7 "it lacks restricted" "TPM2_Sign's forgery" forged.json --ak loose.pem --nonce "$nonce"
verify 10 "sha256 PCR 7 not quoted" "a selection without PCR 7" narrow.json --ak ak.pem --nonce "$nonce"

# ---- The verifier's state: counters never go back ----
verify 0 "verified:" "the first quote kept" quote.json --ak ak.pem --nonce "$nonce" --state state.json
python3 -c 'import json; s=json.load(open("state.json")); s["clock"] += 3600000; json.dump(s, open("state.json","w"))'
verify 13 "the TPM's counters went back since the last quote verified: clock" "a clock that went backwards" \
    quote.json --ak ak.pem --nonce "$nonce" --state state.json
python3 -c 'import json; s=json.load(open("state.json")); s["clock"] = 0; s["reset_count"] += 1; json.dump(s, open("state.json","w"))'
verify 13 "reset count" "a reset count that went backwards" quote.json --ak ak.pem --nonce "$nonce" --state state.json

# ---- With a baseline: what the watch would say ----
verify 0 "measured:" "the same boot as the baseline" quote.json --ak ak.pem --nonce "$nonce" --baseline report.json
verify 3 "" "another boot as the baseline" quote.json --ak ak.pem --nonce "$nonce" --baseline other-report.json
# The metrics of a refused quote, per machine, one series per reason.
"$cli" --verify quote.json --ak ak.pem --nonce "00$nonce" --metrics --machine host1 >metrics.txt 2>/dev/null
grep -qx 'fwreport_attestation_verified{machine="host1"} 0' metrics.txt &&
    grep -qx 'fwreport_attestation_failed{machine="host1",reason="nonce"} 1' metrics.txt &&
    grep -qx 'fwreport_attestation_failed{machine="host1",reason="signature"} 0' metrics.txt &&
    pass "metrics of a refused quote" || { fail "metrics of a refused quote"; cat metrics.txt; }

# ---- Credential activation, both ways ----
tpm tpm2_createek -c ek.ctx -G rsa -u ek.pub >/dev/null && tpm tpm2_readpublic -c ek.ctx -f pem -o ek.pem >/dev/null ||
    { echo "the EK cannot be read"; exit 1; }
head -c 32 /dev/urandom >secret.bin
activate() {  # BLOB OUT
    tpm2_startauthsession --policy-session -S session.ctx >/dev/null &&
        tpm2_policysecret -S session.ctx -c e >/dev/null &&
        tpm2_activatecredential -c ak.ctx -C ek.ctx -i "$1" -o "$2" -P session:session.ctx >/dev/null
    local status=$?
    tpm2_flushcontext session.ctx >/dev/null 2>&1
    tpm2_flushcontext -t >/dev/null 2>&1
    return $status
}
if "$cli" --make-credential --ek ek.pem --name "$ak_name" --secret secret.bin --output fwreport.blob &&
    activate fwreport.blob recovered.bin && cmp -s secret.bin recovered.bin; then
    pass "tpm2_activatecredential recovers fwreport's credential"
else
    fail "tpm2_activatecredential with fwreport's credential"
fi
# tpm2_makecredential's blob and fwreport's have the same layout (their
# random seeds differ): the same size, the same header.
tpm2_makecredential -T none -u ek.pem -G rsa -s secret.bin -n "$ak_name" -o tools.blob >/dev/null 2>&1
[ "$(stat -c %s fwreport.blob)" = "$(stat -c %s tools.blob)" ] && cmp -s -n 12 fwreport.blob tools.blob &&
    pass "fwreport's blob has tpm2_makecredential's layout" || fail "the blobs' layouts differ"
# A blob for another name does not activate.
"$cli" --make-credential --ek ek.pem --name "000b$(printf '%064d' 0)" --secret secret.bin --output wrong.blob &&
    ! activate wrong.blob wrong.bin 2>/dev/null && pass "a credential for another name does not activate" ||
    fail "a credential for another name activated"
tpm tpm2_flushcontext -t >/dev/null 2>&1
# fwreport's --activate recovers both: tpm2_makecredential's and its own.
for blob in tools.blob fwreport.blob; do
    if "$cli" --activate "$blob" --tpm-device "$device" --output activated.bin && cmp -s secret.bin activated.bin; then
        pass "--activate recovers $blob's secret"
    else
        fail "--activate with $blob"
    fi
done
"$cli" --activate wrong.blob --tpm-device "$device" >/dev/null 2>&1 && fail "--activate took a blob for another name" ||
    pass "--activate refuses a blob for another name"

# ---- Enrolment: the EK certificate checked against the CA (--ek-ca) ----
"$cli" --enrol --json --tpm-device "$device" >enrol.json || fail "--enrol"
python3 -c 'import json; open("ek-cert.pem", "w").write(json.load(open("enrol.json"))["ek_certificates"][0]["pem"])' ||
    { echo "--enrol gave no RSA EK certificate"; exit 1; }
# The local CA's root and its intermediate, which signed the certificate.
cat ca/swtpm-localca-rootca-cert.pem ca/issuercert.pem >ek-ca.pem
openssl verify -CAfile ca/swtpm-localca-rootca-cert.pem -untrusted ca/issuercert.pem ek-cert.pem >/dev/null ||
    fail "openssl verify refuses the EK certificate --enrol printed"
# The verified certificate's own key gets the credential: this TPM
# activates it.
rm -f ca.blob
if "$cli" --make-credential --ek ek-cert.pem --ek-ca ek-ca.pem --name "$ak_name" --secret secret.bin --output ca.blob &&
    "$cli" --activate ca.blob --tpm-device "$device" --output ca-activated.bin && cmp -s secret.bin ca-activated.bin; then
    pass "--ek-ca: the certificate --enrol printed verifies and its credential activates"
else
    fail "--make-credential --ek-ca with the local CA's certificate"
fi
# The intermediate beside the certificate instead of in the bundle.
cat ek-cert.pem ca/issuercert.pem >ek-chain.pem
"$cli" --make-credential --ek ek-chain.pem --ek-ca ca/swtpm-localca-rootca-cert.pem --name "$ak_name" \
    --secret secret.bin >/dev/null && pass "--ek-ca: an intermediate in the EK certificate's file" ||
    fail "--ek-ca with the intermediate in the EK certificate's file"

# Certificates that must be refused. Another CA's, for this very EK key.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -subj /CN=other-ca -days 2 \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1 &&
    openssl req -new -newkey rsa:2048 -nodes -keyout any.key -subj /CN=any -out any.csr >/dev/null 2>&1 &&
    openssl x509 -req -in any.csr -CA other-ca.pem -CAkey other-ca.key -set_serial 3 -days 2 -force_pubkey ek.pem \
        -out other-ek.pem >/dev/null 2>&1 || { echo "openssl cannot make the other CA's certificate"; exit 1; }
"$cli" --make-credential --ek other-ek.pem --ek-ca other-ca.pem --name "$ak_name" --secret secret.bin >/dev/null &&
    pass "--ek-ca: the other CA's certificate against that CA" || fail "--ek-ca: the other CA's certificate against that CA"
# One from the local CA's intermediate that expired in 2021 (openssl ca
# signs a request; openssl x509 cannot date a certificate in the past).
mkdir -p expired-ca && : >expired-ca/index && echo 10 >expired-ca/serial
printf '%s\n' '[ca]' 'default_ca = expired' '[expired]' 'database = expired-ca/index' 'new_certs_dir = expired-ca' \
    'serial = expired-ca/serial' 'default_md = sha256' 'policy = any' 'unique_subject = no' '[any]' \
    'commonName = optional' >expired-ca.cnf
openssl ca -batch -config expired-ca.cnf -cert ca/issuercert.pem -keyfile ca/signkey.pem -in any.csr -notext \
    -startdate 20200101000000Z -enddate 20210101000000Z -out expired-ek.pem >/dev/null 2>&1 ||
    { echo "openssl cannot make the expired certificate"; exit 1; }
# The certificate --enrol printed with one byte of its signature changed.
python3 -c '
import base64
lines = open("ek-cert.pem").read().strip().splitlines()
der = bytearray(base64.b64decode("".join(lines[1:-1])))
der[-5] ^= 0x01
text = base64.b64encode(bytes(der)).decode()
body = "\n".join(text[at:at + 64] for at in range(0, len(text), 64))
open("tampered-ek.pem", "w").write("-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n")
' || exit 1
# An issuer that is no CA: a self-signed certificate with CA:FALSE.
openssl req -x509 -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.pem -subj /CN=not-a-ca -days 2 \
    -addext basicConstraints=critical,CA:FALSE >/dev/null 2>&1 &&
    openssl x509 -req -in any.csr -CA leaf.pem -CAkey leaf.key -set_serial 4 -days 2 -force_pubkey ek.pem \
        -out leaf-ek.pem >/dev/null 2>&1 || { echo "openssl cannot make the non-CA's certificate"; exit 1; }
openssl x509 -in ek-ca.pem -outform DER -out ek-ca.der || exit 1
head -c -100 ek-ca.pem >ek-ca-cut.pem
# Each is refused with its status and one line that says why; no blob is made.
refused() {  # EXPECTED-STATUS REASON NAME EK CA
    rm -f refused.blob
    "$cli" --make-credential --ek "$4" --ek-ca "$5" --name "$ak_name" --secret secret.bin --output refused.blob \
        >out.txt 2>err.txt
    local status=$?
    if [ "$status" -ne "$1" ] || [ "$(wc -l <err.txt)" -ne 1 ] || ! grep -qF -- "$2" err.txt || [ -e refused.blob ]; then
        fail "--ek-ca, $3: status $status (not $1), or not one line with '$2'"; cat err.txt
    else
        pass "--ek-ca refuses $3"
    fi
}
refused 14 "'other-ek.pem' does not verify against the CA certificates in 'ek-ca.pem': unable to get local issuer certificate" \
    "another CA's certificate" other-ek.pem ek-ca.pem
refused 14 "'expired-ek.pem' does not verify against the CA certificates in 'ek-ca.pem': certificate has expired" \
    "an expired certificate" expired-ek.pem ek-ca.pem
refused 14 ": certificate signature failure" "a tampered certificate" tampered-ek.pem ek-ca.pem
refused 14 ": invalid CA certificate (at CN=not-a-ca)" "an issuer that is no CA" leaf-ek.pem leaf.pem
refused 14 ": unable to get issuer certificate (at CN=swtpm-localca)" "a bundle without the root" ek-cert.pem \
    ca/issuercert.pem
refused 2 "the CA file 'ek-ca.der' cannot be used: it holds no PEM certificate" "a CA file that is not PEM" \
    ek-cert.pem ek-ca.der
refused 2 "the CA file 'ek-ca-cut.pem' cannot be used: it holds a PEM certificate that cannot be read" \
    "a CA file cut short" ek-cert.pem ek-ca-cut.pem
refused 2 "the EK certificate file 'ek.pem' cannot be used: it holds no PEM certificate" \
    "a public key where the certificate belongs" ek.pem ek-ca.pem

# ---- fwreport's own quotes ----
nonce2=$(xxd -p -l 20 /dev/urandom)
if "$cli" --quote --nonce "$nonce2" --json --event-log "$log" --tpm-device "$device" --output own.json; then
    verify 0 "verified: the quote of AK $ak_name over sha1:0,2,7 sha256:0,2,7 sha384:0,2,7 sha512:0,2,7" \
        "fwreport's quote" own.json --ak ak.pem --nonce "$nonce2" --ak-name "$ak_name"
    # The report's members come first and as --json writes them; --compare reads it as a report.
    # (Here the segment cannot be read, so the file holds the measured part alone.)
    "$cli" --compare own.json --image segment.bin --event-log "$log" >compare.txt 2>&1
    [ $? -ne 2 ] && grep -qx "measured: unchanged" compare.txt && pass "a quote file is a report" ||
        { fail "--compare with the quote file"; cat compare.txt; }
    # tpm2_checkquote checks fwreport's attest and signature by the AK, the
    # nonce, the quoted values against the attest's PCR digest, and with -e
    # that the quote's own log replays to them (another boot's log must not).
    python3 "$here/checkquote-files.py" own.json own || fail "the files for tpm2_checkquote"
    checkquote() { tpm2_checkquote -u ak.pem -m own.msg -s own.sig -f own.pcrs -g sha256 -q "$nonce2" "$@" >/dev/null 2>&1; }
    checkquote && pass "tpm2_checkquote accepts fwreport's quote" || fail "tpm2_checkquote refuses fwreport's quote"
    checkquote -e own.log && pass "tpm2_checkquote -e accepts fwreport's quote with its log" ||
        fail "tpm2_checkquote -e refuses fwreport's quote with its log"
    checkquote -e "$other_log" && fail "tpm2_checkquote -e accepts another boot's log" ||
        pass "tpm2_checkquote -e refuses fwreport's quote with another boot's log"
    verify 6 "the nonce is not the verifier's" "fwreport's quote, another nonce" own.json --ak ak.pem --nonce "$nonce"
    verify 12 "replay" "fwreport's quote with another boot's log" other-boot.json --ak ak.pem --nonce "$nonce"
else
    fail "--quote"
fi
"$cli" --quote --nonce "$nonce2" --quote-pcrs sha256:0,2 --json --event-log "$log" --tpm-device "$device" --output narrow2.json &&
    verify 10 "sha256 PCR 7 not quoted" "--quote-pcrs without PCR 7" narrow2.json --ak ak.pem --nonce "$nonce2" ||
    fail "--quote --quote-pcrs"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"

// SPDX-License-Identifier: MIT
// A quote made and verified in process (the AK derived, TPM2_Quote over
// sha256 PCR 0, 2, 7, the attest parsed and its signature checked) beside
// tpm2-tools doing the same (tpm2_createprimary, tpm2_quote,
// tpm2_checkquote, each a process), on the same software TPM in the same
// run. Skipped where swtpm or tpm2-tools are missing.
#include "Attestation.h"
#include "Swtpm.h"
#include "TpmCrypto.h"
#include "firmware/TpmTransport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One software TPM serves both benchmarks: the function-local static starts it on the first call
// only, and stays null when swtpm or tpm2_quote is not found, which makes both benchmarks skip.
TSwtpm* SharedTpm()
{
    static std::unique_ptr<TSwtpm> Tpm = [] {
        std::unique_ptr<TSwtpm> Made;
        if (TSwtpm::Available() && std::system("command -v tpm2_quote >/dev/null 2>&1") == 0) {
            Made = std::make_unique<TSwtpm>();
            Made->Start();
        }
        return Made;
    }();
    return Tpm.get();
}

// The same 16 bytes appear hex-encoded as -q in the tpm2-tools script, so both sides quote over
// identical qualifying data.
const std::string Nonce = "0123456789abcdef";

void QuoteAndVerifyInProcess(benchmark::State& State)
{
    TSwtpm* Tpm = SharedTpm();
    if (!Tpm) {
        State.SkipWithError("swtpm or tpm2-tools is not installed");
        return;
    }
    // The transport is opened once, outside the timed loop; each iteration builds its own client
    // on it.
    const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport(Tpm->Device());
    const TPcrSelection Selection = {{TpmAlgorithm::Sha256, {0, 2, 7}}};
    for (auto _ : State) {
        TTpm2Client Client(*Transport);
        // A fresh AK is made under the endorsement hierarchy each time, like tpm2_createprimary -C
        // e, and is flushed right after the quote so transient objects do not pile up over
        // iterations.
        const TCreatedPrimary Ak = Client.CreatePrimary(Tpm2::RhEndorsement, AttestationKeyTemplate());
        const TQuoteResult Quote = Client.Quote(Ak.Handle, Nonce, Selection);
        Client.FlushContext(Ak.Handle);
        const std::string Public = Ak.Public.Sized();
        const TAttestationKey Key = ParseTpm2bPublic(
            std::span(reinterpret_cast<const std::uint8_t*>(Public.data()), Public.size()));
        const TQuoteAttest Attest = ParseQuoteAttest(
            std::span(reinterpret_cast<const std::uint8_t*>(Quote.Attest.data()), Quote.Attest.size()));
        const TTpmSignature Signature = ParseTpmtSignature(
            std::span(reinterpret_cast<const std::uint8_t*>(Quote.Signature.data()), Quote.Signature.size()));
        // An attest whose ExtraData is not the nonce, or whose signature does not verify over the
        // raw attest bytes, stops the benchmark with an error instead of a time.
        if (Attest.ExtraData != Nonce || !VerifyTpmSignature(Key, Signature, Quote.Attest)) {
            State.SkipWithError("the quote does not verify");
            return;
        }
    }
}

void QuoteAndVerifyWithTpm2Tools(benchmark::State& State)
{
    TSwtpm* Tpm = SharedTpm();
    if (!Tpm) {
        State.SkipWithError("swtpm or tpm2-tools is not installed");
        return;
    }
    // Every tool runs in the TPM's folder, so ak.ctx, ak.pem and the q.* files land there and are
    // overwritten by each iteration.
    const std::string Dir = Tpm->Folder();
    const std::string Tcti = "TPM2TOOLS_TCTI='" + Tpm->Tcti() + "' ";
    const std::string Script =
        "cd '" + Dir + "' && " + Tcti +
        "tpm2_createprimary -Q -C e -G ecc256:ecdsa-sha256:null -g sha256 "
        "-a 'fixedtpm|fixedparent|sensitivedataorigin|userwithauth|restricted|sign' -c ak.ctx && " +
        Tcti + "tpm2_readpublic -Q -c ak.ctx -f pem -o ak.pem && " + Tcti +
        "tpm2_quote -Q -c ak.ctx -l sha256:0,2,7 -q 30313233343536373839616263646566 -g sha256 "
        "-m q.msg -s q.sig -o q.pcrs && " + Tcti + "tpm2_flushcontext -t && " +
        "tpm2_checkquote -Q -u ak.pem -m q.msg -s q.sig -f q.pcrs -g sha256 -q 30313233343536373839616263646566";
    for (auto _ : State)
        if (std::system(Script.c_str()) != 0) {
            State.SkipWithError("tpm2-tools failed");
            return;
        }
}

}  // namespace

// Real time on both, since the TPM and the tools work in other processes whose CPU time this one
// does not count.
BENCHMARK(QuoteAndVerifyInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QuoteAndVerifyWithTpm2Tools)->Unit(benchmark::kMillisecond)->UseRealTime();

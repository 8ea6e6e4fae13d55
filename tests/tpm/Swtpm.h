// SPDX-License-Identifier: MIT
// A software TPM for the tests, as a user would run one: swtpm_setup makes
// its state with an EK certificate from swtpm's local CA (a private CA and
// configuration in a temporary folder, so it works as root and touches
// nothing of the system's), then swtpm serves it on a private Unix socket,
// with its control socket beside it where tpm2-tools' swtpm TCTI looks.
#pragma once

#include <string>

class TSwtpm {
public:
    // Whether swtpm and swtpm_setup are installed.
    static bool Available();
    // A new TPM state under a new temporary folder; throws std::runtime_error.
    TSwtpm();
    ~TSwtpm();
    TSwtpm(const TSwtpm&) = delete;
    TSwtpm& operator=(const TSwtpm&) = delete;

    // Starts swtpm on the state (stopping one already running), with
    // TPM2_Startup(CLEAR) done: hierarchies enabled, no objects loaded.
    // With TcpPort, on 127.0.0.1:TcpPort instead of the Unix socket.
    void Start(int TcpPort = 0);
    // Starts a TPM 1.2 instead, on a state of its own, on the Unix socket.
    void StartTpm12();
    void Stop();

    std::string Device() const;  // "unix:PATH" or "tcp:127.0.0.1:PORT"
    std::string Tcti() const;    // for TPM2TOOLS_TCTI
    std::string Folder() const { return Root; }
    // swtpm's local CA's certificates (the issuer, then its root), as PEM.
    std::string CaFile() const { return Root + "/ca/chain.pem"; }

private:
    std::string Root;
    int Pid = 0;
    int Port = 0;
    void Launch(const std::string& Arguments);
};

// Runs a shell command line; its standard output, and its exit status in Status.
std::string RunCommand(const std::string& CommandLine, int& Status);

// SPDX-License-Identifier: MIT
// The TPM's command transport: a TTpmTransport (measured/Tpm2Commands.h)
// that carries TPM 2.0 commands to the machine's TPM or to one named by the
// user. Each system's opener lives in its folder (linux/: the kernel's
// character devices and a software TPM's socket; win32/: TBS).
#pragma once

#include "firmware/MeasuredBoot.h"
#include "Tpm2Commands.h"

#include <memory>
#include <string>

// The TPM that Device names:
//   ""              the machine's TPM: /dev/tpmrm0 (the kernel's resource
//                   manager), else /dev/tpm0 (Linux); TBS (Windows)
//   PATH            a TPM character device (Linux)
//   unix:PATH       a software TPM's server socket (swtpm --server type=unixio)
//   tcp:HOST:PORT   a software TPM's server port (swtpm --server type=tcp)
// A socket's TPM is sent TPM2_Startup(CLEAR), which one already started
// accepts. Throws EMeasuredReadError naming the device, the reason and what
// would help; NoTpm where there is no TPM to talk to.
std::unique_ptr<TTpmTransport> OpenTpmTransport(const std::string& Device);

// How OpenTpmTransport("") reaches the TPM, for help texts ("/dev/tpmrm0", "TBS").
std::string DefaultTpmDeviceName();

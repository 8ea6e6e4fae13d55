// SPDX-License-Identifier: MIT
#include "Swtpm.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Opens, writes, then checks the stream once, so a file that cannot be created or written throws
// with its path.
void Write(const std::string& Path, const std::string& Text)
{
    std::ofstream File(Path);
    File << Text;
    if (!File)
        throw std::runtime_error("cannot write " + Path);
}

// Whole file as text. A missing file gives an empty string, which Launch turns into a thrown error
// and Stop reads as a process that is gone.
std::string Read(const std::string& Path)
{
    std::ifstream File(Path);
    std::stringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

bool Exists(const std::string& Path)
{
    struct stat Status {};
    return ::stat(Path.c_str(), &Status) == 0;
}

}  // namespace

// Only standard output is read; callers that want errors too end their command line with 2>&1. The
// loop reads to end of file before pclose waits for the shell.
std::string RunCommand(const std::string& CommandLine, int& Status)
{
    std::string Output;
    FILE* Pipe = ::popen(CommandLine.c_str(), "r");
    if (!Pipe)
        throw std::runtime_error("cannot run " + CommandLine);
    char Buffer[4096];
    std::size_t Count;
    while ((Count = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0)
        Output.append(Buffer, Count);
    const int Raw = ::pclose(Pipe);
    // A shell ended by a signal reports -1, which no caller takes for success.
    Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Output;
}

bool TSwtpm::Available()
{
    int Status = 0;
    // The && chain stops at the first command -v that fails, so the status is 0 only when all
    // three tools are on PATH.
    RunCommand("command -v swtpm >/dev/null && command -v swtpm_setup >/dev/null && command -v swtpm_localca >/dev/null",
               Status);
    return Status == 0;
}

TSwtpm::TSwtpm()
{
    // mkdtemp replaces the six X characters in place, so Template must be a writable array.
    char Template[] = "/tmp/fwreport-swtpm.XXXXXX";
    if (!::mkdtemp(Template))
        throw std::runtime_error("cannot make a temporary folder");
    Root = Template;
    ::mkdir((Root + "/state").c_str(), 0700);
    ::mkdir((Root + "/ca").c_str(), 0700);
    // Points every file of swtpm_localca's CA into Root/ca, so the CA keys and the serial counter
    // belong to this instance alone.
    Write(Root + "/swtpm-localca.conf", "statedir = " + Root + "/ca\nsigningkey = " + Root +
                                            "/ca/signkey.pem\nissuercert = " + Root +
                                            "/ca/issuercert.pem\ncertserial = " + Root + "/ca/certserial\n");
    Write(Root + "/swtpm-localca.options", "--platform-manufacturer fwreport\n--platform-version 2.1\n"
                                           "--platform-model test\n");
    Write(Root + "/swtpm_setup.conf", "create_certs_tool = /usr/bin/swtpm_localca\ncreate_certs_tool_config = " +
                                          Root + "/swtpm-localca.conf\ncreate_certs_tool_options = " + Root +
                                          "/swtpm-localca.options\nactive_pcr_banks = sha1,sha256\n");
    int Status = 0;
    // Makes the TPM 2.0 state with EK and platform certificates from that local CA. Errors are
    // merged so the thrown message carries swtpm_setup's reasons.
    const std::string Log = RunCommand("swtpm_setup --tpm2 --create-ek-cert --create-platform-cert --tpmstate " +
                                           Root + "/state --config " + Root + "/swtpm_setup.conf 2>&1",
                                       Status);
    if (Status != 0)
        throw std::runtime_error("swtpm_setup failed: " + Log);
    Write(CaFile(), Read(Root + "/ca/issuercert.pem") + Read(Root + "/ca/swtpm-localca-rootca-cert.pem"));
}

TSwtpm::~TSwtpm()
{
    // Stops swtpm before removing the folder that holds its socket and state.
    Stop();
    int Status = 0;
    RunCommand("rm -rf '" + Root + "'", Status);
}

void TSwtpm::Start(int TcpPort)
{
    Stop();
    Port = TcpPort;
    const std::string Socket = Root + "/tpm.sock";
    // Port 0 selects the Unix socket. With a port, the control channel takes the next one: port
    // 2321 gives control on 2322.
    const std::string Server =
        Port ? "type=tcp,bindaddr=127.0.0.1,port=" + std::to_string(Port) : "type=unixio,path=" + Socket;
    const std::string Control = Port ? "type=tcp,bindaddr=127.0.0.1,port=" + std::to_string(Port + 1)
                                     : "type=unixio,path=" + Socket + ".ctrl";
    Launch("--tpm2 --tpmstate dir=" + Root + "/state --server " + Server + " --ctrl " + Control);
}

void TSwtpm::StartTpm12()
{
    Stop();
    Port = 0;
    ::mkdir((Root + "/state12").c_str(), 0700);
    const std::string Socket = Root + "/tpm.sock";
    Launch("--tpmstate dir=" + Root + "/state12 --server type=unixio,path=" + Socket + " --ctrl type=unixio,path=" +
           Socket + ".ctrl");
}

void TSwtpm::Launch(const std::string& Arguments)
{
    // Old socket and pid files are removed first. The wait below looks for a new pid file, and an
    // old one would end it at once with a dead process id.
    const std::string Socket = Root + "/tpm.sock";
    ::unlink(Socket.c_str());
    ::unlink((Socket + ".ctrl").c_str());
    ::unlink((Root + "/swtpm.pid").c_str());
    int Status = 0;
    const std::string Log = RunCommand("swtpm socket " + Arguments + " --flags not-need-init,startup-clear -d --pid file=" +
                                           Root + "/swtpm.pid 2>&1",
                                       Status);
    if (Status != 0)
        throw std::runtime_error("swtpm failed to start: " + Log);
    // Up to 200 waits of 10 ms, about 2 s, for the daemon to write its pid file.
    for (int Attempt = 0; Attempt < 200 && !Exists(Root + "/swtpm.pid"); ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // atoi of an empty or missing file gives 0, which throws.
    Pid = std::atoi(Read(Root + "/swtpm.pid").c_str());
    if (Pid <= 0)
        throw std::runtime_error("swtpm wrote no process id");
}

void TSwtpm::Stop()
{
    if (Pid <= 0)
        return;
    ::kill(Pid, SIGTERM);
    // Daemonised, it is no child of ours: gone once it is no process or a zombie.
    const auto Running = [this] {
        const std::string Status = Read("/proc/" + std::to_string(Pid) + "/stat");
        // The state letter comes two characters after the last ')'. The command name inside the
        // parentheses may hold a ')' itself, hence rfind.
        const std::size_t Close = Status.rfind(')');
        return Close != std::string::npos && Close + 2 < Status.size() && Status[Close + 2] != 'Z';
    };
    // Up to 300 waits of 10 ms. Pid is cleared even if the process still runs then.
    for (int Attempt = 0; Attempt < 300 && Running(); ++Attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Pid = 0;
}

std::string TSwtpm::Device() const
{
    return Port ? "tcp:127.0.0.1:" + std::to_string(Port) : "unix:" + Root + "/tpm.sock";
}

std::string TSwtpm::Tcti() const
{
    return Port ? "swtpm:host=127.0.0.1,port=" + std::to_string(Port) : "swtpm:path=" + Root + "/tpm.sock";
}

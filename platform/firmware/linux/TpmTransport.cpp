// SPDX-License-Identifier: MIT
// The TPM's command transport on Linux: the kernel's character devices,
// which take one whole command per write and give one whole response per
// read, and a software TPM's stream socket, where a response is read as its
// header says.
#include "firmware/TpmTransport.h"

#include "Descriptor.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The limit applies to each wait in AwaitInput, not to a whole command: a socket response read in
// several pieces waits up to this long before each piece.
constexpr int TimeoutMilliseconds = 120000;  // a TPM's RSA key generation can take a minute

// Every transport error goes through here, so each message names the device as the user gave it,
// e.g. "unix:/tmp/swtpm" rather than the bare socket path.
[[noreturn]] void Fail(TMeasuredReadProblem Problem, const std::string& Device, const std::string& Why)
{
    throw EMeasuredReadError(Problem, "Cannot talk to the TPM at " + Device + ": " + Why);
}

std::string Reason(int Error) { return std::strerror(Error); }

// send with MSG_NOSIGNAL makes a peer that has closed its socket an error return rather than a
// SIGPIPE that ends the process. On a character device send fails with ENOTSOCK, and the same
// bytes go through write instead. Partial transfers advance the view and loop until every byte is
// out; EINTR retries.
void WriteAll(int Descriptor, std::string_view Bytes, const std::string& Device)
{
    while (!Bytes.empty()) {
        const ssize_t Count = ::send(Descriptor, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
        if (Count < 0 && errno == ENOTSOCK) {
            const ssize_t Written = ::write(Descriptor, Bytes.data(), Bytes.size());
            // An interrupted write retries the whole remainder, as nothing was written.
            if (Written < 0 && errno == EINTR)
                continue;
            if (Written < 0)
                Fail(TMeasuredReadProblem::Failed, Device, "writing a command failed: " + Reason(errno));
            Bytes.remove_prefix(static_cast<std::size_t>(Written));
            continue;
        }
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            Fail(TMeasuredReadProblem::Failed, Device, "sending a command failed: " + Reason(errno));
        Bytes.remove_prefix(static_cast<std::size_t>(Count));
    }
}

// Waits for bytes to read, up to the timeout.
void AwaitInput(int Descriptor, const std::string& Device)
{
    // Only readability is awaited; an error or hang-up on the descriptor also ends the wait, and
    // the following read or recv reports it.
    pollfd Poll{Descriptor, POLLIN, 0};
    for (;;) {
        const int Ready = ::poll(&Poll, 1, TimeoutMilliseconds);
        if (Ready > 0)
            return;
        if (Ready == 0)
            Fail(TMeasuredReadProblem::Failed, Device, "no response within " +
                                                           std::to_string(TimeoutMilliseconds / 1000) + " seconds");
        // An interrupted poll starts over with the full timeout.
        if (errno != EINTR)
            Fail(TMeasuredReadProblem::Failed, Device, "waiting for a response failed: " + Reason(errno));
    }
}

// The kernel device takes a command in one write and returns the whole response in one read, so no
// framing is parsed here. The descriptor is owned by TDescriptor.
class TCharacterDevice final : public TTpmTransport {
public:
    TCharacterDevice(int Descriptor, std::string Path) : File(Descriptor), Path(std::move(Path)) {}
    std::string Submit(std::string_view Command) override
    {
        WriteAll(File.Native(), Command, Path);
        AwaitInput(File.Native(), Path);
        // One read into a buffer sized past the largest TPM message, then trimmed to what the read
        // returned; a read of zero bytes yields an empty response.
        std::string Response(Tpm2::MaxMessageSize + 1, '\0');
        ssize_t Count;
        do
            Count = ::read(File.Native(), Response.data(), Response.size());
        while (Count < 0 && errno == EINTR);
        if (Count < 0)
            Fail(TMeasuredReadProblem::Failed, Path, "reading a response failed: " + Reason(errno));
        Response.resize(static_cast<std::size_t>(Count));
        return Response;
    }
    std::string Name() const override { return Path; }

private:
    TDescriptor File;
    std::string Path;
};

// A stream socket may split or join responses, so the 10-byte TPM 2.0 header (tag, size, response
// code) is read first, and its size, which counts the header itself, says how many bytes follow.
class TSocket final : public TTpmTransport {
public:
    TSocket(int Descriptor, std::string Device) : Socket(Descriptor), Device(std::move(Device)) {}
    std::string Submit(std::string_view Command) override
    {
        WriteAll(Socket.Native(), Command, Device);
        std::string Response = Read(10);
        // The header's size says how much more there is.
        TTpmReader Header(Device, AsBytes(Response));
        Header.U16("a response tag");
        const std::uint32_t Size = Header.U32("a response size");
        // Below 10 the subtraction Size - 10 would wrap to a huge count; above the maximum no
        // response can be that long. Size 14, for example, reads 4 more bytes.
        if (Size < 10 || Size > Tpm2::MaxMessageSize)
            Fail(TMeasuredReadProblem::Failed, Device,
                 "the response claims " + std::to_string(Size) + " bytes, not 10 to " +
                     std::to_string(Tpm2::MaxMessageSize));
        return Response + Read(Size - 10);
    }
    std::string Name() const override { return Device; }

private:
    // Gathers exactly Count bytes, asking recv for no more than are still missing, so bytes beyond
    // this response are never consumed. A zero return means the peer closed before the count was
    // reached.
    std::string Read(std::size_t Count)
    {
        std::string Bytes;
        while (Bytes.size() < Count) {
            AwaitInput(Socket.Native(), Device);
            char Buffer[4096];
            const ssize_t Got = ::recv(Socket.Native(), Buffer, std::min(sizeof Buffer, Count - Bytes.size()), 0);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got < 0)
                Fail(TMeasuredReadProblem::Failed, Device, "receiving a response failed: " + Reason(errno));
            if (Got == 0)
                Fail(TMeasuredReadProblem::Failed, Device,
                     "the software TPM closed the connection after " + std::to_string(Bytes.size()) + " of " +
                         std::to_string(Count) + " bytes");
            Bytes.append(Buffer, static_cast<std::size_t>(Got));
        }
        return Bytes;
    }
    TDescriptor Socket;
    std::string Device;
};

// The errno of open is sorted into problem kinds; only NoTpm lets OpenTpmTransport go on to the
// next default device.
std::unique_ptr<TTpmTransport> OpenDevice(const std::string& Path)
{
    int Descriptor;
    do
        Descriptor = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
    while (Descriptor < 0 && errno == EINTR);
    if (Descriptor < 0) {
        const int Error = errno;
        if (Error == ENOENT || Error == ENODEV || Error == ENXIO)
            Fail(TMeasuredReadProblem::NoTpm, Path, Reason(Error) + " (no TPM here, or its driver is not loaded)");
        if (Error == EACCES || Error == EPERM)
            Fail(TMeasuredReadProblem::NotPermitted, Path,
                 Reason(Error) + ": run as root, or as a member of the group tss");
        // Opening a directory read-write fails with EISDIR.
        if (Error == EISDIR)
            Fail(TMeasuredReadProblem::Failed, Path, "not a character device (unix:PATH names a software TPM's socket)");
        if (Error == EBUSY)
            Fail(TMeasuredReadProblem::Failed, Path,
                 Reason(Error) + ": another program holds the TPM (a TSS resource manager such as tpm2-abrmd?)");
        Fail(TMeasuredReadProblem::Failed, Path, Reason(Error));
    }
    struct stat Status {};
    // A path that opens but is not a character device, such as a regular file, is rejected. The
    // descriptor is closed by hand because no TDescriptor owns it yet. When fstat itself fails,
    // the device is accepted.
    if (::fstat(Descriptor, &Status) == 0 && !S_ISCHR(Status.st_mode)) {
        ::close(Descriptor);
        Fail(TMeasuredReadProblem::Failed, Path, "not a character device (unix:PATH names a software TPM's socket)");
    }
    return std::make_unique<TCharacterDevice>(Descriptor, Path);
}

// The client's Startup is issued for socket transports only; character devices are handed out
// without it.
std::unique_ptr<TTpmTransport> Started(std::unique_ptr<TTpmTransport> Transport)
{
    TTpm2Client(*Transport).Startup();
    return Transport;
}

// sun_path is zero-filled and the path must leave room for its terminating NUL, so on Linux, where
// sun_path holds 108 bytes, at most 107 are accepted.
std::unique_ptr<TTpmTransport> OpenUnix(const std::string& Device, const std::string& Path)
{
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    if (Path.empty() || Path.size() >= sizeof Address.sun_path)
        Fail(TMeasuredReadProblem::Failed, Device,
             "a socket path of 1 to " + std::to_string(sizeof Address.sun_path - 1) + " bytes is needed");
    std::memcpy(Address.sun_path, Path.data(), Path.size());
    const int Descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Descriptor < 0)
        Fail(TMeasuredReadProblem::Failed, Device, Reason(errno));
    // The socket is wrapped before connect, so a failed connect closes the descriptor while Fail's
    // exception unwinds.
    auto Transport = std::make_unique<TSocket>(Descriptor, Device);
    if (::connect(Descriptor, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
        const int Error = errno;
        // No such socket file, or nothing listening on it, counts as no TPM rather than a failure.
        Fail(Error == ENOENT || Error == ECONNREFUSED ? TMeasuredReadProblem::NoTpm : TMeasuredReadProblem::Failed,
             Device, Reason(Error) + " (is the software TPM running, with --server type=unixio,path=" + Path + "?)");
    }
    return Started(std::move(Transport));
}

// The last colon splits host from port, so a bracketed IPv6 address works: "[::1]:2321" gives
// Colon 5, Host "::1" after the brackets are stripped, and Port "2321".
std::unique_ptr<TTpmTransport> OpenTcp(const std::string& Device, const std::string& HostPort)
{
    const std::size_t Colon = HostPort.rfind(':');
    if (Colon == std::string::npos || Colon == 0 || Colon + 1 == HostPort.size())
        Fail(TMeasuredReadProblem::Failed, Device, "tcp:HOST:PORT is needed");
    std::string Host = HostPort.substr(0, Colon);
    // The size check keeps "[]" from turning into an empty host.
    if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']')
        Host = Host.substr(1, Host.size() - 2);
    const std::string Port = HostPort.substr(Colon + 1);
    addrinfo Hints{};
    // ai_family is left zero, so both IPv4 and IPv6 addresses are returned and tried.
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* Found = nullptr;
    const int Status = ::getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found);
    if (Status != 0)
        Fail(TMeasuredReadProblem::Failed, Device, ::gai_strerror(Status));
    int Error = 0;
    // Addresses are tried in the order getaddrinfo gave them; only the errno of the last failure
    // reaches the message.
    for (addrinfo* Entry = Found; Entry; Entry = Entry->ai_next) {
        const int Descriptor = ::socket(Entry->ai_family, Entry->ai_socktype | SOCK_CLOEXEC, Entry->ai_protocol);
        if (Descriptor < 0) {
            Error = errno;
            continue;
        }
        if (::connect(Descriptor, Entry->ai_addr, Entry->ai_addrlen) == 0) {
            ::freeaddrinfo(Found);
            // The list is freed before Started, which may throw; the TSocket already owns the
            // descriptor by then.
            return Started(std::make_unique<TSocket>(Descriptor, Device));
        }
        Error = errno;
        ::close(Descriptor);
    }
    ::freeaddrinfo(Found);
    Fail(Error == ECONNREFUSED ? TMeasuredReadProblem::NoTpm : TMeasuredReadProblem::Failed, Device,
         Reason(Error) + " (is the software TPM running, with --server type=tcp,port=" + Port + "?)");
}

}  // namespace

std::string DefaultTpmDeviceName() { return "/dev/tpmrm0"; }

// rfind with position 0 tests for a prefix, so "unix:" and "tcp:" choose a socket and any other
// non-empty name is opened as a device, without fallback. An empty name tries the resource
// manager, then the raw device; only NoTpm moves on, so a permission or busy error on the first
// device is reported as it is.
std::unique_ptr<TTpmTransport> OpenTpmTransport(const std::string& Device)
{
    if (Device.rfind("unix:", 0) == 0)
        return OpenUnix(Device, Device.substr(5));
    if (Device.rfind("tcp:", 0) == 0)
        return OpenTcp(Device, Device.substr(4));
    if (!Device.empty())
        return OpenDevice(Device);
    // Without the kernel's resource manager the program speaks to the TPM
    // alone; TTpm2Client flushes what it loads either way.
    try {
        return OpenDevice("/dev/tpmrm0");
    } catch (const EMeasuredReadError& Error) {
        if (Error.Problem != TMeasuredReadProblem::NoTpm)
            throw;
    }
    try {
        return OpenDevice("/dev/tpm0");
    } catch (const EMeasuredReadError& Error) {
        if (Error.Problem != TMeasuredReadProblem::NoTpm)
            throw;
    }
    // Reached only when both defaults reported NoTpm.
    throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                             "No TPM here: neither /dev/tpmrm0 nor /dev/tpm0 exists (no TPM, or its driver is not "
                             "loaded). --tpm-device DEVICE names another TPM, such as a software TPM's socket.");
}

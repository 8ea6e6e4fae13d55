// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include "Win32Text.h"

#include <wincrypt.h>
#include <winioctl.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#ifndef FWREPORT_CLI_PATH
#error "FWREPORT_CLI_PATH must name the fwreport-cli executable"
#endif

namespace {

// Formats GetLastError as it stands on entry, so a caller that makes other calls first must put
// the error back, as IndependentSha1 does.
[[noreturn]] void FailWithLastError(const std::string& What)
{
    throw std::runtime_error(What + ": " + Win32ErrorText(GetLastError()));
}

// Owns one HANDLE and closes it on destruction unless it is null or INVALID_HANDLE_VALUE, so the
// result of a failed call can be wrapped before it is checked.
class THandle {
public:
    explicit THandle(HANDLE Handle) : Handle(Handle) {}
    ~THandle()
    {
        if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE)
            CloseHandle(Handle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return Handle; }

private:
    HANDLE Handle;
};

// One argument quoted so that the C runtime's parser gives it back as it is.
std::wstring QuoteArgument(const std::wstring& Argument)
{
    // An argument that is not empty and has no blank, tab, newline, vertical tab or quote passes
    // unquoted.
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return Argument;
    std::wstring Quoted = L"\"";
    for (auto At = Argument.begin();; ++At) {
        std::size_t Backslashes = 0;
        while (At != Argument.end() && *At == L'\\') {
            ++At;
            ++Backslashes;
        }
        if (At == Argument.end()) {
            Quoted.append(2 * Backslashes, L'\\');
            break;
        }
        // Before a quote, each backslash is doubled and one more escapes the quote, so a\"b
        // becomes "a\\\"b"; backslashes anywhere else stay as they are.
        Quoted.append(*At == L'"' ? 2 * Backslashes + 1 : Backslashes, L'\\');
        Quoted.push_back(*At);
    }
    Quoted.push_back(L'"');
    return Quoted;
}

HANDLE InheritableFile(const std::filesystem::path& Path, DWORD Access, DWORD Disposition)
{
    // bInheritHandle is TRUE so the handle passes to a child created with inheritance on.
    SECURITY_ATTRIBUTES Inherit{sizeof Inherit, nullptr, TRUE};
    // Sharing read and write lets the child write the capture files while the test's copies of the
    // handles are still open.
    const HANDLE File = CreateFileW(Path.c_str(), Access, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, Disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        FailWithLastError("CreateFileW " + Path.string());
    return File;
}

std::string ReadWholeFile(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

}  // namespace

bool CanRunAsRootWithoutChown()
{
    return false;
}

TProcessResult RunProgram(const std::vector<std::string>& Arguments, TRunAs)
{
    const TTempDir Capture;
    const auto OutputPath = Capture.Path() / "stdout";
    const auto ErrorsPath = Capture.Path() / "stderr";

    // FWREPORT_CLI_PATH is a host path, which HostFile maps into Wine's drive Z:.
    const std::filesystem::path Program = HostFile(FWREPORT_CLI_PATH);
    std::wstring CommandLine = QuoteArgument(Program.wstring());
    for (const std::string& Argument : Arguments)
        CommandLine += L" " + QuoteArgument(Utf8ToWide(Argument));

    TProcessResult Result;
    {
        // The braces close these handles and the process handles before the capture files are
        // read.
        const THandle Input(InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING));
        const THandle Output(InheritableFile(OutputPath, GENERIC_WRITE, CREATE_ALWAYS));
        const THandle Errors(InheritableFile(ErrorsPath, GENERIC_WRITE, CREATE_ALWAYS));
        STARTUPINFOW Startup{};
        Startup.cb = sizeof Startup;
        Startup.dwFlags = STARTF_USESTDHANDLES;
        Startup.hStdInput = Input.Get();
        Startup.hStdOutput = Output.Get();
        Startup.hStdError = Errors.Get();
        PROCESS_INFORMATION Process{};
        // Passing Program as the application name means the executable is not searched for. TRUE
        // passes the three inheritable handles, and CREATE_NO_WINDOW keeps the console program
        // from opening a window.
        if (!CreateProcessW(Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &Startup, &Process))
            FailWithLastError("CreateProcessW " + Program.string());
        const THandle ProcessHandle(Process.hProcess);
        const THandle ThreadHandle(Process.hThread);
        WaitForSingleObject(Process.hProcess, INFINITE);
        DWORD Status = 0;
        if (!GetExitCodeProcess(Process.hProcess, &Status))
            FailWithLastError("GetExitCodeProcess");
        // The DWORD exit code is stored as an int. TRunAs is ignored on this platform.
        Result.ExitStatus = static_cast<int>(Status);
    }
    Result.Output = ReadWholeFile(OutputPath);
    Result.Errors = ReadWholeFile(ErrorsPath);
    return Result;
}

std::filesystem::path WriteSparseFile(const TTempDir& Dir, const std::string& Name, std::uint64_t Size,
                                      std::string_view Tail)
{
    const auto FilePath = Dir.Path() / Name;
    // Share mode 0: no other handle may open the file while it is sized and written.
    const THandle File(CreateFileW(FilePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (File.Get() == INVALID_HANDLE_VALUE)
        FailWithLastError("CreateFileW " + FilePath.string());
    // NTFS needs to be told; Wine's files are sparse on the host anyway.
    DWORD Ignored = 0;
    // The result is ignored: without sparse support the file is still made, only fully allocated.
    DeviceIoControl(File.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &Ignored, nullptr);
    LARGE_INTEGER Position;
    Position.QuadPart = static_cast<LONGLONG>(Size);
    // Moving to Size and setting the end there grows the file. The tail then goes at Size -
    // Tail.size(), so its last byte is the file's last.
    if (!SetFilePointerEx(File.Get(), Position, nullptr, FILE_BEGIN) || !SetEndOfFile(File.Get()))
        FailWithLastError("cannot size the sparse file " + FilePath.string());
    Position.QuadPart = static_cast<LONGLONG>(Size - Tail.size());
    DWORD Written = 0;
    if (!SetFilePointerEx(File.Get(), Position, nullptr, FILE_BEGIN) ||
        !WriteFile(File.Get(), Tail.data(), static_cast<DWORD>(Tail.size()), &Written, nullptr) ||
        Written != Tail.size())
        FailWithLastError("cannot write the end of the sparse file " + FilePath.string());
    return FilePath;
}

std::string UnpositionablePath(const TTempDir&)
{
    // NUL, the null device, takes the place of the FIFO used on POSIX.
    return "NUL";
}

TUnreadableFile::TUnreadableFile(const TTempDir& Dir, const std::string& Name)
    : FilePath(Dir.Write(Name, std::string(0x10000, 'x')))
{
    // Held open without sharing: no other process may open it meanwhile.
    const HANDLE File = CreateFileW(FilePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (File == INVALID_HANDLE_VALUE)
        FailWithLastError("cannot lock " + FilePath.string());
    // The handle is kept as an integer, and the file stays locked until the destructor closes it.
    Handle = reinterpret_cast<std::intptr_t>(File);
}

TUnreadableFile::~TUnreadableFile()
{
    CloseHandle(reinterpret_cast<HANDLE>(Handle));
}

std::optional<std::uint64_t> BytesReadByThisProcess()
{
    // Wine answers the query but keeps no counts (always zero).
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        return std::nullopt;
    IO_COUNTERS Counters{};
    if (!GetProcessIoCounters(GetCurrentProcess(), &Counters))
        return std::nullopt;
    // ReadTransferCount totals the bytes that this process's read operations transferred.
    return Counters.ReadTransferCount;
}

TSHA1Digest IndependentSha1(std::string_view Bytes)
{
    HCRYPTPROV Provider = 0;
    // CRYPT_VERIFYCONTEXT needs no key container, which is enough for hashing.
    if (!CryptAcquireContextW(&Provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        FailWithLastError("CryptAcquireContextW");
    HCRYPTHASH Hash = 0;
    TSHA1Digest Digest{};
    DWORD Size = static_cast<DWORD>(Digest.size());
    // The && chain stops at the first failing call, so GetLastError then belongs to that call.
    const bool Done = CryptCreateHash(Provider, CALG_SHA1, 0, 0, &Hash) &&
                      CryptHashData(Hash, reinterpret_cast<const BYTE*>(Bytes.data()),
                                    static_cast<DWORD>(Bytes.size()), 0) &&
                      CryptGetHashParam(Hash, HP_HASHVAL, Digest.data(), &Size, 0) && Size == Digest.size();
    // Saved before the hash and the provider are released, which may overwrite it, and restored so
    // that the message names the failing hash call.
    const DWORD Error = GetLastError();
    if (Hash)
        CryptDestroyHash(Hash);
    CryptReleaseContext(Provider, 0);
    if (!Done) {
        SetLastError(Error);
        FailWithLastError("CryptoAPI's SHA-1");
    }
    return Digest;
}

std::filesystem::path HostFile(const std::string& PosixPath)
{
    // Wine's default prefix maps the host's root directory to drive Z:.
    std::wstring Path = L"Z:" + Utf8ToWide(PosixPath);
    // For example, /tmp/a b/x.bin becomes Z:\tmp\a b\x.bin.
    for (wchar_t& Character : Path)
        if (Character == L'/')
            Character = L'\\';
    return Path;
}

std::string_view ExpectedNewline()
{
    // CRLF: the program's text output on Windows ends each line with "\r\n".
    return "\r\n";
}

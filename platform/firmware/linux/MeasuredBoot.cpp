// SPDX-License-Identifier: MIT
#include "LinuxMeasuredBoot.h"

#include "EventLog.h"
#include "Hex.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TFile {
public:
    explicit TFile(const std::string& Path)
    {
        do
            Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        while (Descriptor < 0 && errno == EINTR);
    }
    ~TFile()
    {
        if (Descriptor >= 0)
            ::close(Descriptor);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    int Descriptor = -1;
};

// Up to Limit + 1 bytes, so that a file past the limit is told apart;
// securityfs and sysfs files give no size, so the file is read to its end.
// Returns the errno of a failure, 0 on success.
int ReadWhole(const std::string& Path, std::size_t Limit, std::string& Bytes)
{
    TFile File(Path);
    if (File.Descriptor < 0)
        return errno;
    struct stat Status {};
    if (::fstat(File.Descriptor, &Status) == 0 && S_ISDIR(Status.st_mode))
        return EISDIR;
    Bytes.clear();
    char Buffer[65536];
    while (Bytes.size() <= Limit) {
        const ssize_t Count = ::read(File.Descriptor, Buffer, sizeof Buffer);
        if (Count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (Count == 0)
            break;
        Bytes.append(Buffer, static_cast<std::size_t>(Count));
    }
    return 0;
}

bool IsEmptyDirectory(const std::string& Path)
{
    DIR* Directory = ::opendir(Path.c_str());
    if (!Directory)
        return true;
    bool Empty = true;
    while (const dirent* Entry = ::readdir(Directory))
        if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0) {
            Empty = false;
            break;
        }
    ::closedir(Directory);
    return Empty;
}

// Hex digits, with blanks and line breaks allowed anywhere between them, as
// bytes; none for anything else or for no digits at all.
std::optional<std::string> SpacedHexBytes(std::string_view Text)
{
    std::string Digits;
    for (const char Character : Text)
        if (Character != ' ' && Character != '\n')
            Digits.push_back(Character);
    std::optional<std::string> Bytes = ParseHexBytes(Digits);
    if (Bytes && Bytes->empty())
        return std::nullopt;
    return Bytes;
}

bool IsDecimalDigit(char Character)
{
    return Character >= '0' && Character <= '9';
}

}  // namespace

std::string ReadEventLogFile(const std::string& LogPath, const std::string& SecurityfsRoot)
{
    std::string Bytes;
    const int Error = ReadWhole(LogPath, MaxEventLogSize, Bytes);
    const std::string Start = "Cannot read the TPM event log " + LogPath + ": ";
    switch (Error) {
    case 0:
        break;
    case ENOENT:
        if (IsEmptyDirectory(SecurityfsRoot))
            throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                     Start + "securityfs is not mounted at " + SecurityfsRoot +
                                         " (mount -t securityfs securityfs " + SecurityfsRoot + ").");
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 Start + "no such file: this machine has no TPM, or its firmware left no "
                                         "event log for the kernel. --event-log FILE reads a saved log.");
    case EACCES:
    case EPERM:
        throw EMeasuredReadError(TMeasuredReadProblem::NotPermitted,
                                 Start + std::error_code(Error, std::system_category()).message() +
                                     ". Reading it needs root: run the program as root, for example with sudo.");
    default:
        throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                 Start + std::error_code(Error, std::system_category()).message() + ".");
    }
    if (Bytes.size() > MaxEventLogSize)
        throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                 Start + "it holds more than " + std::to_string(MaxEventLogSize) +
                                     " bytes, more than any firmware's log.");
    if (Bytes.empty())
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 Start + "it is empty: the firmware recorded no measurements.");
    return Bytes;
}

TTpmPcrValues ReadPcrValuesFrom(const std::string& TpmClassPath)
{
    TTpmPcrValues Values;
    std::string Text;
    if (ReadWhole(TpmClassPath + "/tpm_version_major", 16, Text) == 0 && !Text.empty() &&
        (Text[0] == '1' || Text[0] == '2'))
        Values.TpmVersionMajor = Text[0] - '0';

    // The kernel's pcr-<bank> folders of the four SHA banks, which it names
    // as this program does.
    for (const std::uint16_t Algorithm :
         {TpmAlgorithm::Sha1, TpmAlgorithm::Sha256, TpmAlgorithm::Sha384, TpmAlgorithm::Sha512})
        for (std::uint32_t Pcr = 0; Pcr < 24; ++Pcr)
            if (ReadWhole(TpmClassPath + "/pcr-" + AlgorithmName(Algorithm) + "/" + std::to_string(Pcr), 256, Text) == 0)
                if (std::optional<std::string> Bytes = SpacedHexBytes(Text))
                    Values.Values[{Algorithm, Pcr}] = std::move(*Bytes);

    // TPM 1.2: one file, lines "PCR-00: 3A 3F ...".
    if (Values.Values.empty() && ReadWhole(TpmClassPath + "/device/pcrs", 65536, Text) == 0) {
        std::size_t Start = 0;
        while (Start < Text.size()) {
            std::size_t End = Text.find('\n', Start);
            if (End == std::string::npos)
                End = Text.size();
            const std::string_view Line = std::string_view(Text).substr(Start, End - Start);
            Start = End + 1;
            if (Line.size() < 8 || Line.substr(0, 4) != "PCR-" || Line[6] != ':')
                continue;
            if (!IsDecimalDigit(Line[4]) || !IsDecimalDigit(Line[5]))
                continue;
            const auto Pcr = static_cast<std::uint32_t>((Line[4] - '0') * 10 + (Line[5] - '0'));
            if (std::optional<std::string> Bytes = SpacedHexBytes(Line.substr(7)); Bytes && Bytes->size() == 20)
                Values.Values[{TpmAlgorithm::Sha1, Pcr}] = std::move(*Bytes);
        }
    }
    return Values;
}

std::string ReadMachineEventLog()
{
    return ReadEventLogFile(DefaultEventLogPath, "/sys/kernel/security");
}

std::string MachineEventLogSource()
{
    return DefaultEventLogPath;
}

TTpmPcrValues ReadMachinePcrValues()
{
    return ReadPcrValuesFrom(DefaultTpmClassPath);
}

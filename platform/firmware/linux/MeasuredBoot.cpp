// SPDX-License-Identifier: MIT
#include "LinuxMeasuredBoot.h"

#include "BootPartition.h"

#include "EventLog.h"
#include "Hex.h"
#include "firmware/TpmTransport.h"
#include "ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A sysfs attribute holds one page at most, and says that it holds one.
constexpr std::uint64_t SysfsAttributeLimit = 4096;

// The file whole, at most Limit bytes (ReadWholeFile); the system's error
// of a failure, EFBIG past the limit, 0 on success.
int ReadLimited(const std::string& Path, std::uint64_t Limit, std::string& Bytes)
{
    // Turns the file reader's exceptions into one errno-style code, so ReadEventLogFile can switch
    // on it and ReadPcrValuesFrom can skip any file whose code is not 0.
    try {
        Bytes = ReadWholeFile(Path, Limit, "a file of the TPM");
        return 0;
    } catch (const EFileTooLarge&) {
        return EFBIG;
    } catch (const EFileProblem& Problem) {
        // A problem that carries no system error is reported as EINVAL, so that it never reads as
        // the 0 of success.
        return Problem.SystemError != 0 ? Problem.SystemError : EINVAL;
    }
}

// Returns true also when the folder cannot be opened, as for a path that does not exist, so
// ReadEventLogFile treats an absent securityfs root like an empty one.
bool IsEmptyDirectory(const std::string& Path)
{
    DIR* Directory = ::opendir(Path.c_str());
    if (!Directory)
        return true;
    bool Empty = true;
    // readdir always lists "." and "..", so the folder counts as empty only when nothing else
    // appears; the loop stops at the first other entry.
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
    // Only spaces and line feeds are dropped, so the kernel's one-value pcr files and the TPM 1.2
    // lines of spaced byte pairs both reduce to bare hex digits.
    std::string Digits;
    for (const char Character : Text)
        if (Character != ' ' && Character != '\n')
            Digits.push_back(Character);
    std::optional<std::string> Bytes = ParseHexBytes(Digits);
    // A text of blanks alone parses to zero bytes; it is refused so that no empty PCR value enters
    // the map.
    if (Bytes && Bytes->empty())
        return std::nullopt;
    return Bytes;
}

bool IsDecimalDigit(char Character)
{
    return Character >= '0' && Character <= '9';
}

}  // namespace

// Maps each errno from ReadLimited to a TMeasuredReadProblem, so callers can tell a machine
// without a log (NoTpm) from one that refuses the read (NotPermitted) or fails it.
std::string ReadEventLogFile(const std::string& LogPath, const std::string& SecurityfsRoot)
{
    std::string Bytes;
    const int Error = ReadLimited(LogPath, MaxEventLogSize, Bytes);
    const std::string Start = "Cannot read the TPM event log " + LogPath + ": ";
    switch (Error) {
    case 0:
        break;
    case ENOENT:
        // A missing log means no TPM, unless securityfs itself is missing: an empty or absent root
        // folder shows it was never mounted, and the message then says how to mount it.
        if (IsEmptyDirectory(SecurityfsRoot))
            throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                     Start + "securityfs is not mounted at " + SecurityfsRoot +
                                         " (mount -t securityfs securityfs " + SecurityfsRoot + ").");
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 Start + "no such file: this machine has no TPM, or its firmware left no "
                                         "event log for the kernel. --event-log FILE reads a saved log.");
    // ReadLimited gives EFBIG once the file passes MaxEventLogSize.
    case EFBIG:
        throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                 Start + "it holds more than " + std::to_string(MaxEventLogSize) +
                                     " bytes, more than any firmware's log.");
    case EACCES:
    case EPERM:
        throw EMeasuredReadError(TMeasuredReadProblem::NotPermitted,
                                 Start + std::error_code(Error, std::system_category()).message() +
                                     ". Reading it needs root: run the program as root, for example with sudo.");
    default:
        throw EMeasuredReadError(TMeasuredReadProblem::Failed,
                                 Start + std::error_code(Error, std::system_category()).message() + ".");
    }
    // A file read without error but holding no bytes is also NoTpm, since there are no
    // measurements to replay.
    if (Bytes.empty())
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 Start + "it is empty: the firmware recorded no measurements.");
    return Bytes;
}

// Every source is optional: a file that cannot be read is skipped, so the result may be empty.
// TpmVersionMajor is set only when the attribute begins with '1' or '2'.
TTpmPcrValues ReadPcrValuesFrom(const std::string& TpmClassPath)
{
    TTpmPcrValues Values;
    std::string Text;
    if (ReadLimited(TpmClassPath + "/tpm_version_major", SysfsAttributeLimit, Text) == 0 && !Text.empty() &&
        (Text[0] == '1' || Text[0] == '2'))
        Values.TpmVersionMajor = Text[0] - '0';

    // The kernel's pcr-<bank> folders of the four SHA banks, which it names
    // as this program does.
    for (const std::uint16_t Algorithm :
         {TpmAlgorithm::Sha1, TpmAlgorithm::Sha256, TpmAlgorithm::Sha384, TpmAlgorithm::Sha512})
        for (std::uint32_t Pcr = 0; Pcr < 24; ++Pcr)
            if (ReadLimited(TpmClassPath + "/pcr-" + AlgorithmName(Algorithm) + "/" + std::to_string(Pcr),
                            SysfsAttributeLimit, Text) == 0)
                if (std::optional<std::string> Bytes = SpacedHexBytes(Text))
                    Values.Values[{Algorithm, Pcr}] = std::move(*Bytes);

    // TPM 1.2: one file, lines "PCR-00: 3A 3F ...".
    if (Values.Values.empty() && ReadLimited(TpmClassPath + "/device/pcrs", 65536, Text) == 0) {
        // Walks the text line by line; Start moves past each line feed, and a last line without
        // one ends at the text's end.
        std::size_t Start = 0;
        while (Start < Text.size()) {
            std::size_t End = Text.find('\n', Start);
            if (End == std::string::npos)
                End = Text.size();
            const std::string_view Line = std::string_view(Text).substr(Start, End - Start);
            Start = End + 1;
            // A line must begin "PCR-NN:" with the colon at index 6 and at least one character
            // after it; anything else is skipped.
            if (Line.size() < 8 || Line.substr(0, 4) != "PCR-" || Line[6] != ':')
                continue;
            if (!IsDecimalDigit(Line[4]) || !IsDecimalDigit(Line[5]))
                continue;
            // Two decimal digits make the index, e.g. "PCR-17:" gives 1 * 10 + 7 = 17.
            const auto Pcr = static_cast<std::uint32_t>((Line[4] - '0') * 10 + (Line[5] - '0'));
            // Only a value of exactly 20 bytes, the size of a SHA-1 digest, is kept; the text
            // after the colon is parsed, so the line "PCR-07: 3A 3F ..." keeps its bytes under PCR
            // 7.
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
    TTpmPcrValues Values = ReadPcrValuesFrom(DefaultTpmClassPath);
    // sysfs values, or a TPM 1.2, end the search here; only a TPM 2.0 whose kernel shows no pcr-
    // folders goes on to ask the TPM itself.
    if (!Values.Values.empty() || Values.TpmVersionMajor == 1)
        return Values;
    // Kernels before 5.12 show a TPM 2.0's PCRs nowhere in sysfs: ask the
    // TPM itself (TPM2_PCR_Read through its device).
    try {
        const std::unique_ptr<TTpmTransport> Transport = OpenTpmTransport("");
        TTpm2Client Client(*Transport);
        return ReadTpmPcrValues(Client);
    } catch (const std::exception&) {
        // Any failure to open or query the TPM returns what sysfs gave, possibly nothing, so an
        // unreachable TPM yields an empty result rather than an exception.
        return Values;
    }
}

bool IsMountPoint(const std::string& Path)
{
    // A mount point lies on another device than its parent folder, or is
    // the parent itself (the root).
    struct stat Status {}, Parent {};
    // lstat does not follow a symbolic link, so a link to a folder is not taken for a mount point.
    if (::lstat(Path.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode))
        return false;
    if (::stat((Path + "/..").c_str(), &Parent) != 0)
        return false;
    // For "/", ".." is "/" itself, so the inodes match; for a mounted ESP, the folder's device
    // differs from its parent's.
    return Status.st_dev != Parent.st_dev || Status.st_ino == Parent.st_ino;
}

std::optional<std::string> MachineEspFolder()
{
    // The ESP is reported only when a file system is mounted at /boot/efi; a plain folder there
    // gives nullopt.
    if (IsMountPoint(DefaultEspMountPoint))
        return std::string(DefaultEspMountPoint);
    return std::nullopt;
}

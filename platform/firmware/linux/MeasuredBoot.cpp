// SPDX-License-Identifier: MIT
#include "LinuxMeasuredBoot.h"

#include "EventLog.h"
#include "ReadOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <dirent.h>

namespace {

// A sysfs attribute holds one page at most, and says that it holds one.
constexpr std::uint64_t SysfsAttributeLimit = 4096;

// The file whole, at most Limit bytes (ReadWholeFile); the system's error
// of a failure, EFBIG past the limit, 0 on success.
int ReadLimited(const std::string& Path, std::uint64_t Limit, std::string& Bytes)
{
    try {
        Bytes = ReadWholeFile(Path, Limit, "a file of the TPM");
        return 0;
    } catch (const EFileTooLarge&) {
        return EFBIG;
    } catch (const EFileProblem& Problem) {
        return Problem.Code() ? Problem.Code().value() : EINVAL;
    }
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

int HexValue(char Character)
{
    if (Character >= '0' && Character <= '9')
        return Character - '0';
    if (Character >= 'a' && Character <= 'f')
        return Character - 'a' + 10;
    if (Character >= 'A' && Character <= 'F')
        return Character - 'A' + 10;
    return -1;
}

// Hex digits (spaces between pairs allowed) as bytes; false for anything else.
bool HexBytes(std::string_view Text, std::string& Bytes)
{
    Bytes.clear();
    int High = -1;
    for (char Character : Text) {
        if (Character == ' ' || Character == '\n')
            continue;
        const int Value = HexValue(Character);
        if (Value < 0)
            return false;
        if (High < 0) {
            High = Value;
        } else {
            Bytes.push_back(static_cast<char>(High * 16 + Value));
            High = -1;
        }
    }
    return High < 0 && !Bytes.empty();
}

}  // namespace

std::string ReadEventLogFile(const std::string& LogPath, const std::string& SecurityfsRoot)
{
    std::string Bytes;
    const int Error = ReadLimited(LogPath, MaxEventLogSize, Bytes);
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
    if (Bytes.empty())
        throw EMeasuredReadError(TMeasuredReadProblem::NoTpm,
                                 Start + "it is empty: the firmware recorded no measurements.");
    return Bytes;
}

TTpmPcrValues ReadPcrValuesFrom(const std::string& TpmClassPath)
{
    TTpmPcrValues Values;
    std::string Text;
    if (ReadLimited(TpmClassPath + "/tpm_version_major", SysfsAttributeLimit, Text) == 0 && !Text.empty() &&
        (Text[0] == '1' || Text[0] == '2'))
        Values.TpmVersionMajor = Text[0] - '0';

    static constexpr std::pair<std::uint16_t, const char*> Banks[] = {
        {TpmAlgorithm::Sha1, "sha1"}, {TpmAlgorithm::Sha256, "sha256"},
        {TpmAlgorithm::Sha384, "sha384"}, {TpmAlgorithm::Sha512, "sha512"}};
    std::string Bytes;
    for (const auto& [Algorithm, Name] : Banks)
        for (std::uint32_t Pcr = 0; Pcr < 24; ++Pcr)
            if (ReadLimited(TpmClassPath + "/pcr-" + Name + "/" + std::to_string(Pcr), SysfsAttributeLimit, Text) == 0 &&
                HexBytes(Text, Bytes))
                Values.Values[{Algorithm, Pcr}] = Bytes;

    // TPM 1.2: one file, lines "PCR-00: 3A 3F ...".
    if (Values.Values.empty() && ReadLimited(TpmClassPath + "/device/pcrs", 65536, Text) == 0) {
        std::size_t Start = 0;
        while (Start < Text.size()) {
            std::size_t End = Text.find('\n', Start);
            if (End == std::string::npos)
                End = Text.size();
            const std::string_view Line = std::string_view(Text).substr(Start, End - Start);
            Start = End + 1;
            if (Line.size() < 8 || Line.substr(0, 4) != "PCR-" || Line[6] != ':')
                continue;
            const int Tens = HexValue(Line[4]), Ones = HexValue(Line[5]);
            if (Tens < 0 || Ones < 0 || Tens > 9 || Ones > 9)
                continue;
            if (HexBytes(Line.substr(7), Bytes) && Bytes.size() == 20)
                Values.Values[{TpmAlgorithm::Sha1, static_cast<std::uint32_t>(Tens * 10 + Ones)}] = Bytes;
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

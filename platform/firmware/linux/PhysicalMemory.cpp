// SPDX-License-Identifier: MIT
#include "PhysicalMemory.h"

#include "Descriptor.h"
#include "Hex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What would let the read succeed, for the reasons a memory device gives.
std::string Advice(const std::string& DevicePath, std::error_code Code)
{
    // An empty code comes only with a Detail, as when CopyRead finds the device ending early, so
    // the advice speaks of the range's end.
    if (!Code)
        return "It does not reach that far: it is no memory device, or the range lies beyond its end.";
    switch (Code.value()) {
    case ENOENT:
        return "This system has no " + DevicePath +
               ": the kernel was built without it (CONFIG_DEVMEM), or it is not made available here, "
               "as in most containers.";
    case EACCES:
        return "Reading physical memory needs root: run the program as root, for example with sudo.";
    case EPERM:
        return "The kernel does not allow it: it runs in lockdown mode (often together with Secure Boot), "
               "restricts " + DevicePath + " (CONFIG_STRICT_DEVMEM), or the program lacks the "
               "CAP_SYS_RAWIO capability. Run it as root on a kernel without lockdown.";
    case EISDIR:
        return DevicePath + " is a directory, not a memory device.";
    case ENXIO:
    case ENODEV:
    case EINVAL:
    case EFAULT:
        return "The device does not give access to this range.";
    default:
        return "Check that " + DevicePath + " is the physical memory device and that it can be read.";
    }
}

std::string RangeText(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count)
{
    // Last is the range's final address: Address 0xF0000 with Count 65536 gives 0xFFFFF. A Count
    // of 0 shows Address at both ends.
    const std::uint64_t Last = Count == 0 ? Address : Address + Count - 1;
    return "Cannot read physical memory " + FormatPrefixedHex(Address, 5) + "-" + FormatPrefixedHex(Last, 5) + " from " + DevicePath;
}

std::string ErrorMessage(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                         std::error_code Code, const std::string& Detail)
{
    // A Detail replaces the system's text for errors that have no code.
    std::string Reason = Detail.empty() ? Code.message() : Detail;
    return RangeText(DevicePath, Address, Count) + ": " + Reason + ". " + Advice(DevicePath, Code);
}

// Lockdown refuses every program alike, so only EPERM with a known lockdown mode is told as
// lockdown.
bool IsLockdownRefusal(std::error_code Code, const TMachineReadFacts& Facts)
{
    return Facts.LockdownMode && Code == std::error_code(EPERM, std::system_category());
}

bool IsRefusalOrAbsence(std::error_code Code)
{
    // These are the cases where pointing to the TPM event log helps: the device refused or absent.
    // The category check keeps a value from another category that equals EPERM from matching.
    return Code.category() == std::system_category() &&
           (Code.value() == EPERM || Code.value() == EACCES || Code.value() == ENOENT);
}

std::string MachineMessage(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                           std::error_code Code, const TMachineReadFacts& Facts)
{
    std::string Message;
    if (IsLockdownRefusal(Code, Facts))
        Message = RangeText(DevicePath, Address, Count) + ": the kernel runs in " + *Facts.LockdownMode +
                  " lockdown mode, which refuses " + DevicePath +
                  " to every program, root's included (Secure Boot often turns it on).";
    else
        Message = ErrorMessage(DevicePath, Address, Count, Code, {});
    // The pointer to the event log is added after either message, the lockdown one included.
    if (Facts.EventLogPresent && IsRefusalOrAbsence(Code))
        Message += " The TPM's event log is there: fwreport-cli --measured, run as root, shows the "
                   "firmware's measured boot.";
    return Message;
}

[[noreturn]] void Fail(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count, int Error)
{
    // Every system failure passes through here, so the error carries a system_category code that
    // ThrowForMachine and ReadWithPrivilegeIfNeeded can test.
    throw EPhysicalMemoryError(DevicePath, Address, Count, std::error_code(Error, std::system_category()));
}

TDescriptor OpenDevice(const std::string& Path)
{
    // open is retried while a signal interrupts it; O_CLOEXEC keeps the descriptor out of any
    // process the program starts.
    int Descriptor;
    do
        Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    while (Descriptor < 0 && errno == EINTR);
    return TDescriptor(Descriptor);
}

// Copies the range out of a read-only mapping of its pages. Returns false
// when the device cannot be mapped, so that the caller reads it instead.
bool CopyMapped(int Descriptor, std::uint64_t Address, std::uint64_t Count, char* Out)
{
    const long PageSize = ::sysconf(_SC_PAGESIZE);
    if (PageSize <= 0)
        return false;
    // mmap needs a page-aligned offset, so Start rounds Address down: with 4096-byte pages,
    // Address 0xF0010 gives Start 0xF0000 and Length Count + 16.
    const std::uint64_t Start = Address / static_cast<std::uint64_t>(PageSize) * PageSize;
    const std::uint64_t Length = Address + Count - Start;
    // mmap takes a size_t length; a range too long for it falls back to reading.
    if (Length > std::numeric_limits<std::size_t>::max())
        return false;
    void* Mapping = ::mmap(nullptr, Length, PROT_READ, MAP_SHARED, Descriptor, static_cast<off_t>(Start));
    if (Mapping == MAP_FAILED)
        return false;
    // The copy starts Address - Start bytes into the mapping, past the rounding.
    std::memcpy(Out, static_cast<const char*>(Mapping) + (Address - Start), Count);
    ::munmap(Mapping, Length);
    return true;
}

void CopyRead(const std::string& DevicePath, int Descriptor, std::uint64_t Address, std::uint64_t Count,
              char* Out)
{
    std::uint64_t Done = 0;
    while (Done < Count) {
        // pread may return fewer bytes than asked; the loop asks again for what is left, at most 1
        // GiB at a time, at the offset just past what it has.
        const std::uint64_t Wanted = std::min<std::uint64_t>(Count - Done, 1u << 30);
        const ssize_t Got = ::pread(Descriptor, Out + Done, Wanted, static_cast<off_t>(Address + Done));
        if (Got < 0) {
            if (errno == EINTR)
                continue;
            Fail(DevicePath, Address, Count, errno);
        }
        // A read of 0 bytes means the device or file ends before the range does; there is no errno
        // for that, so the error carries an empty code and this Detail.
        if (Got == 0)
            throw EPhysicalMemoryError(DevicePath, Address, Count, {},
                                       "the device ends after " + std::to_string(Done) + " of the " +
                                           std::to_string(Count) + " bytes");
        Done += static_cast<std::uint64_t>(Got);
    }
}

}  // namespace

EPhysicalMemoryError::EPhysicalMemoryError(const std::string& DevicePath, std::uint64_t Address,
                                           std::uint64_t Count, std::error_code Code, const std::string& Detail)
    : std::runtime_error(ErrorMessage(DevicePath, Address, Count, Code, Detail)), ErrorCode(Code)
{
}

EPhysicalMemoryError::EPhysicalMemoryError(const std::string& DevicePath, std::uint64_t Address,
                                           std::uint64_t Count, std::error_code Code,
                                           const TMachineReadFacts& Facts)
    : std::runtime_error(MachineMessage(DevicePath, Address, Count, Code, Facts)), ErrorCode(Code)
{
}

TMachineReadFacts ReadMachineReadFacts(const std::string& LockdownPath, const std::string& EventLogPath)
{
    TMachineReadFacts Facts;
    std::ifstream File(LockdownPath);
    std::string Word;
    // The lockdown file lists the modes with the active one in brackets, e.g. "none [integrity]
    // confidentiality" gives "integrity"; "[none]" leaves LockdownMode empty, and a file that
    // cannot be opened yields no word at all.
    while (File >> Word)
        if (Word.size() > 2 && Word.front() == '[' && Word.back() == ']') {
            Word = Word.substr(1, Word.size() - 2);
            if (Word != "none")
                Facts.LockdownMode = Word;
            break;
        }
    struct stat Status {};
    // Only a regular file counts as the event log being present.
    Facts.EventLogPresent = ::stat(EventLogPath.c_str(), &Status) == 0 && S_ISREG(Status.st_mode);
    return Facts;
}

void ThrowForMachine(const EPhysicalMemoryError& Error, const std::string& DevicePath, std::uint64_t Address,
                     std::uint64_t Count, const TMachineReadFacts& Facts)
{
    const std::error_code Code = Error.Code();
    // Facts are used only where they change the message; any other error is rethrown with its own
    // message.
    if (IsLockdownRefusal(Code, Facts) || (Facts.EventLogPresent && IsRefusalOrAbsence(Code)))
        throw EPhysicalMemoryError(DevicePath, Address, Count, Code, Facts);
    throw Error;
}

std::string ReadPhysicalMemory(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                               TPhysicalMemoryAccess Access)
{
    // An empty range opens nothing and returns an empty string.
    if (Count == 0)
        return {};
    const std::uint64_t OffsetLimit = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // The checks come before the device is opened; comparing Count with OffsetLimit - Address
    // keeps Address + Count from overflowing, so every offset used later fits off_t.
    if (Address > OffsetLimit || Count > OffsetLimit - Address || Count > std::string().max_size())
        Fail(DevicePath, Address, Count, EINVAL);

    const TDescriptor Device = OpenDevice(DevicePath);
    if (!Device.Valid())
        Fail(DevicePath, Address, Count, errno);
    struct stat Status {};
    if (::fstat(Device.Native(), &Status) != 0)
        Fail(DevicePath, Address, Count, errno);
    // A directory can be opened read-only, so it is caught here with EISDIR before any read.
    if (S_ISDIR(Status.st_mode))
        Fail(DevicePath, Address, Count, EISDIR);

    std::string Bytes(Count, '\0');
    // Touching a mapped page past the end of a regular file raises SIGBUS, so
    // a file that ends too early is only read, which reports it.
    const bool MayMap = Access == TPhysicalMemoryAccess::MapOrRead &&
                        (!S_ISREG(Status.st_mode) ||
                         static_cast<std::uint64_t>(Status.st_size) >= Address + Count);
    // A device or long-enough file is mapped first; when mapping is not allowed or fails for any
    // reason, the same range is read with pread instead.
    if (!MayMap || !CopyMapped(Device.Native(), Address, Count, Bytes.data()))
        CopyRead(DevicePath, Device.Native(), Address, Count, Bytes.data());
    return Bytes;
}

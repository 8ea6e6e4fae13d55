// Reading physical memory through a memory device such as /dev/mem. The
// device path is a parameter so that the reader can be pointed at a file
// standing in for memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

// The system's memory device: its byte at offset N is physical address N.
inline constexpr char PhysicalMemoryDevice[] = "/dev/mem";

// How ReadPhysicalMemory gets the bytes: map the page-aligned range and copy
// it, falling back to read() where the device cannot be mapped; or read()
// only.
enum class TPhysicalMemoryAccess { MapOrRead, Read };

// A range of physical memory that could not be read. The message names the
// range, the device, the operating system's reason and what would help.
class EPhysicalMemoryError : public std::runtime_error {
public:
    // Code is the operating system's reason; Detail replaces its text where
    // there is no such code (a device that ends too early).
    EPhysicalMemoryError(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                         std::error_code Code, const std::string& Detail = {});
    std::error_code Code() const { return ErrorCode; }

private:
    std::error_code ErrorCode;
};

// Returns the Count bytes stored at physical addresses Address onward, read
// from DevicePath, whose byte at offset N is physical address N. The device
// is opened read-only; nothing is written. Throws EPhysicalMemoryError.
std::string ReadPhysicalMemory(const std::string& DevicePath, std::uint64_t Address, std::uint64_t Count,
                               TPhysicalMemoryAccess Access = TPhysicalMemoryAccess::MapOrRead);

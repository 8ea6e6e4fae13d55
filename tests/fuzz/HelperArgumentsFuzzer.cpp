// The root helper fwreport-read-firmware on any command line: its own entry,
// built here under another name, with a stand-in ReadFirmware that aborts
// when it is asked for anything outside the segment 0xF0000-0xFFFFF (or for
// nothing). The input is split into arguments at each zero byte. Whatever
// they are, the helper either refuses them (status 2) without reading, or
// reads exactly once, inside the segment, and succeeds.
#include "FuzzCheck.h"

#include "Firmware.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The helper's main, renamed by the build.
int ReadFirmwareHelperMain(int ArgumentCount, char** Arguments);

namespace {

int Reads = 0;

}  // namespace

std::string ReadFirmware(std::uint32_t Address, std::uint32_t Count)
{
    // Checked here on its own, not by RequireFirmwareRange, which the helper
    // is meant to have called.
    FUZZ_CHECK(Count >= 1);
    FUZZ_CHECK(Address >= FirmwareRegionAddress);
    FUZZ_CHECK(std::uint64_t{Address} + Count <= std::uint64_t{FirmwareRegionAddress} + FirmwareRegionSize);
    ++Reads;
    return std::string(Count, '\xF0');
}

std::string FirmwareSourceName()
{
    return "the stand-in reader";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The bytes the helper writes go nowhere.
    const int Null = ::open("/dev/null", O_WRONLY);
    FUZZ_CHECK(Null >= 0 && ::dup2(Null, STDOUT_FILENO) == STDOUT_FILENO);
    ::close(Null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::vector<std::string> Words{"fwreport-read-firmware"};
    const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
    std::size_t Start = 0;
    while (Start < Input.size()) {
        const std::size_t End = std::min(Input.find('\0', Start), Input.size());
        Words.emplace_back(Input.substr(Start, End - Start));
        Start = End + 1;
    }
    std::vector<char*> Arguments;
    for (std::string& Word : Words)
        Arguments.push_back(Word.data());
    Arguments.push_back(nullptr);

    Reads = 0;
    const int Status = ReadFirmwareHelperMain(static_cast<int>(Words.size()), Arguments.data());
    FUZZ_CHECK(Status == 0 || Status == 2);
    FUZZ_CHECK(Reads == (Status == 0 ? 1 : 0));
    FUZZ_CHECK(Status == 2 || Words.size() == 3);
    return 0;
}

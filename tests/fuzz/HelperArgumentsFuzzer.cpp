// The root helper's command line, "fwreport-read-firmware ADDRESS COUNT", on
// any arguments: the input is split into them at each zero byte. What
// ParseHelperArguments accepts goes to a stand-in reader that aborts when
// asked for anything outside the segment 0xF0000-0xFFFFF, or for nothing.
// Beside that, a second reading of the documented grammar (decimal, or
// hexadecimal after 0x or 0X, digits only, at most 32 bits) must agree with
// the parser on every command line: what it accepts, with the same numbers,
// and what it refuses, with one line that says why.
#include "FuzzCheck.h"

#include "FirmwareSegment.h"
#include "HelperArguments.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void StandInRead(std::uint32_t Address, std::uint32_t Count)
{
    FUZZ_CHECK(Count >= 1);
    FUZZ_CHECK(Address >= FirmwareRegionAddress);
    FUZZ_CHECK(std::uint64_t{Address} + Count <= std::uint64_t{FirmwareRegionAddress} + FirmwareRegionSize);
}

std::optional<std::uint32_t> Number(std::string_view Text)
{
    int Base = 10;
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    if (Text.empty())
        return std::nullopt;
    for (const char Character : Text) {
        const bool Decimal = Character >= '0' && Character <= '9';
        const bool Hex = (Character >= 'a' && Character <= 'f') || (Character >= 'A' && Character <= 'F');
        if (!Decimal && !(Base == 16 && Hex))
            return std::nullopt;
    }
    std::uint32_t Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
    if (Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    return Value;
}

}  // namespace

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
    std::vector<const char*> Arguments;
    for (const std::string& Word : Words)
        Arguments.push_back(Word.c_str());
    Arguments.push_back(nullptr);

    const THelperRequest Request = ParseHelperArguments(static_cast<int>(Words.size()), Arguments.data());

    std::optional<std::uint32_t> Address, Count;
    if (Words.size() == 3) {
        Address = Number(Words[1]);
        Count = Number(Words[2]);
    }
    const bool Valid = Address && Count && *Count >= 1 &&
                       std::uint64_t{*Address} >= FirmwareRegionAddress &&
                       std::uint64_t{*Address} + *Count <= std::uint64_t{FirmwareRegionAddress} + FirmwareRegionSize;
    if (Request.Refusal.empty()) {
        FUZZ_CHECK(Valid && Request.Address == *Address && Request.Count == *Count);
        StandInRead(Request.Address, Request.Count);
    } else {
        FUZZ_CHECK(!Valid);
        FUZZ_CHECK(Request.Refusal.find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}

#include "FirmwareReport.h"

#include "Base64.h"
#include "SHA1.h"

#include <array>
#include <stdexcept>

namespace {

constexpr std::uint8_t StartByte = 1;  // may open a run
constexpr std::uint8_t RunByte = 2;    // may continue a run

// One lookup per byte keeps the scan to a load and a test. 0xA9 and 0xB8 are
// the copyright sign in code pages 1252 and 850; every other high byte, tab
// and DEL are neither class, so they end a run and open none.
constexpr std::array<std::uint8_t, 256> MakeByteClasses()
{
    std::array<std::uint8_t, 256> Classes{};
    for (int B = 0x21; B <= 0x7E; ++B)
        Classes[B] = StartByte | RunByte;
    Classes[0xA9] = StartByte | RunByte;
    Classes[0xB8] = StartByte | RunByte;
    Classes[0x20] = RunByte;
    Classes[0x0A] = RunByte;
    Classes[0x0D] = RunByte;
    return Classes;
}

constexpr std::array<std::uint8_t, 256> ByteClasses = MakeByteClasses();

// Space, CR and LF (and anything else up to 0x20) carry nothing at the end
// of a line.
std::size_t LengthWithoutTrailingBlanks(std::string_view Text)
{
    std::size_t Length = Text.size();
    while (Length > 0 && static_cast<unsigned char>(Text[Length - 1]) <= 0x20)
        --Length;
    return Length;
}

}  // namespace

std::vector<TFirmwareText> FindFirmwareTexts(std::string_view Window, std::uint32_t WindowAddress)
{
    // Every byte must have a 32-bit physical address.
    if (Window.size() > 0x100000000ull - WindowAddress)
        throw std::invalid_argument("The firmware window of " + std::to_string(Window.size()) +
                                    " bytes at address " + std::to_string(WindowAddress) +
                                    " reaches past the 4 GiB address space.");

    std::vector<TFirmwareText> Texts;
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Window.data());
    const std::size_t Size = Window.size();
    std::size_t At = 0;
    while (At < Size) {
        if (!(ByteClasses[Bytes[At]] & StartByte)) {
            ++At;
            continue;
        }
        const std::size_t Start = At++;  // a start byte is also a run byte
        while (At < Size && (ByteClasses[Bytes[At]] & RunByte))
            ++At;
        if (At == Size)
            break;  // no terminator before the end: not a text
        if (Bytes[At] == 0x00 && At - Start >= FirmwareTextMinLength) {
            const std::string_view Run = Window.substr(Start, At - Start);
            Texts.push_back({static_cast<std::uint32_t>(WindowAddress + Start),
                             std::string(Run.substr(0, LengthWithoutTrailingBlanks(Run)))});
        }
        // The byte that ended the run is no start byte, so skip it.
        ++At;
    }
    return Texts;
}

std::string BuildFirmwareListing(const std::vector<TFirmwareText>& Texts)
{
    std::string Listing;
    for (const TFirmwareText& Entry : Texts) {
        Listing += Entry.Text;
        Listing += "\r\n";
    }
    // Takes away the line break after the last text (and whatever blanks a
    // caller's last text may still end with).
    Listing.resize(LengthWithoutTrailingBlanks(Listing));
    return Listing;
}

std::string FirmwareFingerprint(std::string_view Region)
{
    TSHA1Context Context;
    TSHA1Digest Digest;
    SHA1Init(Context);
    SHA1Update(Context, Region.data(), Region.size());
    SHA1Final(Context, Digest);  // leaves Context zeroed

    std::string Fingerprint;
    Base64Encode(std::string(Digest.begin(), Digest.end()), Fingerprint);
    return Fingerprint;
}

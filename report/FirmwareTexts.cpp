// SPDX-License-Identifier: MIT
#include "FirmwareTexts.h"

#include "Base64.h"
#include "ListingAlphabet.h"

#include <stdexcept>

namespace {

std::size_t LengthWithoutTrailingBlanks(std::string_view Text)
{
    std::size_t Length = Text.size();
    while (Length > 0 && IsTrailingBlank(static_cast<std::uint8_t>(Text[Length - 1])))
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

    // Equivalent to scanning forward byte by byte, opening a run on a start
    // byte and closing it on the first byte that is no run byte, but driven
    // by the terminators: a zero at Z ends a listed text exactly when the
    // stretch of run bytes just before it holds a start byte S with
    // Z - S >= 8. A forward scan is closed where that stretch begins (the
    // byte before it, no run byte, ended any run and opened none), stays
    // closed over the stretch's leading blanks (run bytes that are no start
    // bytes), opens at S and is still open at Z. Looking back from the few
    // zeros that follow a run byte avoids a hard-to-predict branch at the end
    // of every short run in code bytes. A run with no zero after it is never
    // looked at, so one still open at the end of Window is dropped.
    std::vector<TFirmwareText> Texts;
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Window.data());
    for (std::size_t Z = FirmwareTextMinLength; Z < Window.size(); ++Z) {
        if (Bytes[Z] != 0x00 || !StandsInListedText(Bytes[Z - 1]))
            continue;
        std::size_t Begin = Z - 1;
        while (Begin > 0 && StandsInListedText(Bytes[Begin - 1]))
            --Begin;
        std::size_t Start = Begin;
        while (Start < Z && !OpensListedText(Bytes[Start]))
            ++Start;
        if (Z - Start >= FirmwareTextMinLength) {
            const std::string_view Run = Window.substr(Start, Z - Start);
            Texts.push_back({static_cast<std::uint32_t>(WindowAddress + Start),
                             std::string(Run.substr(0, LengthWithoutTrailingBlanks(Run)))});
        }
    }
    return Texts;
}

std::string BuildFirmwareListing(const std::vector<TFirmwareText>& Texts, std::string_view LineEnd)
{
    std::string Listing;
    for (const TFirmwareText& Entry : Texts) {
        Listing += Entry.Text;
        Listing += LineEnd;
    }
    // Takes away the line break after the last text (and whatever blanks a
    // caller's last text may still end with).
    Listing.resize(LengthWithoutTrailingBlanks(Listing));
    return Listing;
}

TSHA1Digest FirmwareDigest(std::string_view Region)
{
    TSHA1Context Context;
    TSHA1Digest Digest;
    SHA1Init(Context);
    SHA1Update(Context, Region.data(), Region.size());
    SHA1Final(Context, Digest);  // leaves Context zeroed
    return Digest;
}

std::string FirmwareFingerprint(const TSHA1Digest& Digest)
{
    std::string Fingerprint;
    Base64Encode(std::string(Digest.begin(), Digest.end()), Fingerprint);
    return Fingerprint;
}

std::string FirmwareFingerprint(std::string_view Region)
{
    return FirmwareFingerprint(FirmwareDigest(Region));
}

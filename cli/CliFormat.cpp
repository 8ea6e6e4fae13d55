#include "CliFormat.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace {

// Code points of 0x80..0x9F; the rest of code page 1252 is Latin-1.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& Out, char16_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

std::string FormatPlainListing(const TCliReport& Report, std::string_view Newline)
{
    std::string Listing = BuildFirmwareListing(Report.Texts);
    if (Listing.empty())
        return Listing;
    std::string Text = Cp1252ToUtf8(NormaliseLineBreaks(Listing, Newline));
    Text.append(Newline);
    return Text;
}

std::string FormatJson(const TCliReport& Report, std::string_view Newline)
{
    // ordered_json keeps the members in the documented order.
    nlohmann::ordered_json Strings = nlohmann::ordered_json::array();
    for (const TFirmwareText& Text : Report.Texts)
        Strings.push_back({{"address", Text.Address}, {"text", Cp1252ToUtf8(Text.Text)}});

    nlohmann::ordered_json Object;
    Object["source"] = Report.Source;
    Object["fingerprint"] = Report.Fingerprint;
    Object["sha1"] = HexDigest(Report.Digest);
    Object["strings"] = std::move(Strings);

    // The source is a path as the OS gave it and need not be valid UTF-8;
    // replacing a bad sequence with U+FFFD beats refusing the whole report.
    std::string Json = Object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Line breaks inside strings are escaped, so every raw LF is layout.
    std::string Text = NormaliseLineBreaks(Json, Newline);
    Text.append(Newline);
    return Text;
}

void RequireSize(std::string_view Bytes, std::size_t Size, const char* What)
{
    if (Bytes.size() != Size)
        throw std::invalid_argument(std::string(What) + " must be " + std::to_string(Size) + " bytes, not " +
                                    std::to_string(Bytes.size()));
}

}  // namespace

TCliReport BuildCliReport(std::string Source, std::string_view StringsWindow, std::string_view Region)
{
    RequireSize(StringsWindow, FirmwareStringsSize, "the firmware's top 8 KiB");
    RequireSize(Region, FirmwareRegionSize, "the firmware region");
    TCliReport Report;
    Report.Source = std::move(Source);
    Report.Texts = FindFirmwareTexts(StringsWindow, FirmwareStringsAddress);
    Report.Fingerprint = FirmwareFingerprint(Region);

    TSHA1Context Context;
    SHA1Init(Context);
    SHA1Update(Context, Region.data(), Region.size());
    SHA1Final(Context, Report.Digest);
    return Report;
}

TCliReport BuildCliReport(std::string Source, std::string_view Region)
{
    RequireSize(Region, FirmwareRegionSize, "the firmware region");
    return BuildCliReport(std::move(Source),
                          Region.substr(FirmwareStringsAddress - FirmwareRegionAddress, FirmwareStringsSize), Region);
}

std::string FormatCliReport(const TCliReport& Report, TOutputMode Mode, std::string_view Newline)
{
    switch (Mode) {
    case TOutputMode::Strings:
        return FormatPlainListing(Report, Newline);
    case TOutputMode::Fingerprint:
        return Report.Fingerprint + std::string(Newline);
    case TOutputMode::Json:
        return FormatJson(Report, Newline);
    case TOutputMode::Full:
        break;
    }
    std::string Text = FormatPlainListing(Report, Newline);
    Text.append(Newline);
    Text.append("fingerprint: ").append(Report.Fingerprint).append(Newline);
    return Text;
}

std::string Cp1252ToUtf8(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (char Character : Text) {
        const auto Byte = static_cast<std::uint8_t>(Character);
        AppendUtf8(Out, Byte >= 0x80 && Byte < 0xA0 ? Cp1252High[Byte - 0x80] : char16_t{Byte});
    }
    return Out;
}

std::string NormaliseLineBreaks(std::string_view Text, std::string_view Newline)
{
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        const char Character = Text[Index];
        if (Character == '\r') {
            if (Index + 1 < Text.size() && Text[Index + 1] == '\n')
                ++Index;
            Out.append(Newline);
        } else if (Character == '\n') {
            Out.append(Newline);
        } else {
            Out.push_back(Character);
        }
    }
    return Out;
}

std::string HexDigest(const TSHA1Digest& Digest)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    Hex.reserve(2 * Digest.size());
    for (std::uint8_t Byte : Digest) {
        Hex.push_back(Digits[Byte >> 4]);
        Hex.push_back(Digits[Byte & 0x0F]);
    }
    return Hex;
}

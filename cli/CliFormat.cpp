#include "CliFormat.h"

#include "CliMetrics.h"
#include "Firmware.h"
#include "StructuresFormat.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

namespace {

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
    // Later members only: the first four stay as they were.
    AppendStructureMembers(Object, Report.Structures);
    // Last, and one string: where a later comparison finds a change.
    Object["blocks"] = SegmentBlocksHex(Report.Blocks);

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
    Report.Digest = FirmwareDigest(Region);
    Report.Fingerprint = FirmwareFingerprint(Report.Digest);
    Report.Structures = FindFirmwareStructures(Region);
    Report.Blocks = SegmentBlockDigests(Region);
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
    case TOutputMode::Structures:
        return FormatStructureLines(Report.Structures, Newline);
    case TOutputMode::Json:
        return FormatJson(Report, Newline);
    case TOutputMode::Metrics:
        return FormatMetrics(&Report, nullptr);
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
        AppendUtf8(Out, CodePage1252Character(Byte));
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

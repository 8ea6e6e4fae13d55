// SPDX-License-Identifier: MIT
#include "FirmwareSegment.h"
#include "FirmwareTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#if FWREPORT_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

using namespace std::string_literals;

namespace {

// Scans the window as if it started at FirmwareStringsAddress and joins the texts with CR LF, so
// each case expects one string.
std::string Listing(const std::string& Window)
{
    return BuildFirmwareListing(FindFirmwareTexts(Window, FirmwareStringsAddress), "\r\n");
}

struct TScanCase {
    const char* What;
    std::string Window;
    std::string Expected;  // the listing
};

TEST(FirmwareTexts, ListingOfEdgeCases)
{
    // A run opens on a byte in 0x21..0x7E or on 0xA9 or 0xB8, and continues through those bytes
    // plus space, CR and LF. It is listed only if a zero ends it and it spans at least eight
    // bytes. Trailing blanks are trimmed after that length check. For example, "ABCD    \0" spans
    // 8 bytes, so it counts, and it is listed as "ABCD". With "\x01  ABCDEF\0" the run only opens
    // at A, so it spans 6 bytes and is dropped.
    const TScanCase Cases[] = {
        {"seven bytes are too short", "ABCDEFG\0"s, ""},
        {"eight bytes are enough", "ABCDEFGH\0"s, "ABCDEFGH"},
        {"the length counts the whole run", "\0Copyright (C) 1999 Example\0"s,
         "Copyright (C) 1999 Example"},
        {"0xFF ends a run, scan goes on", "ABCDEFGHIJ\xFF" "KLMNOPQR\0"s, "KLMNOPQR"},
        {"0x01 ends a run", "ABCDEFGHIJ\x01" "KLMNOPQR\0"s, "KLMNOPQR"},
        {"tab ends a run", "ABCDEFGHIJ\tKLMNOPQR\0"s, "KLMNOPQR"},
        {"0x80 ends a run", "ABCDEFGHIJ\x80" "KLMNOPQR\0"s, "KLMNOPQR"},
        {"DEL ends a run", "ABCDEFGHIJ\x7F" "KLMNOPQR\0"s, "KLMNOPQR"},
        {"one zero between two texts", "ABCDEFGH\0IJKLMNOP\0"s, "ABCDEFGH\r\nIJKLMNOP"},
        {"texts in address order", "\0\0Second??\0\xFF" "Third!!!\0"s, "Second??\r\nThird!!!"},
        {"spaces open nothing", "\x01  ABCDEFGH\0"s, "ABCDEFGH"},
        {"leading spaces do not count", "\x01  ABCDEF\0"s, ""},
        {"CR and LF open nothing", "\xFF\r\nABCDEF\0"s, ""},
        {"trailing spaces count, then go", "ABCD    \0"s, "ABCD"},
        {"trailing CR LF count, then go", "ABCDEF\r\n\0"s, "ABCDEF"},
        {"0xA9 is kept", "Copyright \xA9 1999\0"s, "Copyright \xA9 1999"},
        {"0xB8 opens and is kept", "\xB8 1999 Example\0"s, "\xB8 1999 Example"},
        {"0xAE ends a run unlisted", "ABCDEFGHIJ\xAE\0"s, ""},
        {"after 0xAE a new run", "Trademark\xAE" "ABCDEFGH\0"s, "ABCDEFGH"},
        {"a run open at the end is dropped", "ABCDEFGH\0IJKLMNOPQRST"s, "ABCDEFGH"},
        {"nothing qualifies", std::string(8192, '\0'), ""},
        {"nothing but binary", "\xFF\xFF\xEA\x5B\xE0\x00\xF0\x00\x00"s, ""},
        {"CR LF inside a text stays", "Line one\r\nLine two\0"s, "Line one\r\nLine two"},
        {"lone LF inside a text stays", "First\nSecond\0"s, "First\nSecond"},
    };
    for (const TScanCase& Case : Cases)
        EXPECT_EQ(Listing(Case.Window), Case.Expected) << Case.What;
}

// A full 8 KiB window with texts at its first byte, in the middle and
// against its end, in the layout the firmware has.
TEST(FirmwareTexts, AddressesOfTextsInAFullWindow)
{
    // 0xFF never opens or continues a run, so only the three placed texts can be listed.
    std::string Window(FirmwareStringsSize, '\xFF');
    auto Put = [&](std::size_t Offset, const std::string& Bytes) {
        Window.replace(Offset, Bytes.size(), Bytes);
    };
    Put(0x0000, "FirstText\0"s);
    Put(0x1234, "Award BIOS v6.00PG \0"s);
    Put(0x1FF0, "Last text here\0"s);  // its zero is the window's last byte

    // Each address is the window's base plus the text's offset: 0xFE000 + 0x1234 gives 0xFF234.
    const std::vector<TFirmwareText> Texts = FindFirmwareTexts(Window, FirmwareStringsAddress);
    ASSERT_EQ(Texts.size(), 3u);
    EXPECT_EQ(Texts[0].Address, 0xFE000u);
    EXPECT_EQ(Texts[0].Text, "FirstText");
    EXPECT_EQ(Texts[1].Address, 0xFF234u);
    // The trailing space of "v6.00PG " is trimmed.
    EXPECT_EQ(Texts[1].Text, "Award BIOS v6.00PG");
    EXPECT_EQ(Texts[2].Address, 0xFFFF0u);
    EXPECT_EQ(Texts[2].Text, "Last text here");
    EXPECT_EQ(BuildFirmwareListing(Texts, "\r\n"), "FirstText\r\nAward BIOS v6.00PG\r\nLast text here");
}

TEST(FirmwareTexts, RunOpenAtTheLastByteIsDropped)
{
    std::string Window(FirmwareStringsSize, '\0');
    // The twelve printable bytes reach the window's last byte with no zero after them, so the run
    // never closes.
    Window.replace(FirmwareStringsSize - 12, 12, "No end here!");
    EXPECT_TRUE(FindFirmwareTexts(Window, FirmwareStringsAddress).empty());
}

// The rule read literally: scan forward, one byte at a time, a run opened by
// a start byte and ended by the first byte that is no run byte.
std::vector<TFirmwareText> ForwardScan(const std::string& Window, std::uint32_t WindowAddress)
{
    // The bytes that may open a run.
    auto IsStart = [](unsigned char B) { return (B >= 0x21 && B <= 0x7E) || B == 0xA9 || B == 0xB8; };
    // Bytes that may continue an open run but not open one.
    auto IsRun = [&](unsigned char B) { return IsStart(B) || B == 0x20 || B == 0x0D || B == 0x0A; };
    std::vector<TFirmwareText> Texts;
    bool Open = false;
    std::size_t Start = 0;
    for (std::size_t At = 0; At < Window.size(); ++At) {
        const auto B = static_cast<unsigned char>(Window[At]);
        // While closed, each byte is a candidate start; Open becomes true only for a start byte,
        // and Start records its index.
        if (!Open) {
            Open = IsStart(B);
            Start = At;
        } else if (!IsRun(B)) {
            Open = false;
            // Any non-run byte closes the run, but only a zero lists it, and the length is
            // measured before trimming.
            if (B == 0x00 && At - Start >= 8) {
                std::string Text = Window.substr(Start, At - Start);
                // Removes trailing bytes at or below 0x20; within a run these can only be space,
                // CR or LF.
                while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 0x20)
                    Text.pop_back();
                Texts.push_back({static_cast<std::uint32_t>(WindowAddress + Start), Text});
            }
        }
    }
    return Texts;
}

// Windows drawn from the bytes that matter (letters, blanks, zeros, other
// terminators, the two kept high bytes and one that is not), so runs of every
// length, blank-led stretches and near-misses are common.
TEST(FirmwareTexts, AgreesWithAForwardScanOnMixedWindows)
{
    // The 16 A's make runs frequent, while blanks, zeros, terminators and the three high bytes
    // keep breaking them. The alphabet is 33 bytes long.
    const std::string Alphabet = "AAAAAAAAAAAAAAAA    \r\n\t\0\0\0\0\xFF\x01\x7F\xA9\xB8\xAE"s;
    // A fixed seed makes every round reproducible.
    std::uint32_t Seed = 31337;
    std::size_t Listed = 0;
    for (int Round = 0; Round < 300; ++Round) {
        // Odd rounds use 64-byte windows and even rounds use 600-byte windows.
        std::string Window(Round % 2 ? 64 : 600, '\0');
        for (char& Byte : Window) {
            // A linear congruential step, taken modulo 2^32 by the wraparound of uint32_t.
            Seed = Seed * 1664525u + 1013904223u;
            // The high bits are used because the low bits of such a generator repeat in short
            // cycles.
            Byte = Alphabet[(Seed >> 16) % Alphabet.size()];
        }
        const std::vector<TFirmwareText> Expected = ForwardScan(Window, FirmwareStringsAddress);
        const std::vector<TFirmwareText> Found = FindFirmwareTexts(Window, FirmwareStringsAddress);
        Listed += Expected.size();
        // Stops the test when the counts differ, so the indexing below stays in range.
        ASSERT_EQ(Found.size(), Expected.size()) << "round " << Round;
        for (std::size_t I = 0; I < Found.size(); ++I) {
            EXPECT_EQ(Found[I].Address, Expected[I].Address) << "round " << Round << ", text " << I;
            EXPECT_EQ(Found[I].Text, Expected[I].Text) << "round " << Round << ", text " << I;
        }
    }
    // Guards against windows so noisy that too few texts are compared.
    EXPECT_GT(Listed, 300u) << "the windows should hold texts to compare";
}

TEST(FirmwareTexts, WindowPastTheAddressSpaceIsAnError)
{
    const std::string Window(16, '\0');
    // A 16-byte window at 0xFFFFFFF1 would reach past 0xFFFFFFFF, while one at 0xFFFFFFF0 ends
    // exactly on it.
    EXPECT_THROW(FindFirmwareTexts(Window, 0xFFFFFFF1u), std::invalid_argument);
    EXPECT_NO_THROW(FindFirmwareTexts(Window, 0xFFFFFFF0u));
}

TEST(FirmwareListing, JoinsWithTheLineEndItIsGivenAndNoneAfterTheLast)
{
    const std::vector<TFirmwareText> Three = {{0xFE000, "One text"}, {0xFE100, "Two text"}, {0xFE200, "Three!!!"}};
    for (const char* LineEnd : {"\r\n", "\n"}) {
        EXPECT_EQ(BuildFirmwareListing({}, LineEnd), "");
        EXPECT_EQ(BuildFirmwareListing({{0xFE000, "Only one"}}, LineEnd), "Only one");
        EXPECT_EQ(BuildFirmwareListing(Three, LineEnd),
                  std::string("One text") + LineEnd + "Two text" + LineEnd + "Three!!!");
    }
}

// Twenty bytes are 160 bits. Base64 spreads them over 27 characters (162 bits), so the 27th
// character carries 4 data bits and 2 zero bits, and its index is a multiple of 4: A=0, E=4, and
// so on.
const std::set<char> TwentySeventhCharacters = {'A', 'E', 'I', 'M', 'Q', 'U', 'Y', 'c',
                                                'g', 'k', 'o', 's', 'w', '0', '4', '8'};

// Fills a whole region with the top byte of each generator step, so each seed gives a different,
// reproducible region.
std::string MixedRegion(std::uint32_t Seed)
{
    std::string Region(FirmwareRegionSize, '\0');
    for (char& Byte : Region) {
        Seed = Seed * 1664525u + 1013904223u;
        Byte = static_cast<char>(Seed >> 24);
    }
    return Region;
}

// Reads two hex characters per byte, so 40 characters give the 20 digest bytes; std::stoul throws
// on a non-hex pair.
TSHA1Digest DigestFromHex(std::string_view Hex)
{
    TSHA1Digest Digest{};
    for (std::size_t Index = 0; Index < Digest.size(); ++Index)
        Digest[Index] = static_cast<std::uint8_t>(std::stoul(std::string(Hex.substr(2 * Index, 2)), nullptr, 16));
    return Digest;
}

TEST(FirmwareFingerprint, KnownAnswers)
{
    // From sha1sum and base64 over the same 65,536 bytes: the digest, the
    // fingerprint derived from it, and the fingerprint of the region agree.
    const struct {
        char Byte;
        const char* Digest;
        const char* Fingerprint;
    } Cases[] = {
        {'\0', "1adc95bebe9eea8c112d40cd04ab7a8d75c4f961", "GtyVvr6e6owRLUDNBKt6jXXE+WE="},
        {'\xFF', "472a55b0ba289b0f4e538bb4c8b826dede3a40bb", "RypVsLoomw9OU4u0yLgm3t46QLs="},
    };
    // Each uniform region is checked three ways: the digest of the region, the fingerprint of that
    // digest, and the fingerprint of the region directly.
    for (const auto& Case : Cases) {
        const std::string Region(FirmwareRegionSize, Case.Byte);
        EXPECT_EQ(FirmwareDigest(Region), DigestFromHex(Case.Digest)) << Case.Digest;
        EXPECT_EQ(FirmwareFingerprint(DigestFromHex(Case.Digest)), Case.Fingerprint);
        EXPECT_EQ(FirmwareFingerprint(Region), Case.Fingerprint);
    }
}

TEST(FirmwareFingerprint, ShapeOfTheText)
{
    for (std::uint32_t Seed = 0; Seed < 64; ++Seed) {
        const std::string Fingerprint = FirmwareFingerprint(MixedRegion(Seed));
        ASSERT_EQ(Fingerprint.size(), 28u) << Fingerprint;
        // find returns the first '=', so this also proves there is no earlier padding character.
        EXPECT_EQ(Fingerprint.find('='), 27u) << Fingerprint;
        EXPECT_TRUE(TwentySeventhCharacters.count(Fingerprint[26])) << Fingerprint;
    }
}

TEST(FirmwareFingerprint, AnyChangedByteChangesIt)
{
    const std::string Region = MixedRegion(7);
    // Every changed fingerprint must be new, unequal both to the original and to the others.
    std::set<std::string> Seen = {FirmwareFingerprint(Region)};
    // The first byte, the last byte outside the listing's window, and bytes
    // inside it.
    for (std::size_t Offset : {0x0000, 0xDFFF, 0xE000, 0xFFFF}) {
        std::string Changed = Region;
        Changed[Offset] = static_cast<char>(Changed[Offset] ^ 0x01);
        EXPECT_TRUE(Seen.insert(FirmwareFingerprint(Changed)).second) << "byte " << Offset;
    }
}

#if FWREPORT_HAVE_OPENSSL

TEST(FirmwareFingerprintAgainstOpenSSL, DigestIsTheSHA1OfTheRegionAndTheFingerprintDecodesToIt)
{
    for (std::uint32_t Seed : {1u, 2u, 3u}) {
        const std::string Region = MixedRegion(Seed);
        const std::string Fingerprint = FirmwareFingerprint(Region);

        unsigned char Expected[SHA_DIGEST_LENGTH];
        // OpenSSL's SHA1 serves as the reference digest.
        SHA1(reinterpret_cast<const unsigned char*>(Region.data()), Region.size(), Expected);
        const TSHA1Digest Digest = FirmwareDigest(Region);
        EXPECT_EQ(std::string(Digest.begin(), Digest.end()), std::string(Expected, Expected + 20));

        // EVP_DecodeBlock keeps the padding as a trailing zero: 21 bytes.
        unsigned char Decoded[32] = {};
        const int Length = EVP_DecodeBlock(Decoded, reinterpret_cast<const unsigned char*>(Fingerprint.data()),
                                           static_cast<int>(Fingerprint.size()));
        // Twenty bytes plus the zero that the single '=' decodes to.
        ASSERT_EQ(Length, 21) << Fingerprint;
        EXPECT_EQ(Decoded[20], 0) << Fingerprint;
        EXPECT_EQ(std::string(Decoded, Decoded + 20), std::string(Expected, Expected + 20)) << Fingerprint;
    }
}

#endif  // FWREPORT_HAVE_OPENSSL

}  // namespace

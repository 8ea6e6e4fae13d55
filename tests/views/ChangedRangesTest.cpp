// SPDX-License-Identifier: MIT
// Where the segment changed: real firmware images (Debian's SeaBIOS and
// Bochs BIOS) changed in known places, their reports written as JSON and
// read back, and the ranges and names --compare gives, worked out by hand
// from the images' structures (fwreport-cli --structures):
//   SeaBIOS bios.bin: BIOS32 directory at 0xF6DC0 (16 bytes), Plug and Play
//   header at 0xF6DD0 (its length byte 0x21: 33 bytes), nothing else below
//   the top 8 KiB.
#include "PlainText.h"
#include "RegionReport.h"
#include "PrometheusMetrics.h"
#include "ReportJsonReader.h"
#include "ReportJsonWriter.h"
#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The last 64 KiB of a firmware image, or empty when it is not installed.
std::string ImageSegment(const std::string& PosixPath)
{
    // A missing file leaves the stream failed, so the read yields no bytes; HostFile is applied
    // before opening.
    std::ifstream File(HostFile(PosixPath), std::ios::binary);
    const std::string Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    // Files shorter than 64 KiB also give an empty string, so callers skip. Otherwise index 0 of
    // the result is address 0xF0000 and index 0xFFFF is 0xFFFFF, which is how Changed and the test
    // offsets such as 0x800 address it.
    return Bytes.size() < 0x10000 ? std::string() : Bytes.substr(Bytes.size() - 0x10000);
}

// Region is taken by value, so the caller's image stays unchanged for the next case. Each address
// must lie in 0xF0000..0xFFFFF. XOR with the nonzero 0x5A always alters the byte, but an address
// listed twice would flip it back.
std::string Changed(std::string Region, const std::vector<std::uint32_t>& Addresses)
{
    for (std::uint32_t Address : Addresses)
        Region[Address - 0xF0000] = static_cast<char>(Region[Address - 0xF0000] ^ 0x5A);
    return Region;
}

// The old side as a saved report: written as --json writes it, read back.
TSavedSegment Saved(const std::string& Region, bool WithBlocks = true)
{
    // The old side is round-tripped through JSON so that comparisons see what ParseSavedReport
    // rebuilds from a file, not the in-memory report.
    std::string Json = ReportJson({ReportOfRegion("old.bin", Region), std::nullopt});
    if (!WithBlocks) {
        nlohmann::ordered_json Object = nlohmann::ordered_json::parse(Json);
        // Expecting exactly one erased key also fails the test if the writer ever stops emitting
        // "blocks".
        EXPECT_EQ(Object.erase("blocks"), 1u);
        Json = Object.dump();
    }
    // value() throws if the parsed report carries no segment.
    return ParseSavedReport(Json).Segment.value();
}

// First and Last are inclusive addresses, and Names is in the order of the range's Overlaps.
struct TExpectedRange {
    std::uint32_t First, Last;
    std::vector<std::string> Names;
};

void ExpectRanges(const TReportComparison& Comparison, const std::vector<TExpectedRange>& Expected)
{
    // Ranges is absent when the old report has no block digests; the assertion stops the helper
    // before it dereferences it.
    ASSERT_TRUE(Comparison.Ranges);
    ASSERT_EQ(Comparison.Ranges->size(), Expected.size());
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        const TChangedRange& Range = (*Comparison.Ranges)[Index];
        EXPECT_EQ(Range.Range.Address, Expected[Index].First);
        // The end is inclusive; for example, 0xF1200 + 0x100 - 1 gives 0xF12FF.
        EXPECT_EQ(Range.Range.Address + Range.Range.Length - 1, Expected[Index].Last);
        std::vector<std::string> Names;
        for (const TSegmentArea& Area : Range.Overlaps)
            Names.push_back(AreaName(Area));
        // The whole vector is compared, so the order and count of names both matter.
        EXPECT_EQ(Names, Expected[Index].Names);
    }
}

// These must match, word for word, the names the comparison gives the top 8 KiB and the fixed
// items at 0xFFFF0 (16 bytes).
const std::string TextWindow = "the top 8 KiB, where the texts are listed";
const std::string FixedItems = "reset vector, BIOS date and model byte";

TEST(ChangedRanges, SeaBiosChangedInKnownPlaces)
{
    const std::string Old = ImageSegment("/usr/share/seabios/bios.bin");
    if (Old.empty())
        GTEST_SKIP() << "/usr/share/seabios/bios.bin is not installed (package seabios)";
    // Changes are reported per 256-byte block. 0xF1234 marks 0xF1200..0xF12FF, and adjacent
    // changed blocks merge into one range, so 0xF10FF and 0xF1100 give 0xF1000..0xF11FF. An
    // unchanged block, 0xF1200 in the third case, splits ranges. 0xFFFFF's block overlaps both the
    // text window (0xFE000..0xFFFFF) and the fixed items. The Plug and Play header ends at
    // 0xF6DF0, so its block also holds the BIOS32 directory.
    const struct {
        const char* What;
        std::vector<std::uint32_t> Bytes;
        std::vector<TExpectedRange> Ranges;
    } Cases[] = {
        {"code", {0xF1234}, {{0xF1200, 0xF12FF, {}}}},
        {"two bytes across two adjacent blocks", {0xF10FF, 0xF1100}, {{0xF1000, 0xF11FF, {}}}},
        {"three blocks, two ranges", {0xF1000, 0xF11FF, 0xF1300}, {{0xF1000, 0xF11FF, {}}, {0xF1300, 0xF13FF, {}}}},
        {"inside the text window", {0xFE123}, {{0xFE100, 0xFE1FF, {TextWindow}}}},
        {"at 0xFFFFF", {0xFFFFF}, {{0xFFF00, 0xFFFFF, {TextWindow, FixedItems}}}},
        {"inside the Plug and Play header",
         {0xF6DE8},
         {{0xF6D00, 0xF6DFF, {"BIOS32 service directory at 0xF6DC0", "Plug and Play header 1.0 at 0xF6DD0"}}}},
        {"the first and the last byte", {0xF0000, 0xFFFFF},
         {{0xF0000, 0xF00FF, {}}, {0xFFF00, 0xFFFFF, {TextWindow, FixedItems}}}},
    };
    // One saved report serves every case, and each case compares it with a freshly changed copy.
    const TSavedSegment Before = Saved(Old);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        const TReportComparison Comparison = CompareReports(Before, ReportOfRegion("new.bin", Changed(Old, Case.Bytes)));
        EXPECT_TRUE(Comparison.Changed);
        ExpectRanges(Comparison, Case.Ranges);
    }

    // Unchanged: no range, and nothing printed for ranges.
    const TReportComparison Same = CompareReports(Before, ReportOfRegion("same.bin", Old));
    EXPECT_FALSE(Same.Changed);
    ExpectRanges(Same, {});
    // An unchanged comparison prints a single line with the new fingerprint and no range lines.
    EXPECT_EQ(FormatComparison(Same), "unchanged: " + Same.NewFingerprint + "\n");
}

TEST(ChangedRanges, AnSmbiosTableInsideTheSegmentIsNamedByItsEntryPoint)
{
    // Old is not const because the entry point is written into it below; offset 0x800 is address
    // 0xF0800.
    std::string Old = ImageSegment("/usr/share/bochs/BIOS-bochs-latest");
    if (Old.empty())
        GTEST_SKIP() << "/usr/share/bochs/BIOS-bochs-latest is not installed (package bochsbios)";
    // Bochs BIOS builds its SMBIOS tables at run time, as the running
    // machine has them: an entry point at 0xF0800 (31 bytes, its DMI part at
    // 0xF0810) naming 256 bytes of tables at 0xF0980, so 0xF0980..0xF0A7F.
    Old.replace(0x800, 31, Smbios2Entry(2, 4, 0xF0980, 256, 5));
    const std::string Entry = "SMBIOS 2.4 entry point at 0xF0800";
    const std::string Dmi = "DMI entry point 2.4 at 0xF0810";
    const std::string Tables = "SMBIOS tables at 0xF0980, 256 bytes (SMBIOS 2.4 entry point at 0xF0800)";
    // The tables span 0xF0980..0xF0A7F, so the blocks at 0xF0900 and 0xF0A00 carry their name. A
    // change at 0xF0A80 is still in the 0xF0A00 block. The 31-byte entry point and its DMI part at
    // 0xF0810 share the 0xF0800 block, so any byte in that block names both.
    const struct {
        const char* What;
        std::vector<std::uint32_t> Bytes;
        std::vector<TExpectedRange> Ranges;
    } Cases[] = {
        // One name for the tables, though both entry points name them.
        {"the tables' second block", {0xF0A10}, {{0xF0A00, 0xF0AFF, {Tables}}}},
        {"the tables' last byte", {0xF0A7F}, {{0xF0A00, 0xF0AFF, {Tables}}}},
        {"the block holding the tables' start", {0xF09FF}, {{0xF0900, 0xF09FF, {Tables}}}},
        {"the byte after the tables", {0xF0A80}, {{0xF0A00, 0xF0AFF, {Tables}}}},
        {"the code beside the entry point", {0xF08F0}, {{0xF0800, 0xF08FF, {Entry, Dmi}}}},
        {"across the tables' two blocks", {0xF09FF, 0xF0A00}, {{0xF0900, 0xF0AFF, {Tables}}}},
        {"past them", {0xF0B00}, {{0xF0B00, 0xF0BFF, {}}}},
    };
    const TSavedSegment Before = Saved(Old);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.What);
        ExpectRanges(CompareReports(Before, ReportOfRegion("new.bin", Changed(Old, Case.Bytes))), Case.Ranges);
    }

    // An entry point whose checksum fails is one no OS uses: its own bytes
    // are named, its tables are not.
    std::string Damaged = Old;
    // Flipping one bit in the structure count breaks the entry point's checksum. Offset 0xA10 is
    // address 0xF0A10, inside the tables, and its block is then expected to carry no name.
    Damaged[0x800 + 0x1C] ^= 1;  // in its structure count
    Damaged[0xA10] ^= 1;
    ExpectRanges(CompareReports(Before, ReportOfRegion("new.bin", Damaged)),
                 {{0xF0800, 0xF08FF, {Entry, Dmi}}, {0xF0A00, 0xF0AFF, {}}});
}

TEST(ChangedRanges, PrintedAsTextAndAsJson)
{
    const std::string Old = ImageSegment("/usr/share/seabios/bios.bin");
    if (Old.empty())
        GTEST_SKIP() << "/usr/share/seabios/bios.bin is not installed (package seabios)";
    // This report is used only for its fingerprint in the expected text; the comparison itself
    // uses the saved form.
    const TFirmwareReport Before = ReportOfRegion("old.bin", Old);
    // Four flipped bytes give three ranges, because the first two merge across adjacent blocks.
    const TFirmwareReport After = ReportOfRegion("new.bin", Changed(Old, {0xF10FF, 0xF1100, 0xF6DE8, 0xFFFFF}));
    const TReportComparison Comparison = CompareReports(Saved(Old), After);

    EXPECT_EQ(FormatComparison(Comparison),
              "old fingerprint: " + Before.Fingerprint + "\nnew fingerprint: " + After.Fingerprint +
                  "\n"
                  "changed 0xF1000-0xF11FF (512 bytes): no known structure\n"
                  "changed 0xF6D00-0xF6DFF (256 bytes): BIOS32 service directory at 0xF6DC0; "
                  "Plug and Play header 1.0 at 0xF6DD0\n"
                  "changed 0xFFF00-0xFFFFF (256 bytes): the top 8 KiB, where the texts are listed; "
                  "reset vector, BIOS date and model byte\n"
                  "the texts are the same: the code or data changed, not the texts\n");

    const auto Json = nlohmann::json::parse(ReportComparisonJson({Comparison, std::nullopt, false}));
    const auto Expected = nlohmann::json::parse(R"([
        {"address": 987136, "length": 512, "overlaps": []},
        {"address": 1010944, "length": 256, "overlaps": [
            {"name": "BIOS32 service directory at 0xF6DC0", "address": 1011136, "length": 16},
            {"name": "Plug and Play header 1.0 at 0xF6DD0", "address": 1011152, "length": 33}]},
        {"address": 1048320, "length": 256, "overlaps": [
            {"name": "the top 8 KiB, where the texts are listed", "address": 1040384, "length": 8192},
            {"name": "reset vector, BIOS date and model byte", "address": 1048560, "length": 16}]}
    ])");
    // Addresses are decimal in JSON. For example, 987136 is 0xF1000, 1010944 is 0xF6D00 and
    // 1048320 is 0xFFF00. Overlaps carry each structure's own address and length, not the block's.
    EXPECT_EQ(Json["ranges"], Expected);
    // The count is of whole changed blocks, 512 + 256 + 256, not the four flipped bytes.
    EXPECT_EQ(ChangedByteCount(Comparison), 1024u);
}

TEST(ChangedRanges, AnOlderReportWithoutBlocksComparesAsBeforeAndSaysSo)
{
    const std::string Old = ImageSegment("/usr/share/seabios/bios.bin");
    if (Old.empty())
        GTEST_SKIP() << "/usr/share/seabios/bios.bin is not installed (package seabios)";
    // false strips "blocks", giving a report like one an older writer produced.
    const TSavedSegment Before = Saved(Old, false);
    EXPECT_FALSE(Before.Blocks);

    const TFirmwareReport After = ReportOfRegion("new.bin", Changed(Old, {0xF1234}));
    const TReportComparison Comparison = CompareReports(Before, After);
    EXPECT_TRUE(Comparison.Changed);
    // Without old digests the ranges are unknown, not empty: Ranges is absent rather than an empty
    // list.
    EXPECT_FALSE(Comparison.Ranges);
    EXPECT_NE(FormatComparison(Comparison)
                  .find("\nthe report file has no block digests (an older fwreport-cli wrote it): "
                        "the changed ranges cannot be named\n"),
              std::string::npos);
    // JSON shows the unknown ranges as null, which keeps them apart from the empty array of an
    // unchanged comparison.
    EXPECT_TRUE(nlohmann::json::parse(ReportComparisonJson({Comparison, std::nullopt, false}))["ranges"].is_null());
    // Changed, but how many bytes is not known: that figure is left out.
    const TComparison Compared{Comparison, std::nullopt, false};
    const std::string Metrics = FormatMetrics({After, std::nullopt}, &Compared);
    EXPECT_NE(Metrics.find("\nfwreport_firmware_changed 1\n"), std::string::npos);
    EXPECT_EQ(Metrics.find("fwreport_firmware_changed_bytes"), std::string::npos);

    // Unchanged, such a report still says "unchanged" and nothing more.
    const TReportComparison Same = CompareReports(Before, ReportOfRegion("same.bin", Old));
    EXPECT_EQ(FormatComparison(Same), "unchanged: " + Same.NewFingerprint + "\n");
}

TEST(ChangedRanges, BlocksThatAreNotTheWrittenFormAreRefused)
{
    // 64 KiB of one repeated byte is enough to make the writer emit a well-formed "blocks" string
    // to mutate.
    const std::string Json = ReportJson({ReportOfRegion("x", std::string(0x10000, '\x11')), std::nullopt});
    nlohmann::ordered_json Object = nlohmann::ordered_json::parse(Json);
    const std::string Blocks = Object["blocks"];
    const struct {
        nlohmann::ordered_json Value;
        std::string Message;
    } Cases[] = {
        {Blocks.substr(2), "is not a report: \"blocks\" is not 4096 hex digits"},
        {Blocks + "00", "is not a report: \"blocks\" is not 4096 hex digits"},
        {"x" + Blocks.substr(1), "is not a report: \"blocks\" is not 4096 hex digits"},
        {nullptr, "is not a report: \"blocks\" is null, not a string of hex digits"},
        {nlohmann::ordered_json::array(), "is not a report: \"blocks\" is an array, not a string of hex digits"},
    };
    for (const auto& Case : Cases) {
        // Only "blocks" is replaced in the reused object, so every other field stays valid and any
        // refusal comes from this key alone.
        Object["blocks"] = Case.Value;
        try {
            ParseSavedReport(Object.dump());
            // ADD_FAILURE records the acceptance without stopping the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted " << Case.Message;
        } catch (const ESavedReportError& Error) {
            EXPECT_EQ(std::string(Error.what()), Case.Message);
        }
    }
}

}  // namespace

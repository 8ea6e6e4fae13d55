// SPDX-License-Identifier: MIT
// The JSON view: the report's members in their order, the structures, and
// what is not there given as null.
#include "ReportJsonWriter.h"
#include "PrometheusMetrics.h"
#include "RegionReport.h"

#include "StructureFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

TEST(ReportJsonWriter, JsonHoldsSourceFingerprintDigestAndTextsFirstThenTheStructures)
{
    const std::string Region = SampleRegion();
    const TFirmwareReport Report = ReportOfRegion("images/rom \u00E9.bin", Region);
    // Written with no measured part.
    const std::string Text = ReportJson({Report, std::nullopt});

    // Every line ends with LF, the last one included; a line break inside a
    // text is escaped, so no CR stands anywhere.
    ASSERT_EQ(Text.back(), '\n');
    EXPECT_EQ(Text.find('\r'), std::string::npos);

    // ordered_json keeps members as written, so the key list checks the writer's order, not only
    // which keys are present.
    const auto Json = nlohmann::ordered_json::parse(Text);
    ASSERT_TRUE(Json.is_object());
    std::vector<std::string> Keys;
    for (const auto& Item : Json.items())
        Keys.push_back(Item.key());
    EXPECT_EQ(Keys, (std::vector<std::string>{"source", "fingerprint", "sha1", "strings", "structures", "bios_date",
                                              "model_byte", "reset_vector", "blocks"}));

    // Each 256-byte block's SHA-1, its first 8 bytes, in block order.
    const std::string Blocks = Json.at("blocks");
    // 256 blocks of 256 bytes cover the region, and 8 bytes of each SHA-1 give 16 hex digits: 256
    // * 16 = 4096.
    ASSERT_EQ(Blocks.size(), 4096u);
    // Block 0xE0 starts at offset 0xE000 and 0xFF is the last. Each is checked against an
    // independent SHA-1 of its own bytes.
    for (std::size_t Block : {std::size_t{0}, std::size_t{0xE0}, std::size_t{0xFF}})
        EXPECT_EQ(Blocks.substr(16 * Block, 16), HexOf(IndependentSha1(Region.substr(256 * Block, 256))).substr(0, 16))
            << Block;

    EXPECT_EQ(Json.at("source"), "images/rom \u00E9.bin");
    EXPECT_EQ(Json.at("sha1"), HexOf(IndependentSha1(Region)));
    EXPECT_EQ(Json.at("fingerprint").get<std::string>(), Report.Fingerprint);

    const auto Expected = SampleTexts();
    const auto& Strings = Json.at("strings");
    ASSERT_EQ(Strings.size(), Expected.size());
    for (std::size_t Index = 0; Index < Expected.size(); ++Index) {
        SCOPED_TRACE(Index);
        const auto& Entry = Strings[Index];
        // Each entry holds just address and text, and the address is written as an unsigned
        // integer.
        EXPECT_EQ(Entry.size(), 2u);
        ASSERT_TRUE(Entry.at("address").is_number_unsigned());
        EXPECT_EQ(Entry.at("address").get<std::uint64_t>(), Expected[Index].Address);
        EXPECT_EQ(Entry.at("text").get<std::string>(), Expected[Index].Utf8);
    }
}

TEST(ReportJsonWriter, NoTextIsAnEmptyArray)
{
    const auto Json = nlohmann::json::parse(ReportJson({ReportOfRegion("x", RegionWithoutTexts()), std::nullopt}));
    EXPECT_TRUE(Json.at("strings").is_array());
    EXPECT_TRUE(Json.at("strings").empty());
}

TEST(ReportJsonWriter, JsonReplacesASourcePathThatIsNotUtf8)
{
    // A Linux file name is bytes; the report must still be valid JSON.
    const TFirmwareReport Report = ReportOfRegion("rom-\xE9\xFF.bin", SampleRegion());
    const auto Json = nlohmann::json::parse(ReportJson({Report, std::nullopt}));
    // Each of the two bytes that are not UTF-8 becomes U+FFFD; the rest of the name is kept.
    EXPECT_EQ(Json.at("source"), "rom-\uFFFD\uFFFD.bin");
}

TEST(ReportJsonWriter, JsonAddsTheStructureMembersAfterTheExistingOnes)
{
    const TFirmwareReport Report = ReportOfRegion("x", StructuresRegion());
    const auto Json = nlohmann::ordered_json::parse(ReportJson({Report, std::nullopt}));
    EXPECT_EQ(Json.at("sha1"), HexOf(IndependentSha1(StructuresRegion())));
    // The date is a listed text too, as in most firmware.
    EXPECT_EQ(Json.at("strings"), nlohmann::ordered_json::parse(R"([{"address": 1048565, "text": "04/01/24"}])"));

    const auto& Structures = Json.at("structures");
    std::vector<std::string> Anchors;
    for (const auto& Structure : Structures) {
        std::vector<std::string> Keys;
        for (const auto& Item : Structure.items())
            Keys.push_back(Item.key());
        // Every structure has these six members in this order, whatever its anchor.
        EXPECT_EQ(Keys, (std::vector<std::string>{"anchor", "address", "length", "checksum_ok", "truncated", "fields"}));
        Anchors.push_back(Structure.at("anchor"));
    }
    // Nine structures in the writer's order, with $PnP found twice.
    EXPECT_EQ(Anchors, (std::vector<std::string>{"_SM3_", "_SM_", "_DMI_", "RSD PTR ", "_MP_", "$PIR", "$PnP", "_32_",
                                                 "$PnP"}));
    // Addresses are decimal here: 1006064 is 0xF59F0.
    EXPECT_EQ(Structures[1], nlohmann::ordered_json::parse(R"({"anchor": "_SM_", "address": 1006064, "length": 31,
        "checksum_ok": true, "truncated": false, "fields": {"major": 2, "minor": 8, "table_address": 1006096,
        "table_length": 388, "structure_count": 9}})"));
    EXPECT_EQ(Structures[3].at("fields"), nlohmann::ordered_json::parse(R"({"oem_id": "FWTEST", "revision": 2,
        "rsdt_address": 134091938, "xsdt_address": 4429058048, "extended_checksum_ok": true})"));
    EXPECT_EQ(Structures[4].at("checksum_ok"), false);
    EXPECT_EQ(Structures[8].at("truncated"), true);
    EXPECT_TRUE(Structures[8].at("checksum_ok").is_null()) << "not summed, so neither true nor false";
    EXPECT_EQ(Structures[8].at("length"), 0);

    EXPECT_EQ(Json.at("bios_date"), "04/01/24");
    EXPECT_EQ(Json.at("model_byte"), 0xFC);
    EXPECT_EQ(Json.at("reset_vector"), nlohmann::ordered_json::parse(R"({"bytes": "ea341200f0", "target": "F000:1234"})"));
}

TEST(ReportJsonWriter, JsonGivesNullsForWhatIsNotThere)
{
    // A zero-filled region holding only the first 16 bytes of the RSD PTR root pointer at 0xFFFF0
    // (1048560). They end exactly at 0x100000, so the structure is truncated and its length and
    // checksum come out null.
    const std::string Region =
        TRegionBuilder('\0').Put(0xFFFF0, AcpiRootPointer(2, "\x01" "EMID2", 1, 2).substr(0, 16)).Region();
    const auto Json = nlohmann::json::parse(ReportJson({ReportOfRegion("x", Region), std::nullopt}));
    EXPECT_EQ(Json.at("structures"), nlohmann::json::parse(R"([{"anchor": "RSD PTR ", "address": 1048560,
        "length": null, "checksum_ok": null, "truncated": true, "fields": {}}])"));
    // No date text is in this region, so bios_date is null rather than left out.
    EXPECT_TRUE(Json.at("bios_date").is_null());
    // The five bytes are still given; only the target is null.
    EXPECT_EQ(Json.at("reset_vector"), nlohmann::json::parse(R"({"bytes": "5253442050", "target": null})"));
}

// The machine kept no measured boot today, which the saved report holds:
// the segment is unchanged, and the report is not. The JSON, the metrics
// and the comparison's own answer say the same.
TEST(ReportJsonWriter, AMeasuredPartThatIsGoneIsAChangeOfTheReport)
{
    const TFirmwareReport Today = ReportOfRegion("/dev/mem", SampleRegion());
    // Built by hand: the segment compared with its own saved form, no measured comparison, and
    // MeasuredGone off.
    TComparison Compared{CompareReports(SavedSegmentOf(Today), Today), std::nullopt, false};
    ASSERT_FALSE(Compared.Segment->Changed);
    ASSERT_FALSE(Compared.Changed());
    // With nothing gone, the comparison JSON has no measured member at all.
    EXPECT_EQ(nlohmann::json::parse(ReportComparisonJson(Compared)).count("measured"), 0u);

    Compared.MeasuredGone = true;
    // The gone flag alone makes the whole comparison a change, though the segment is unchanged.
    EXPECT_TRUE(Compared.Changed());
    const auto Json = nlohmann::json::parse(ReportComparisonJson(Compared));
    EXPECT_EQ(Json.at("changed"), true);
    EXPECT_EQ(Json.at("old"), Json.at("new"));
    EXPECT_EQ(Json.at("measured"), nlohmann::json::parse(R"({"changed": true, "gone": true, "bank": null, "pcrs": []})"));
    // The metrics get the same comparison and must split it the same way: measured changed,
    // firmware not.
    const std::string Metrics = FormatMetrics(TReport{Today, std::nullopt}, &Compared);
    EXPECT_NE(Metrics.find("\nfwreport_measured_changed 1\n"), std::string::npos) << Metrics;
    EXPECT_NE(Metrics.find("\nfwreport_firmware_changed 0\n"), std::string::npos) << Metrics;
}

}  // namespace

// --structures and the structure members of --json: their formatting, the
// exit status in process, and the built program on an image.
#include "CliFormat.h"
#include "FirmwareStructures.h"
#include "CliRun.h"
#include "FakeFirmware.h"
#include "StructureFixtures.h"
#include "StructuresFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(CliStructures, PlainLinesInAddressOrderMarkingBadChecksums)
{
    for (const std::string Newline : {"\n", "\r\n"}) {
        const TFirmwareReport Report = BuildFirmwareReport("x", StructuresRegion());
        EXPECT_EQ(FormatCliReport(Report, TOutputMode::Structures, Newline), StructuresListing(Newline));
    }
}

TEST(CliStructures, PlainLinesSayWhyAStructureIsTruncatedAndShowOddBytesSafely)
{
    std::string ShortPir = PirTable(0x0100, 0);
    ShortPir.replace(6, 2, Le16(16));
    const std::string Region = TRegionBuilder('\0')
                                   .Put(0xF1000, AcpiRootPointer(0, "A\x01\\\xE9z ", 0x1000, 0))
                                   .Put(0xF2000, ShortPir)
                                   .Put(0xFFFE0, PirTable(0x0102, 1).substr(0, 32))
                                   .Put(0xFFFF0, AcpiRootPointer(2, "\x01" "EMID2", 1, 2).substr(0, 16))
                                   .Region();
    // The pointer at 0xFFFF0 holds the reset vector, date and model byte.
    EXPECT_EQ(FormatStructureLines(FindFirmwareStructures(Region), "\n"),
              "0xF1000  ACPI root pointer, revision 0  checksum ok  OEM 'A\\x01\\x5C\\xE9z ', RSDT at 0x00001000\n"
              "0xF2000 ! PCI IRQ routing table 1.0  truncated: length 16, too short for its header  0 slot entries\n"
              "0xFFFE0 ! PCI IRQ routing table 1.2  truncated: 48 bytes run past 0xFFFFF  1 slot entries\n"
              "0xFFFF0 ! ACPI root pointer  truncated: its header runs past 0xFFFFF\n"
              "0xFFFF0  reset vector  52 53 44 20 50, not a far jump\n"
              "0xFFFF5  BIOS date  none (not printable)\n"
              "0xFFFFE  model byte  0x32\n");
}

TEST(CliStructures, JsonAddsTheStructureMembersAfterTheExistingOnes)
{
    const TFirmwareReport Report = BuildFirmwareReport("x", StructuresRegion());
    const auto Json = nlohmann::ordered_json::parse(FormatCliReport(Report, TOutputMode::Json, "\n"));
    EXPECT_EQ(Json.at("sha1"), HexOf(IndependentSha1(StructuresRegion())));
    // The date is a listed text too, as in most firmware.
    EXPECT_EQ(Json.at("strings"), nlohmann::ordered_json::parse(R"([{"address": 1048565, "text": "04/01/24"}])"));

    const auto& Structures = Json.at("structures");
    std::vector<std::string> Anchors;
    for (const auto& Structure : Structures) {
        std::vector<std::string> Keys;
        for (const auto& Item : Structure.items())
            Keys.push_back(Item.key());
        EXPECT_EQ(Keys, (std::vector<std::string>{"anchor", "address", "length", "checksum_ok", "truncated", "fields"}));
        Anchors.push_back(Structure.at("anchor"));
    }
    EXPECT_EQ(Anchors, (std::vector<std::string>{"_SM3_", "_SM_", "_DMI_", "RSD PTR ", "_MP_", "$PIR", "$PnP", "_32_",
                                                 "$PnP"}));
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

TEST(CliStructures, JsonGivesNullsForWhatIsNotThere)
{
    const std::string Region =
        TRegionBuilder('\0').Put(0xFFFF0, AcpiRootPointer(2, "\x01" "EMID2", 1, 2).substr(0, 16)).Region();
    const auto Json = nlohmann::json::parse(FormatCliReport(BuildFirmwareReport("x", Region), TOutputMode::Json, "\n"));
    EXPECT_EQ(Json.at("structures"), nlohmann::json::parse(R"([{"anchor": "RSD PTR ", "address": 1048560,
        "length": null, "checksum_ok": null, "truncated": true, "fields": {}}])"));
    EXPECT_TRUE(Json.at("bios_date").is_null());
    EXPECT_EQ(Json.at("reset_vector"), nlohmann::json::parse(R"({"bytes": "5253442050", "target": null})"));
}

class CliStructuresRun : public ::testing::Test {
protected:
    void SetUp() override { FakeFirmware.Reset(); FakeFirmware.Region = StructuresRegion(); }
};

TEST_F(CliStructuresRun, ABadChecksumIsTheAnswerNotAFailure)
{
    const TCliResult Result = RunCli({"--structures"}, "\n");
    EXPECT_EQ(Result.ExitStatus, ExitSuccess);
    EXPECT_EQ(Result.Errors, "");
    EXPECT_EQ(Result.Output, StructuresListing("\n"));
    // The live segment is read as for every report: the structures come
    // from the second, whole-segment read.
    const std::pair<std::uint32_t, std::uint32_t> Strings{0xFE000, 0x2000}, Segment{0xF0000, 0x10000};
    EXPECT_EQ(FakeFirmware.Calls, (decltype(FakeFirmware.Calls){Strings, Segment}));
}

TEST_F(CliStructuresRun, AReadFailureStillGivesStatus1AndNoOutput)
{
    FakeFirmware.Failure = "the segment cannot be read";
    const TCliResult Result = RunCli({"--structures"}, "\n");
    EXPECT_EQ(Result.ExitStatus, ExitReadFailure);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Errors, "fwreport-cli: the segment cannot be read\n");
}

TEST(CliStructuresProgram, ListsTheStructuresOfAnImageWithStatus0)
{
    const TTempDir Dir;
    // A whole 128 KiB image: the structures are those of its last 64 KiB.
    const std::string Image = TRegionBuilder().Put(0xF5000, PnpHeader(0x10)).Region() + StructuresRegion();
    const std::string Path = PathArgument(Dir.Write("rom.bin", Image));
    const TProcessResult Plain = RunProgram({"--structures", "--image", Path});
    ASSERT_EQ(Plain.ExitStatus, 0) << Plain.Errors;
    EXPECT_EQ(Plain.Errors, "");
    EXPECT_EQ(Plain.Output, StructuresListing(ExpectedNewline()));

    const TProcessResult Json = RunProgram({"--json", "--image", Path});
    ASSERT_EQ(Json.ExitStatus, 0) << Json.Errors;
    const auto Object = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Object.at("structures").size(), 9u);
    EXPECT_EQ(Object.at("bios_date"), "04/01/24");
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "MeasuredJson.h"
#include "MeasuredText.h"
#include "PcrValuesText.h"

#include "LogBuilder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace LogBuilder;

namespace {

TMeasuredReport SampleReport(bool WithValues)
{
    return BuildMeasuredReport("ovmf-tpm2.bin", ReadSample("ovmf-tpm2.bin"),
                               WithValues ? ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs")) : TTpmPcrValues{});
}

TEST(MeasuredText, TheReportShowsVerdictsAndFacts)
{
    const std::string Text = FormatMeasuredText(SampleReport(true));
    EXPECT_NE(Text.find("PCRs (sha256):\n  PCR 0  6a2106d15ee55241b5259b5984af8dab149f40842ce7f18c1702ea732861db25  matches\n"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("EV_EFI_PLATFORM_FIRMWARE_BLOB, base 0x820000, length 0xE0000, sha256 96cb4eb9"), std::string::npos);
    EXPECT_NE(Text.find("Secure Boot: off\n"), std::string::npos);
    EXPECT_NE(Text.find("\"dbx\": 0 bytes, 0 entries, sha256 "), std::string::npos);
    EXPECT_EQ(Text.find("differs"), std::string::npos);
    EXPECT_NE(FormatMeasuredText(SampleReport(false)).find("  PCR 7  65caf8dd1e0ea7a6347b635d2b379c93b9a1351edc2afc3ecda700e534eb3068  no TPM values\n"),
              std::string::npos);
}

TEST(MeasuredText, AValueThatDiffersShowsBoth)
{
    TTpmPcrValues Tpm = ParsePcrValuesText(ReadSample("ovmf-tpm2.pcrs"));
    Tpm.Values[{0x000B, 2}] = std::string(32, '\x01');
    const std::string Text = FormatMeasuredText(BuildMeasuredReport("x", ReadSample("ovmf-tpm2.bin"), Tpm));
    EXPECT_NE(Text.find("  PCR 2  " + std::string(64, '0').replace(1, 1, "1").substr(0, 2)), std::string::npos);
    EXPECT_NE(Text.find("differs, the log gives f3eac163fd7f75405529a8d923b80c90cf334eb9bb633ee6ba4c42cd619d0edc\n"),
              std::string::npos)
        << Text;
}

TEST(MeasuredJson, TheReportAsOneObject)
{
    const nlohmann::json Json = nlohmann::json::parse(FormatMeasuredJson(SampleReport(true)));
    EXPECT_EQ(Json["event_log"]["format"], "crypto-agile");
    EXPECT_EQ(Json["event_log"]["events"], 26);
    EXPECT_EQ(Json["tpm"]["banks"], nlohmann::json({"sha1", "sha256", "sha384", "sha512"}));
    ASSERT_EQ(Json["pcrs"].size(), 8u);
    for (const auto& Pcr : Json["pcrs"])
        EXPECT_EQ(Pcr["verdict"], "matches");
    EXPECT_EQ(Json["firmware_events"][1]["base"], 0x820000);
    EXPECT_EQ(Json["secure_boot"]["enabled"], false);
    EXPECT_EQ(Json["secure_boot"]["variables"][4]["name"], "dbx");
    EXPECT_EQ(Json["secure_boot"]["variables"][4]["entries"], 0);
    EXPECT_EQ(Json["drivers"][0]["device_path"], "PciRoot(0x0)/Pci(0x3,0x0)/Offset(0x12600,0x3CFFF)");

    const std::string Escape = AgileEvent(0, 8, {{0x000B, std::string(32, 's')}}, Utf16("\x1B[2J\x85"));
    const std::string Written = FormatMeasuredJson(BuildMeasuredReport("x", SpecId({{0x000B, 32}}) + Escape, {}));
    EXPECT_EQ(nlohmann::json::parse(Written)["firmware_events"][0]["version"], "\x1B[2J\xC2\x85");
    for (char Character : Written)
        EXPECT_TRUE(Character == '\n' || (Character >= 0x20 && Character < 0x7F)) << "a raw byte " << int(Character);
}

TEST(MeasuredText, ATextThatTurnsTheLineIsEscapedInTheTextAndKeptInTheJson)
{
    // "Evil <RLO>AC<LS>" as the firmware's version text, in UTF-16LE.
    const std::string Version = Utf16("Evil ") + std::string("\x2E\x20", 2) + Utf16("AC") + std::string("\x28\x20", 2);
    const std::string Log = SpecId({{0x000B, 32}}) + AgileEvent(0, 8, {{0x000B, std::string(32, 's')}}, Version);
    const TMeasuredReport Report = BuildMeasuredReport("x", Log, {});
    const std::string Text = FormatMeasuredText(Report);
    EXPECT_NE(Text.find("\"Evil \\u202EAC\\u2028\""), std::string::npos) << Text;
    EXPECT_EQ(Text.find("\xE2\x80"), std::string::npos) << "no raw separator or override";
    EXPECT_EQ(nlohmann::json::parse(FormatMeasuredJson(Report))["firmware_events"][0]["version"],
              "Evil \xE2\x80\xAE" "AC\xE2\x80\xA8");
}

}  // namespace

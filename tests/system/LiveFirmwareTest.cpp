// SPDX-License-Identifier: MIT
// The programs on a real machine's firmware: run inside the test guest
// (in-guest.sh), whose SeaBIOS segment is read through the guest kernel's
// /dev/mem. The script says what to expect through the environment:
//   FWREPORT_SYSTEM_IMAGE, FWREPORT_SYSTEM_SHA1  a copy of the segment made
//       with dd, and its digest by sha1sum (the LiveSegment tests);
//   FWREPORT_SYSTEM_STATE  an empty folder of root's for a watch's state;
//   FWREPORT_SYSTEM_REFUSAL  words the error message must hold when the
//       kernel refuses the read (the RefusedSegment tests).
#include "TestSupport.h"
#include "Unit1.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

std::string Expected(const char* Name)
{
    const char* Value = std::getenv(Name);
    if (!Value || !*Value)
        throw std::runtime_error(std::string(Name) + " is not set: run these tests through in-guest.sh");
    return Value;
}

nlohmann::json ReportOf(const std::vector<std::string>& Arguments)
{
    const TProcessResult Run = RunProgram(Arguments);
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Errors;
    EXPECT_EQ(Run.Errors, "");
    return nlohmann::json::parse(Run.Output);
}

// The window as the program's entry makes it, with its real firmware reader.
// A modal error box is recorded and closed from inside its own loop, as a
// user would close it.
class TLiveWindow {
public:
    TLiveWindow()
    {
        Form1 = nullptr;
        Program.Initialize();
        QObject::connect(&BoxWatcher, &QTimer::timeout, [this] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box)
                return;
            BoxTexts.push_back(Box->text().toStdString());
            Box->accept();
        });
        BoxWatcher.start(0);
        Program.CreateForm(Form1);
        BoxWatcher.stop();
    }

    // The texts the window shows once its loop runs.
    std::pair<std::string, std::string> ShownTexts()
    {
        std::pair<std::string, std::string> Texts;
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(Form()->isVisible());
            Texts = {Form()->findChild<QPlainTextEdit*>("Memo1")->toPlainText().toStdString(),
                     Form()->findChild<QLineEdit*>("Edit1")->text().toStdString()};
            Form()->close();
        });
        Program.Run();
        return Texts;
    }

    std::vector<std::string> BoxTexts;

private:
    static QWidget* Form()
    {
        for (QWidget* Widget : QApplication::topLevelWidgets())
            if (Widget->objectName() == "Form1")
                return Widget;
        throw std::runtime_error("the window Form1 is missing");
    }

    TApplication Program;
    QTimer BoxWatcher;
};

TEST(LiveSegment, CliReportsWhatTheCopyHolds)
{
    const nlohmann::json Live = ReportOf({"--json"});
    const nlohmann::json Copy = ReportOf({"--image", Expected("FWREPORT_SYSTEM_IMAGE"), "--json"});
    EXPECT_EQ(Live["source"], "/dev/mem");
    EXPECT_EQ(Live["sha1"], Expected("FWREPORT_SYSTEM_SHA1"));
    EXPECT_EQ(Live["sha1"], Copy["sha1"]);
    EXPECT_EQ(Live["fingerprint"], Copy["fingerprint"]);
    EXPECT_EQ(Live["strings"], Copy["strings"]);
    EXPECT_FALSE(Live["strings"].empty()) << "SeaBIOS keeps its date in the top 8 KiB";
}

// A report saved with a measured boot (a guest's saved log beside this
// machine's live segment), compared with this machine, which has no TPM:
// the segment is unchanged, the measured boot is gone, and that is a
// change in every form of the comparison and to the watch.
TEST(LiveSegment, AMeasuredBootTheMachineNoLongerHasIsAChange)
{
    const std::string Logs = FWREPORT_MEASURED_LOGS "/ovmf-secboot-tpm2/";
    const TProcessResult Saved = RunProgram({"--json", "--event-log", Logs + "binary_bios_measurements",
                                             "--pcr-values", Logs + "pcrs.txt"});
    ASSERT_EQ(Saved.ExitStatus, 0) << Saved.Errors;
    const std::string State = Expected("FWREPORT_SYSTEM_STATE");
    const std::string Baseline = State + "/baseline.json";
    {
        std::ofstream File(Baseline, std::ios::binary);
        File << Saved.Output;
        ASSERT_TRUE(File.flush()) << Baseline;
    }

    const TProcessResult Text = RunProgram({"--compare", Baseline});
    EXPECT_EQ(Text.ExitStatus, 3) << Text.Output << Text.Errors;
    EXPECT_EQ(Text.Output.rfind("changed: the measured boot; the segment is unchanged: ", 0), 0u) << Text.Output;
    EXPECT_NE(Text.Output.find("\nmeasured: changed, the saved report holds the measured boot and this machine has "
                               "no event log today\n"),
              std::string::npos)
        << Text.Output;
    const TProcessResult Json = RunProgram({"--compare", Baseline, "--json"});
    EXPECT_EQ(Json.ExitStatus, 3) << Json.Errors;
    const nlohmann::json Compared = nlohmann::json::parse(Json.Output);
    EXPECT_EQ(Compared["changed"], true);
    EXPECT_EQ(Compared["old"], Compared["new"]);
    EXPECT_EQ(Compared["measured"]["gone"], true);
    const TProcessResult Metrics = RunProgram({"--compare", Baseline, "--metrics"});
    EXPECT_EQ(Metrics.ExitStatus, 3);
    EXPECT_NE(Metrics.Output.find("\nfwreport_measured_changed 1\n"), std::string::npos) << Metrics.Output;
    // Against an image no measured boot is read: not compared.
    const TProcessResult Imaged = RunProgram({"--compare", Baseline, "--image", Expected("FWREPORT_SYSTEM_IMAGE")});
    EXPECT_EQ(Imaged.ExitStatus, 0) << Imaged.Output << Imaged.Errors;
    EXPECT_NE(Imaged.Output.find("\nmeasured: not compared, today's reading has no event log"), std::string::npos)
        << Imaged.Output;
    // The watch with that baseline says the same.
    const TProcessResult Watch = RunProgram({"--watch", State, "--metrics-file", State + "/fwreport.prom"});
    EXPECT_EQ(Watch.ExitStatus, 3) << Watch.Errors;
    EXPECT_NE(Watch.Errors.find("the measured boot, which the baseline holds, cannot be read today"), std::string::npos)
        << Watch.Errors;
}

// SeaBIOS builds its tables in the segment at run time, so only a live
// segment holds them all; an image file of it holds almost none.
TEST(LiveSegment, CliFindsTheStructuresTheFirmwareBuilt)
{
    const nlohmann::json Live = ReportOf({"--json"});
    for (const char* Anchor : {"_SM_", "_DMI_", "RSD PTR ", "_MP_", "$PIR", "$PnP", "_32_"}) {
        SCOPED_TRACE(Anchor);
        bool Found = false;
        for (const auto& Structure : Live["structures"])
            if (Structure["anchor"] == Anchor) {
                Found = true;
                EXPECT_EQ(Structure["checksum_ok"], true) << Structure.dump();
                EXPECT_EQ(Structure["truncated"], false) << Structure.dump();
            }
        EXPECT_TRUE(Found);
    }
    EXPECT_EQ(Live["bios_date"], "06/23/99");
    EXPECT_EQ(Live["reset_vector"]["target"], "F000:E05B");
    EXPECT_EQ(Live["structures"], ReportOf({"--image", Expected("FWREPORT_SYSTEM_IMAGE"), "--json"})["structures"])
        << "the copy holds the same bytes";
}

TEST(LiveSegment, WindowShowsWhatTheCopyHolds)
{
    const nlohmann::json Copy = ReportOf({"--image", Expected("FWREPORT_SYSTEM_IMAGE"), "--json"});
    // The memo shows each text on its own lines, whatever breaks it holds.
    std::string Listing;
    for (const auto& Text : Copy["strings"]) {
        if (!Listing.empty())
            Listing += '\n';
        const std::string Bytes = Text["text"];
        for (std::size_t At = 0; At < Bytes.size(); ++At)
            if (Bytes[At] != '\r')
                Listing += Bytes[At];
            else if (At + 1 == Bytes.size() || Bytes[At + 1] != '\n')
                Listing += '\n';
    }

    TLiveWindow Window;
    EXPECT_TRUE(Window.BoxTexts.empty()) << Window.BoxTexts.front();
    const auto [Memo, Edit] = Window.ShownTexts();
    EXPECT_EQ(Memo, Listing);
    EXPECT_EQ(Edit, Copy["fingerprint"]);
}

TEST(RefusedSegment, CliSaysWhyWithNothingOnStandardOutput)
{
    const TProcessResult Run = RunProgram({"--json"});
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_EQ(Run.Output, "");
    EXPECT_NE(Run.Errors.find(Expected("FWREPORT_SYSTEM_REFUSAL")), std::string::npos) << Run.Errors;
}

TEST(RefusedSegment, WindowSaysWhyThenShowsItsDesignTexts)
{
    TLiveWindow Window;
    ASSERT_EQ(Window.BoxTexts.size(), 1u);
    EXPECT_NE(Window.BoxTexts[0].find(Expected("FWREPORT_SYSTEM_REFUSAL")), std::string::npos)
        << Window.BoxTexts[0];
    EXPECT_EQ(Window.ShownTexts(), std::make_pair(std::string("Memo1"), std::string("Edit1")));
}

}  // namespace

// SPDX-License-Identifier: MIT
// The program's window on the real Qt widgets (offscreen platform), filled
// from firmware regions the tests supply.
#include "FakeFirmware.h"
#include "NativeWidgets.h"
#include "Unit1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextLayout>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Readable QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QRect& Rect, std::ostream* Out)
{
    *Out << Rect.x() << ',' << Rect.y() << ' ' << Rect.width() << 'x' << Rect.height();
}
QT_END_NAMESPACE

// The Qt application object lives until the process ends (deleting it at
// exit would run after Qt's own statics are gone), so the fontconfig patterns
// that Qt's font caches held are unreachable once those caches are torn down.
// Read by LeakSanitizer in sanitizer builds, unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// How long a test waits at most for Qt to expose a window it showed: the
// wait ends when the window is exposed, so this only bounds a machine so
// busy that nothing happens for a long time.
constexpr int PatienceMs = 30000;

// Base64 of the SHA-1 of Bytes, by OpenSSL.
std::string ExpectedFingerprint(const std::string& Bytes)
{
    unsigned char Digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size(), Digest);
    unsigned char Encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int Length = EVP_EncodeBlock(Encoded, Digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(Encoded), static_cast<std::size_t>(Length));
}

QWidget* TopLevel(const QString& Name)
{
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->objectName() == Name)
            return Widget;
    return nullptr;
}

// What a modal error box showed, as the test found it on the screen.
struct TBoxSeen {
    int Count = 0;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    bool FormVisible = false;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeFirmware.Reset();
        FakeFirmware.PlaceResetVector();
        Form1 = nullptr;
        Program = std::make_unique<TApplication>();
        Program->Initialize();
    }

    void TearDown() override
    {
        BoxWatcher.reset();
        Program.reset();
        Form1 = nullptr;
        FakeFirmware.Reset();
    }

    // Finds the modal box from inside its own message loop, records it and
    // presses its OK button, as the user would.
    void WatchForErrorBox()
    {
        BoxWatcher = std::make_unique<QTimer>();
        BoxWatcher->setInterval(0);
        QObject::connect(BoxWatcher.get(), &QTimer::timeout, [this] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box)
                return;
            ++Box1.Count;
            Box1.Title = Box->windowTitle();
            Box1.Text = Box->text();
            Box1.Icon = Box->icon();
            Box1.Buttons = Box->standardButtons();
            Box1.FormVisible = Form() && Form()->isVisible();
            if (QAbstractButton* Ok = Box->button(QMessageBox::Ok))
                Ok->click();
            else
                Box->reject();
        });
        BoxWatcher->start();
    }

    // As the program's entry does it.
    void CreateForm1() { Program->CreateForm(Form1); }

    // Runs the message loop, does Step in it once the window is up, and then
    // closes the window, which must end the loop.
    void RunAndClose(const std::function<void()>& Step)
    {
        QTimer::singleShot(0, [this, Step] {
            Step();
            Form()->close();
        });
        Program->Run();
    }

    QWidget* Form() const { return TopLevel("Form1"); }
    QPlainTextEdit* Memo() const { return Form()->findChild<QPlainTextEdit*>("Memo1"); }
    QLineEdit* Edit() const { return Form()->findChild<QLineEdit*>("Edit1"); }

    QStringList MemoLines() const
    {
        QStringList Lines;
        for (QTextBlock Block = Memo()->document()->begin(); Block.isValid(); Block = Block.next())
            Lines << Block.text();
        return Lines;
    }

    std::unique_ptr<TApplication> Program;
    std::unique_ptr<QTimer> BoxWatcher;
    TBoxSeen Box1;
};

TEST_F(WindowTest, FormCreateFindsTheDesignTextsInTheHiddenWindow)
{
    QString MemoText, EditText;
    bool Visible = true;
    FakeFirmware.OnRead = [&](std::uint32_t) {
        if (FakeFirmware.Calls.size() != 1)
            return;
        MemoText = Memo()->toPlainText();
        EditText = Edit()->text();
        Visible = Form()->isVisible();
    };
    CreateForm1();
    EXPECT_EQ(MemoText, "Memo1");
    EXPECT_EQ(EditText, "Edit1");
    EXPECT_FALSE(Visible);
}

TEST_F(WindowTest, ShowsTheListingAndTheFingerprintComputedOnce)
{
    FakeFirmware.Place(0xF0010, "\x55\xAA");  // outside the listing, inside the fingerprint
    FakeFirmware.Place(0xFE100, std::string("Firmware text one\0", 18));
    FakeFirmware.Place(0xFF000, std::string("Second firmware text\0", 21));
    CreateForm1();
    EXPECT_EQ(Memo()->toPlainText(), "Firmware text one\nSecond firmware text");
    EXPECT_EQ(Edit()->text().toStdString(), ExpectedFingerprint(FakeFirmware.Region));
    EXPECT_EQ(FakeFirmware.ReadAddresses(), (std::vector<std::uint32_t>{0xFE000, 0xF0000}));

    bool VisibleInLoop = false;
    RunAndClose([&] {
        VisibleInLoop = Form()->isVisible();
        Form()->resize(700, 350);
        QCoreApplication::processEvents();
    });
    EXPECT_TRUE(VisibleInLoop);
    EXPECT_FALSE(Form()->isVisible());
    EXPECT_EQ(FakeFirmware.Calls.size(), 2u) << "the texts were computed again";
    EXPECT_EQ(Memo()->toPlainText(), "Firmware text one\nSecond firmware text");
}

TEST_F(WindowTest, WindowIsAsDesigned)
{
    CreateForm1();
    QWidget* Window = Form();
    ASSERT_NE(Window, nullptr);
    for (const bool Shown : {false, true}) {
        SCOPED_TRACE(Shown ? "shown" : "hidden");
        if (Shown) {
            Form1->Show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(Window, PatienceMs))
                << "the window was not exposed within " << PatienceMs / 1000 << " s";
        }
        // The design's outer rectangle. Offscreen there is no window manager
        // and so no frame: the client area is the whole rectangle.
        EXPECT_EQ(Window->frameGeometry(), QRect(120, 145, 648, 304));
        EXPECT_EQ(Window->geometry(), QRect(120, 145, 648, 304));
        EXPECT_EQ(Window->windowTitle(), "Form1");
        EXPECT_EQ(Memo()->geometry(), QRect(4, 5, 631, 234));
        EXPECT_EQ(Edit()->geometry(), QRect(6, 248, 629, 21));
    }

    EXPECT_EQ(Window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(Window->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Text));

    const QFont Font = Window->font();
    EXPECT_EQ(Font.family(), "MS Sans Serif");
    EXPECT_EQ(Font.pixelSize(), 11);
    EXPECT_FALSE(Font.bold() || Font.italic() || Font.underline() || Font.strikeOut());
    for (QWidget* Control : {static_cast<QWidget*>(Memo()), static_cast<QWidget*>(Edit())}) {
        EXPECT_EQ(Control->font(), Font) << Control->objectName().toStdString();
        EXPECT_EQ(QFontInfo(Control->font()).pixelSize(), 11);
    }
    // Where the system has no MS Sans Serif, its own sans stands in.
    if (!QFontDatabase::hasFamily("MS Sans Serif")) {
        const QFont SystemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        EXPECT_EQ(QFontInfo(Font).family(), QFontInfo(SystemSans).family());
    }
}

TEST_F(WindowTest, MemoIsReadOnlyWithoutWrappingEditIsEditable)
{
    FakeFirmware.Place(0xFE000, std::string(2000, 'W') + '\0');
    CreateForm1();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form(), PatienceMs))
        << "the window was not exposed within " << PatienceMs / 1000 << " s";

    QPlainTextEdit* Text = Memo();
    EXPECT_TRUE(Text->isReadOnly());
    EXPECT_EQ(Text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(Text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Text->document()->lineCount(), 1) << "the long line wrapped";
    EXPECT_GT(Text->horizontalScrollBar()->maximum(), 0) << "the long line cannot be scrolled to";
    EXPECT_TRUE(Text->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    QTest::keyClicks(Text, "typed");
    EXPECT_EQ(Form1->Memo1->Lines.GetText(), std::string(2000, 'W'));

    Edit()->setFocus();
    Edit()->end(false);
    QTest::keyClicks(Edit(), " typed");
    EXPECT_EQ(Form1->Edit1->GetText(), ExpectedFingerprint(FakeFirmware.Region) + " typed");
}

TEST_F(WindowTest, TabMovesFromMemoToEditAndBack)
{
    CreateForm1();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form(), PatienceMs))
        << "the window was not exposed within " << PatienceMs / 1000 << " s";
    QWidget* Window = Form();
    EXPECT_EQ(Window->focusWidget(), Memo()) << "the first control in tab order starts with the focus";
    const struct {
        Qt::KeyboardModifiers Modifiers;
        QWidget* Then;
    } Steps[] = {
        {Qt::NoModifier, Edit()},
        {Qt::NoModifier, Memo()},
        {Qt::ShiftModifier, Edit()},
        {Qt::ShiftModifier, Memo()},
    };
    for (const auto& Step : Steps) {
        QTest::keyClick(Window->focusWidget(), Qt::Key_Tab, Step.Modifiers);
        ASSERT_EQ(Window->focusWidget(), Step.Then);
    }
    EXPECT_EQ(Memo()->toPlainText(), "") << "Tab changed the memo's text";
}

TEST_F(WindowTest, ResizingMovesAndStretchesTheControlsByTheirAnchors)
{
    CreateForm1();
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form(), PatienceMs))
        << "the window was not exposed within " << PatienceMs / 1000 << " s";
    const QSize Sizes[] = {{900, 500}, {648, 304}, {500, 260}, {1000, 304}, {648, 600}};
    for (const QSize Size : Sizes) {
        SCOPED_TRACE(::testing::Message() << Size.width() << "x" << Size.height());
        Form()->resize(Size);
        QCoreApplication::processEvents();
        ASSERT_EQ(Form()->size(), Size);
        const int Wider = Size.width() - 648, Taller = Size.height() - 304;
        // Memo1 keeps all four edges' distances; Edit1 its height and its
        // distances to the left, right and bottom.
        EXPECT_EQ(Memo()->geometry(), QRect(4, 5, 631 + Wider, 234 + Taller));
        EXPECT_EQ(Edit()->geometry(), QRect(6, 248 + Taller, 629 + Wider, 21));
    }
}

TEST_F(WindowTest, LineBreaksInsideTextsShowAsSeparateLines)
{
    FakeFirmware.Place(0xFE000, std::string("Line one\rLine two\nLine three\r\nLine four\0Another text\0", 53));
    CreateForm1();
    const QStringList Lines{"Line one", "Line two", "Line three", "Line four", "Another text"};
    EXPECT_EQ(MemoLines(), Lines);
    EXPECT_EQ(Form1->Memo1->Lines.GetText(), "Line one\r\nLine two\r\nLine three\r\nLine four\r\nAnother text");
}

TEST_F(WindowTest, AnEmptyListingEmptiesTheMemo)
{
    FakeFirmware.Place(0xFE000, "Too short\x01 seven\0");
    CreateForm1();
    EXPECT_EQ(Memo()->toPlainText(), "");
    EXPECT_EQ(Form1->Memo1->Lines.GetText(), "");
    EXPECT_EQ(Edit()->text().toStdString(), ExpectedFingerprint(FakeFirmware.Region));
}

TEST_F(WindowTest, AFailedListingIsReportedInTheErrorBoxBeforeTheWindowShows)
{
    FakeFirmware.FailAt = 0xFE000;
    FakeFirmware.Failure = "Lecture impossible \xE0 0xFE000 (\x80 \x93test\x94)";
    WatchForErrorBox();
    CreateForm1();

    EXPECT_EQ(Box1.Count, 1);
    EXPECT_EQ(Box1.Title, QString::fromStdString(Program->Title));
    EXPECT_EQ(Box1.Title, "fwreport_qt_tests");
    EXPECT_EQ(Box1.Text, QString::fromUtf8("Lecture impossible \u00E0 0xFE000 (\u20AC \u201Ctest\u201D)"));
    EXPECT_EQ(Box1.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box1.Buttons, QMessageBox::Ok);
    EXPECT_FALSE(Box1.FormVisible);
    EXPECT_EQ(FakeFirmware.ReadAddresses(), (std::vector<std::uint32_t>{0xFE000})) << "the fingerprint was still computed";

    QString MemoText, EditText;
    bool VisibleInLoop = false;
    RunAndClose([&] {
        VisibleInLoop = Form()->isVisible();
        MemoText = Memo()->toPlainText();
        EditText = Edit()->text();
    });
    EXPECT_TRUE(VisibleInLoop);
    EXPECT_EQ(MemoText, "Memo1");
    EXPECT_EQ(EditText, "Edit1");
    EXPECT_EQ(Box1.Count, 1);
}

// However narrow the box's text is laid out, a path stays on one line: Qt
// would otherwise break after any of its slashes.
TEST_F(WindowTest, TheErrorBoxKeepsPathsWhole)
{
    const std::string Message = "Cannot read physical memory 0xF0000-0xFFFFF from /dev/mem: the kernel runs in "
                                "integrity lockdown mode, which refuses /dev/mem to every program. See "
                                "/usr/share/doc/fwreport/measured.md.gz, or a/b.";
    FakeFirmware.FailAt = 0xFE000;
    FakeFirmware.Failure = Message;
    WatchForErrorBox();
    CreateForm1();
    ASSERT_EQ(Box1.Count, 1);

    QString Shown = Box1.Text;
    EXPECT_EQ(Shown.remove(QChar(0x2060)).toStdString(), Message) << "the joiners are all that was added";
    for (int Width = 40; Width <= 800; Width += 7) {
        QTextLayout Layout(Box1.Text, QApplication::font());
        Layout.beginLayout();
        for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
            Line.setLineWidth(Width);
            QString Text = Box1.Text.mid(Line.textStart(), Line.textLength());
            Text.remove(QChar(0x2060));
            EXPECT_FALSE(Text.trimmed().endsWith(u'/')) << Width << " pixels: a line ends '" << Text.toStdString() << "'";
        }
        Layout.endLayout();
    }
}

TEST_F(WindowTest, AFailedFingerprintLeavesTheListingAndTheEditsDesignText)
{
    FakeFirmware.Place(0xFE000, std::string("Firmware text\0", 14));
    FakeFirmware.FailAt = 0xF0000;
    FakeFirmware.Failure = "Cannot read 0xF0000-0xFFFFF.";
    WatchForErrorBox();
    CreateForm1();

    EXPECT_EQ(Box1.Count, 1);
    EXPECT_EQ(Box1.Title, QString::fromStdString(Program->Title));
    EXPECT_EQ(Box1.Text, "Cannot read 0xF0000-0xFFFFF.");
    EXPECT_EQ(Box1.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box1.Buttons, QMessageBox::Ok);
    EXPECT_FALSE(Box1.FormVisible);
    EXPECT_EQ(Memo()->toPlainText(), "Firmware text");
    EXPECT_EQ(Edit()->text(), "Edit1");
}

TEST_F(WindowTest, AnAllZeroSegmentIsReportedInTheErrorBox)
{
    FakeFirmware.Reset();
    WatchForErrorBox();
    CreateForm1();

    EXPECT_EQ(Box1.Count, 1);
    EXPECT_TRUE(Box1.Text.startsWith("The firmware could not be read: fake firmware reader holds only zero bytes at "
                                     "0xFE000-0xFFFFF"))
        << Box1.Text.toStdString();
    EXPECT_TRUE(Box1.Text.contains("CONFIG_STRICT_DEVMEM")) << Box1.Text.toStdString();
    EXPECT_EQ(Box1.Icon, QMessageBox::Critical);
    EXPECT_EQ(Memo()->toPlainText(), "Memo1");
    EXPECT_EQ(Edit()->text(), "Edit1");
    EXPECT_EQ(FakeFirmware.ReadAddresses(), (std::vector<std::uint32_t>{0xFE000}));
}

// A native control that cannot be placed, put in Memo1's place: the one way
// a test can make an event handler of the form fail (anchoring the controls
// on a resize).
class TUnplaceable final : public TNativeControl {
public:
    explicit TUnplaceable(std::unique_ptr<TNativeControl> Real) : Real(std::move(Real)) {}
    void SetBounds(const TRect&) override { throw std::runtime_error("Memo1 cannot be placed."); }
    void SetText(const std::string& Text) override { Real->SetText(Text); }
    std::string GetText() const override { return Real->GetText(); }

private:
    std::unique_ptr<TNativeControl> Real;
};

// A control's native peer, which TControl keeps to itself.
struct TPeer : TMemo {
    static std::unique_ptr<TNativeControl>& Of(TControl& Control) { return Control.*(&TPeer::NativeControl); }
};

// The form resized as by the user while the loop runs: the handler's error
// is shown in the error box, once, and the loop goes on to Form1's closing.
TEST_F(WindowTest, AnErrorInAnEventHandlerIsShownInAnErrorBoxAndTheLoopGoesOn)
{
    CreateForm1();
    WatchForErrorBox();
    bool Rescued = false;
    QTimer::singleShot(0, [this] {
        std::unique_ptr<TNativeControl>& Peer = TPeer::Of(*Form1->Memo1);
        Peer = std::make_unique<TUnplaceable>(std::move(Peer));
        Form()->resize(700, 350);
    });
    // Once the box has been seen, Form1 is closed; a loop that never shows
    // it is ended after a while, so that the test fails instead of hanging.
    QTimer Closer;
    Closer.setInterval(10);
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        if (Box1.Count > 0 && Form()->isVisible())
            Form()->close();
    });
    Closer.start();
    QTimer::singleShot(10000, &Closer, [&] {
        Rescued = true;
        Form()->close();
    });
    Program->Run();  // returns only once Form1 is closed

    EXPECT_FALSE(Rescued) << "no error box within 10 seconds";
    EXPECT_EQ(Box1.Count, 1);
    EXPECT_EQ(Box1.Text, "Memo1 cannot be placed.");
    EXPECT_EQ(Box1.Icon, QMessageBox::Critical);
    EXPECT_TRUE(Box1.FormVisible) << "shown from the loop, over the window";
}

// Bytes 0x80..0x9F of code page 1252, written out from its definition; the
// five it leaves undefined stand for the C1 control of the same value.
constexpr char16_t Windows1252High[32] = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
};

TEST_F(WindowTest, TextsAreShownAsWindows1252AndReadBackByteForByte)
{
    CreateForm1();
    std::string AllBytes;
    for (int Byte = 1; Byte < 256; ++Byte)
        if (Byte != '\r' && Byte != '\n')
            AllBytes += static_cast<char>(Byte);

    Form1->Edit1->SetText(AllBytes);
    const QString Shown = Edit()->text();
    ASSERT_EQ(Shown.size(), static_cast<qsizetype>(AllBytes.size()));
    for (std::size_t I = 0; I < AllBytes.size(); ++I) {
        const auto Byte = static_cast<unsigned char>(AllBytes[I]);
        const char16_t Expected = (Byte >= 0x80 && Byte < 0xA0) ? Windows1252High[Byte - 0x80] : char16_t{Byte};
        EXPECT_EQ(Shown[static_cast<qsizetype>(I)].unicode(), Expected) << "byte " << int(Byte);
    }
    EXPECT_EQ(Form1->Edit1->GetText(), AllBytes);

    // The memo too, no-break space (0xA0) included, line breaks as CR LF.
    const std::string Lines = AllBytes + "\r\n" + AllBytes;
    Form1->Memo1->Lines.SetText(Lines);
    EXPECT_EQ(Memo()->document()->blockCount(), 2);
    EXPECT_EQ(Form1->Memo1->Lines.GetText(), Lines);

    // What the user types outside the code page reads back as '?'.
    Edit()->setText(QString::fromUtf8("\u0101\u20AC\U0001F600x"));
    EXPECT_EQ(Form1->Edit1->GetText(), "?\x80?x");
}

// Other form descriptions, for the properties Form1 does not vary.
// A palette whose roles all differ, so a colour taken from the wrong role
// shows.
class TDistinctPalette {
public:
    TDistinctPalette() : Saved(QApplication::palette())
    {
        QPalette Palette;
        int Shade = 10;
        for (const QPalette::ColorRole Role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                               QPalette::Button, QPalette::ButtonText})
        {
            Palette.setColor(Role, QColor(Shade, 255 - Shade, Shade / 2));
            Shade += 40;
        }
        QApplication::setPalette(Palette);
    }
    ~TDistinctPalette() { QApplication::setPalette(Saved); }

private:
    QPalette Saved;
};

TEST(QtRealisation, RealisesTheDescribedMemoAndFormProperties)
{
    NativeInitialize();
    const TDistinctPalette Palette;
    const struct {
        const char* Memo;
        bool ReadOnly;
        QPlainTextEdit::LineWrapMode Wrap;
        Qt::ScrollBarPolicy Horizontal, Vertical;
    } Memos[] = {
        {"ScrollBars = ssNone", false, QPlainTextEdit::WidgetWidth, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {"ScrollBars = ssVertical\n WordWrap = False", false, QPlainTextEdit::NoWrap, Qt::ScrollBarAlwaysOff,
         Qt::ScrollBarAlwaysOn},
        {"ScrollBars = ssHorizontal\n ReadOnly = True", true, QPlainTextEdit::WidgetWidth, Qt::ScrollBarAlwaysOn,
         Qt::ScrollBarAlwaysOff},
    };
    const struct {
        const char* Form;
        QPalette::ColorRole Back, Text;
        bool Bold, Italic;
        int PixelSize;
    } Forms[] = {
        {"Color = clWindow\n Font.Color = clBtnText\n Font.Style = [fsBold]\n Font.Height = -20", QPalette::Base,
         QPalette::ButtonText, true, false, 20},
        {"Color = clBtnFace\n Font.Style = [fsItalic]\n Font.Height = 15", QPalette::Button, QPalette::Text, false,
         true, 15},
    };
    for (const auto& MemoCase : Memos)
        for (const auto& FormCase : Forms) {
            SCOPED_TRACE(std::string(MemoCase.Memo) + " / " + FormCase.Form);
            const std::string Description = std::string("object Form2: TForm\n Caption = 'Caf\xE9'\n") +
                                            FormCase.Form + "\n object Memo2: TMemo\n " + MemoCase.Memo +
                                            "\n end\nend\n";
            TForm Form(Description);
            Form.Load();
            QWidget* Window = TopLevel("Form2");
            ASSERT_NE(Window, nullptr);
            auto* Memo = Window->findChild<QPlainTextEdit*>("Memo2");
            ASSERT_NE(Memo, nullptr);
            EXPECT_EQ(Window->windowTitle(), QString::fromUtf8("Caf\u00E9"));
            EXPECT_EQ(Memo->isReadOnly(), MemoCase.ReadOnly);
            EXPECT_EQ(Memo->lineWrapMode(), MemoCase.Wrap);
            EXPECT_EQ(Memo->horizontalScrollBarPolicy(), MemoCase.Horizontal);
            EXPECT_EQ(Memo->verticalScrollBarPolicy(), MemoCase.Vertical);
            EXPECT_EQ(Window->palette().color(QPalette::Window), QApplication::palette().color(FormCase.Back));
            EXPECT_EQ(Window->palette().color(QPalette::WindowText), QApplication::palette().color(FormCase.Text));
            EXPECT_EQ(Memo->font().bold(), FormCase.Bold);
            EXPECT_EQ(Memo->font().italic(), FormCase.Italic);
            EXPECT_EQ(Memo->font().pixelSize(), FormCase.PixelSize);
        }
}

TEST(QtRealisation, TabFollowsTheDescribedTabOrderNotTheCreationOrder)
{
    NativeInitialize();
    TForm Form("object Form3: TForm\n Width = 300\n Height = 200\n"
               " object Memo3: TMemo\n TabOrder = 1\n end\n"
               " object Edit3: TEdit\n TabOrder = 0\n end\n"
               " object Edit4: TEdit\n TabOrder = 2\n end\n"
               "end\n");
    Form.Load();
    Form.Show();
    QWidget* Window = TopLevel("Form3");
    ASSERT_NE(Window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window, PatienceMs))
        << "the window was not exposed within " << PatienceMs / 1000 << " s";
    ASSERT_NE(Window->focusWidget(), nullptr);
    EXPECT_EQ(Window->focusWidget()->objectName(), "Edit3");
    for (const char* Next : {"Memo3", "Edit4", "Edit3", "Memo3"}) {
        QTest::keyClick(Window->focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(Window->focusWidget()->objectName(), Next);
    }
}

}  // namespace

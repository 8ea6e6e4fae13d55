// SPDX-License-Identifier: MIT
// The program's window on a real X server (Xvfb), bare and under a window
// manager (openbox), with the firmware region the tests supply. The X
// server's own view of the windows is read with xwininfo.
//
// The test starts its X server itself, on a free display, and makes Qt use
// it; one server serves the whole process, as Qt connects once.
#include "FakeFirmware.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& Rect, std::ostream* Out)
{
    *Out << Rect.x() << ',' << Rect.y() << ' ' << Rect.width() << 'x' << Rect.height();
}
QT_END_NAMESPACE

extern "C" const char* __lsan_default_suppressions()
{
    // What fontconfig and, on a real X server, Qt's D-Bus connection keep
    // until the process ends.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

// Form1's Left, Top, Width and Height, and its controls' designed bounds.
// How long the tests wait at most for what the X server, the window
// manager or Qt does in answer to them: each wait ends at the event, so this
// only bounds a machine so busy that nothing happens for a long time.
constexpr int PatienceMs = 30000;

const QRect DesignedOuter(120, 145, 648, 304);
const QRect DesignedMemo(4, 5, 631, 234);
const QRect DesignedEdit(6, 248, 629, 21);

bool OnPath(const std::string& Program)
{
    return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command line writes on standard output.
std::string Output(const std::string& Command)
{
    std::string Result;
    if (FILE* Pipe = ::popen((Command + " 2>/dev/null").c_str(), "r")) {
        char Buffer[4096];
        for (std::size_t Count; (Count = std::fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;)
            Result.append(Buffer, Count);
        ::pclose(Pipe);
    }
    return Result;
}

// A program this test started, ended when it is stopped or destroyed.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Stop(); }

    // Starts Arguments[0] from PATH, its output discarded. The child inherits
    // this process's descriptors but for CloseInChild.
    bool Start(std::vector<std::string> Arguments, int CloseInChild = -1)
    {
        std::vector<char*> Argv;
        for (std::string& Argument : Arguments)
            Argv.push_back(Argument.data());
        Argv.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (CloseInChild >= 0)
            posix_spawn_file_actions_addclose(&Actions, CloseInChild);
        const int Error = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        if (Error != 0)
            Pid = 0;
        return Pid != 0;
    }
    bool Running() const { return Pid != 0; }
    void Stop()
    {
        if (Pid == 0)
            return;
        ::kill(Pid, SIGTERM);
        ::waitpid(Pid, nullptr, 0);
        Pid = 0;
    }

private:
    pid_t Pid = 0;
};

// The X server and, when asked for, its window manager.
class TXDisplay {
public:
    // Starts Xvfb on the first free display and points Qt at it; an empty
    // result, or why it could not.
    std::string Start()
    {
        if (Server.Running())
            return {};
        for (const char* Tool : {"Xvfb", "xwininfo", "xprop"})
            if (!OnPath(Tool))
                return std::string(Tool) + " is not installed (Debian: xvfb, x11-utils)";
        int Pipe[2];
        if (::pipe(Pipe) != 0)
            return std::strerror(errno);
        // Xvfb writes the number of the display it took to the descriptor.
        const bool Started = Server.Start({"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp"},
                                          Pipe[0]);
        ::close(Pipe[1]);
        std::string Number;
        pollfd Ready{Pipe[0], POLLIN, 0};
        char Byte;
        while (Started && ::poll(&Ready, 1, PatienceMs) == 1 && ::read(Pipe[0], &Byte, 1) == 1 && Byte != '\n')
            Number += Byte;
        ::close(Pipe[0]);
        if (Number.empty()) {
            Server.Stop();
            return "Xvfb did not start: no display number from it within " + std::to_string(PatienceMs / 1000) + " s";
        }
        ::setenv("DISPLAY", (":" + Number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }

    // Starts or stops openbox; an empty result, or why it could not.
    std::string SetWindowManager(bool Wanted)
    {
        if (!Wanted) {
            WindowManager.Stop();
            return {};
        }
        if (WindowManager.Running())
            return {};
        if (!OnPath("openbox"))
            return "openbox is not installed";
        if (!WindowManager.Start({"openbox", "--sm-disable"}))
            return "openbox could not be started";
        // A window manager announces itself on the root window.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PatienceMs);
        do {
            if (Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < Deadline);
        WindowManager.Stop();
        return "openbox did not announce itself on the root window within " + std::to_string(PatienceMs / 1000) +
               " s";
    }

    void Stop()
    {
        WindowManager.Stop();
        Server.Stop();
    }

private:
    TChild Server;
    TChild WindowManager;
};

TXDisplay Display;

class TDisplayEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Display.Stop(); }
};
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TDisplayEnvironment);

// One window as the X server has it; Parent is 0 for a window of the root.
struct TXWindow {
    QRect Rect;  // border included, in screen coordinates
    unsigned long Parent = 0;
};

unsigned long IdAfter(const std::string& Text, const std::string& Label)
{
    const std::size_t At = Text.find(Label);
    return At == std::string::npos ? 0 : std::strtoul(Text.c_str() + At + Label.size(), nullptr, 0);
}

int NumberAfter(const std::string& Text, const std::string& Label)
{
    const std::size_t At = Text.find(Label);
    return At == std::string::npos ? -1 : std::atoi(Text.c_str() + At + Label.size());
}

TXWindow XWindow(unsigned long Id)
{
    const std::string Info = Output("xwininfo -id " + std::to_string(Id));
    const int Border = NumberAfter(Info, "Border width:");
    TXWindow Window;
    Window.Rect = QRect(NumberAfter(Info, "Absolute upper-left X:") - Border,
                        NumberAfter(Info, "Absolute upper-left Y:") - Border,
                        NumberAfter(Info, "Width:") + 2 * Border, NumberAfter(Info, "Height:") + 2 * Border);
    const std::string Tree = Output("xwininfo -tree -id " + std::to_string(Id));
    const unsigned long Parent = IdAfter(Tree, "Parent window id:");
    Window.Parent = Parent == IdAfter(Tree, "Root window id:") ? 0 : Parent;
    return Window;
}

// The rectangle of the top-level window that holds Id: the window manager's
// frame where there is one, the window itself where there is none.
QRect OuterRect(unsigned long Id)
{
    TXWindow Window = XWindow(Id);
    for (int Depth = 0; Window.Parent != 0 && Depth < 10; ++Depth)
        Window = XWindow(Window.Parent);
    return Window.Rect;
}

// Where a widget was, in its parent, when it was first painted.
class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(QWidget* Widget) : Widget(Widget) { Widget->installEventFilter(this); }
    std::optional<QRect> Geometry;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint && !Geometry)
            Geometry = Widget->geometry();
        return false;
    }

private:
    QWidget* Widget;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUpDisplay(bool WithWindowManager)
    {
        std::string Why = Display.Start();
        if (Why.empty())
            Why = Display.SetWindowManager(WithWindowManager);
        if (!Why.empty())
            GTEST_SKIP() << Why;
        FakeFirmware.Reset();
        FakeFirmware.PlaceResetVector();
        Form1 = nullptr;
        Program = std::make_unique<TApplication>();
        Program->Initialize();
        Program->CreateForm(Form1);
        MemoPaint = std::make_unique<TFirstPaint>(Memo());
        EditPaint = std::make_unique<TFirstPaint>(Edit());
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form(), PatienceMs))
            << "the window was not exposed within " << PatienceMs / 1000 << " s";
    }
    void TearDown() override
    {
        MemoPaint.reset();
        EditPaint.reset();
        Program.reset();
        Form1 = nullptr;
        FakeFirmware.Reset();
    }

    QWidget* Form() const
    {
        for (QWidget* Widget : QApplication::topLevelWidgets())
            if (Widget->objectName() == "Form1")
                return Widget;
        return nullptr;
    }
    QPlainTextEdit* Memo() const { return Form()->findChild<QPlainTextEdit*>("Memo1"); }
    QLineEdit* Edit() const { return Form()->findChild<QLineEdit*>("Edit1"); }

    // The client area as the X server has it.
    QRect ClientRect() const { return XWindow(Form()->winId()).Rect; }

    void ExpectControlsAsDesigned()
    {
        EXPECT_EQ(Memo()->geometry(), DesignedMemo);
        EXPECT_EQ(Edit()->geometry(), DesignedEdit);
        ASSERT_TRUE(MemoPaint->Geometry && EditPaint->Geometry) << "the controls were never painted";
        EXPECT_EQ(*MemoPaint->Geometry, DesignedMemo) << "first painted elsewhere";
        EXPECT_EQ(*EditPaint->Geometry, DesignedEdit) << "first painted elsewhere";
    }

    std::unique_ptr<TApplication> Program;
    std::unique_ptr<TFirstPaint> MemoPaint, EditPaint;
};

// Under a window manager its frame is part of the designed rectangle, as on
// Windows, and the client area is what the frame leaves.
//
// Declared first: where the whole program runs in one process, Qt then finds
// the window manager already there when it connects, and stopping it for the
// tests below leaves new windows bare. (A window manager started after Qt's
// connection does not always map the next window in time.)
class UnderAWindowManager : public FrameTest {
protected:
    void SetUp() override { SetUpDisplay(true); }
};

TEST_F(UnderAWindowManager, TheFrameIsTheDesignedRectangleAndTheControlsKeepTheirPlaces)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->frameGeometry() != Form()->geometry(); }, PatienceMs))
        << "openbox put no frame around the window";
    // The window manager may take a moment to carry out the resize; the
    // check after the wait shows where it ended.
    QRect Outer;
    static_cast<void>(
        QTest::qWaitFor([&] { return (Outer = OuterRect(Form()->winId())) == DesignedOuter; }, PatienceMs));
    EXPECT_EQ(Outer, DesignedOuter);
    EXPECT_EQ(Form()->frameGeometry(), DesignedOuter);

    const QRect Client = ClientRect();
    EXPECT_EQ(Client, Form()->geometry());
    EXPECT_TRUE(Outer.contains(Client)) << ::testing::PrintToString(Client);
    EXPECT_LT(Client.height(), DesignedOuter.height()) << "no title bar";
    // The controls are where they were designed, in the client area the
    // window really has, from the first paint on.
    ExpectControlsAsDesigned();

    // Their anchored edges keep their distances to that client area's edges.
    const QSize Larger = Client.size() + QSize(100, 50);
    Form()->resize(Larger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ClientRect().size() == Larger; }, PatienceMs))
        << ::testing::PrintToString(ClientRect());
    EXPECT_EQ(Memo()->geometry(), DesignedMemo.adjusted(0, 0, 100, 50));
    EXPECT_EQ(Edit()->geometry(), DesignedEdit.translated(0, 50).adjusted(0, 0, 100, 0));
}

// At a scale factor (QT_SCALE_FACTOR=2, which this suite's own run sets;
// tests/qt/CMakeLists.txt) the layout is the same in Qt's pixels, and twice
// as large in the X server's device pixels, the window manager's frame
// included: the outer rectangle is 240,290 1296x608 there, but for half a
// pixel of Qt's where the frame leaves one (openbox's is 25 high: 607).
class AtAScaleFactor : public FrameTest {
protected:
    void SetUp() override { SetUpDisplay(true); }
};

TEST_F(AtAScaleFactor, TheDesignedRectangleIsScaledInDevicePixelsAndTheControlsKeepTheirPlaces)
{
    ASSERT_EQ(Form()->devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form()->frameGeometry() != Form()->geometry(); }, PatienceMs))
        << "openbox put no frame around the window";
    const QRect Scaled(240, 290, 1296, 608);
    QRect Outer;
    // Until the window manager has carried out the fit and Qt has heard of it.
    static_cast<void>(QTest::qWaitFor([&] {
        Outer = OuterRect(Form()->winId());
        return Outer.topLeft() == Scaled.topLeft() && Outer.width() == Scaled.width() &&
               Form()->size() * 2 == ClientRect().size();
    }, PatienceMs));
    const QRect Client = ClientRect();
    const QSize Frame = Outer.size() - Client.size();
    ASSERT_GT(Frame.height(), 0) << "no title bar";
    // The client area in whole pixels of Qt's, two device pixels each.
    const QSize Whole((Scaled.width() - Frame.width()) / 2 * 2, (Scaled.height() - Frame.height()) / 2 * 2);
    EXPECT_EQ(Outer, QRect(Scaled.topLeft(), Whole + Frame)) << "frame " << Frame.width() << "x" << Frame.height();
    EXPECT_LE(Scaled.height() - Outer.height(), 1);
    EXPECT_EQ(Form()->size() * 2, Client.size());

    // Where they were designed, in Qt's pixels, from the first paint on; so
    // twice that in device pixels. The font too: its 11 pixels are Qt's.
    ExpectControlsAsDesigned();
    EXPECT_EQ(Memo()->font().pixelSize(), 11);
    EXPECT_EQ(Edit()->font().pixelSize(), 11);
    // The anchored edges' distances to the client area, in device pixels:
    // what the client area leaves beside and below them, scaled.
    const int Right = 2 * (DesignedMemo.x() + DesignedMemo.width());
    EXPECT_EQ(Client.width() - Right, 2 * (Form()->width() - 635));
    EXPECT_EQ(Client.height() - 2 * (DesignedEdit.y() + DesignedEdit.height()), 2 * (Form()->height() - 269));

    // A resize by 100 by 50 of Qt's is 200 by 100 device pixels, and the
    // controls follow it as anchored.
    const QSize Larger = Form()->size() + QSize(100, 50);
    Form()->resize(Larger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ClientRect().size() == Larger * 2; }, PatienceMs))
        << ::testing::PrintToString(ClientRect());
    EXPECT_EQ(Memo()->geometry(), DesignedMemo.adjusted(0, 0, 100, 50));
    EXPECT_EQ(Edit()->geometry(), DesignedEdit.translated(0, 50).adjusted(0, 0, 100, 0));
}

// Without a window manager nothing frames the window: its client area is the
// whole outer rectangle.
class WithoutAWindowManager : public FrameTest {
protected:
    void SetUp() override { SetUpDisplay(false); }
};

TEST_F(WithoutAWindowManager, TheClientAreaIsTheWholeDesignedRectangle)
{
    // Time for a frame to come, were one coming. What is awaited here is an
    // absence, which no event marks; a busy machine can only make this wait
    // too short to see a wrong frame, never make a right window fail.
    QTest::qWait(300);
    EXPECT_EQ(Form()->frameGeometry(), Form()->geometry());
    EXPECT_EQ(OuterRect(Form()->winId()), DesignedOuter);
    EXPECT_EQ(ClientRect(), DesignedOuter);
    EXPECT_EQ(Form()->geometry(), DesignedOuter);
    ExpectControlsAsDesigned();
}

}  // namespace

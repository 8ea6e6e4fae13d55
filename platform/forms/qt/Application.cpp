// SPDX-License-Identifier: MIT
// The application-level part of the Qt realisation: the QApplication and its
// loop, the error box and the executable's name.

#include "NativeWidgets.h"

#include "os/linux/ExecutableName.h"
#include "forms/qt/Window.h"
#include "Windows1252.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

// Lives until the process ends and is never deleted: an exit handler would
// run after some of Qt's own statics are gone (those first used after it was
// registered), and ~QApplication then touches them.
QApplication* TheApplication = nullptr;

QtMessageHandler PreviousMessageHandler = nullptr;

// Qt ends the process with abort() when no window system can be reached;
// this says why in plain words and exits cleanly instead.
void StartupMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (Type != QtFatalMsg) {
        if (PreviousMessageHandler)
            PreviousMessageHandler(Type, Context, Message);
        else
            std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr,
                 "%s: cannot open a window: no window system could be reached. Run it on a desktop, "
                 "or set DISPLAY to a running X server.\n%s\n",
                 NativeExecutableName().c_str(), Message.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

bool ShowingError = false;  // an error box is open
bool ShowPosted = false;    // ShowKeptError is queued

// An error a handler kept, shown as the Win32 loop shows one after the
// message that raised it; one that is no std::exception ends the loop and
// leaves NativeRun with it, as it would leave the Win32 loop.
void ShowKeptError()
{
    ShowPosted = false;
    // The box shows the error once it is closed (NativeShowError).
    if (ShowingError)
        return;
    try {
        try {
            ThrowKeptWindowError();
        } catch (const std::exception& Error) {
            if (!Application)
                throw;
            Application->HandleException(Error);
        }
    } catch (...) {
        KeepWindowError();
        QCoreApplication::exit(EXIT_FAILURE);
    }
}

}  // namespace

void ShowKeptErrorFromTheLoop() noexcept
{
    if (ShowPosted || !QCoreApplication::instance())
        return;
    // Queued: it runs once the event's own handling is over, unless a call
    // from the window layer has taken the error by then.
    ShowPosted = QMetaObject::invokeMethod(QCoreApplication::instance(), &ShowKeptError, Qt::QueuedConnection);
}

void NativeInitialize()
{
    if (QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw std::logic_error("A Qt application object without widget support already exists.");
        return;
    }
    // QApplication keeps references to these for its whole life.
    static std::string ProgramName = NativeExecutableName();
    static int ArgumentCount = 1;
    static char* Arguments[] = {ProgramName.data(), nullptr};
    PreviousMessageHandler = qInstallMessageHandler(StartupMessageHandler);
    TheApplication = new QApplication(ArgumentCount, Arguments);
    qInstallMessageHandler(PreviousMessageHandler);
    // Only the main form's closing ends the program, not the closing of the
    // last visible window (an error box shown before the form).
    TheApplication->setQuitOnLastWindowClosed(false);
}

void NativeRun()
{
    NativeInitialize();
    QApplication::exec();
    // An error kept as the loop ended is shown as one kept inside it.
    ShowKeptError();
    ThrowKeptWindowError();
}

void NativeQuit()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

// Qt's line breaking may break after any slash, so a path such as /dev/mem
// could end one line of the box and go on in the next. A word joiner after
// each slash that a path goes on from keeps it whole; it shows as nothing.
QString KeepPathsWhole(QString Text)
{
    for (qsizetype At = 0; At + 1 < Text.size(); ++At)
        if (Text[At] == u'/' && !Text[At + 1].isSpace())
            Text.insert(++At, QChar(0x2060));
    return Text;
}

// The box runs an event loop of its own, which may run the form's handlers;
// an error they keep is shown after this box, not thrown out of the
// function that shows errors.
void NativeShowError(const std::string& Title, const std::string& Message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), Message.c_str());
        return;
    }
    QMessageBox Box(QMessageBox::Critical, DecodeWindows1252(Title), KeepPathsWhole(MemoTextToQt(Message)),
                    QMessageBox::Ok);
    Box.setTextFormat(Qt::PlainText);
    const bool Nested = ShowingError;
    ShowingError = true;
    Box.exec();
    ShowingError = Nested;
    if (!ShowingError && WindowErrorKept())
        ShowKeptErrorFromTheLoop();
}

std::string NativeExecutableName()
{
    return ExecutableName();
}

// SPDX-License-Identifier: MIT
// The window layer realised on Qt 6 Widgets: a top-level QWidget for the
// form, QPlainTextEdit for a memo, QLineEdit for an edit box, QMessageBox for
// the error box.
#include "NativeWidgets.h"

#include "ExecutableName.h"
#include "Text.h"
#include "Windows1252.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// ---- Text ----

// A memo's lines end in CR LF on the layer's side and in '\n' in Qt.
QString MemoTextToQt(std::string_view Bytes)
{
    return DecodeWindows1252(NormaliseLineBreaks(Bytes, "\n"));
}

std::string MemoTextFromQt(QString Text)
{
    // The document separates paragraphs with U+2029; its plain-text export
    // would also turn no-break spaces (byte 0xA0) into spaces, so the raw
    // text is taken and only the separators are replaced.
    Text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return NormaliseLineBreaks(EncodeWindows1252(Text), "\r\n");
}

// ---- Colours and fonts ----

QPalette::ColorRole RoleOf(TColor Color)
{
    switch (Color) {
    case TColor::clBtnFace:
        return QPalette::Button;
    case TColor::clWindow:
        return QPalette::Base;
    case TColor::clWindowText:
        return QPalette::Text;
    case TColor::clBtnText:
        return QPalette::ButtonText;
    }
    return QPalette::Window;
}

QColor SystemColor(TColor Color)
{
    return QApplication::palette().color(RoleOf(Color));
}

QFont FontOf(const TFont& Font)
{
    QFont Result;
    // A font the system lacks (MS Sans Serif, on most Linux desktops) falls
    // back to the system's own sans.
    const QString SystemSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    Result.setFamilies(QStringList{DecodeWindows1252(Font.Name), SystemSans});
    Result.setStyleHint(QFont::SansSerif);
    // A negative height is the character height in pixels; a positive one,
    // the cell height, has no counterpart in Qt and is taken as the same.
    if (Font.Height != 0)
        Result.setPixelSize(Font.Height < 0 ? -Font.Height : Font.Height);
    Result.setBold(Font.Style & fsBold);
    Result.setItalic(Font.Style & fsItalic);
    Result.setUnderline(Font.Style & fsUnderline);
    Result.setStrikeOut(Font.Style & fsStrikeOut);
    return Result;
}

QRect RectOf(const TRect& Rect)
{
    return QRect(Rect.Left, Rect.Top, Rect.Width, Rect.Height);
}

// ---- Controls ----

// A control's widget, named and placed as the control describes it. Its
// parent may delete it first, so every access checks that it is still there.
class TQtControl : public TNativeControl {
public:
    TQtControl(QWidget* Widget, const TControl& Control) : Widget(Widget)
    {
        Widget->setObjectName(DecodeWindows1252(Control.Name));
        Widget->setGeometry(RectOf(Control.Bounds));
    }
    ~TQtControl() override { delete Widget.data(); }
    TQtControl(const TQtControl&) = delete;
    TQtControl& operator=(const TQtControl&) = delete;

    void SetBounds(const TRect& Bounds) override
    {
        if (Widget)
            Widget->setGeometry(RectOf(Bounds));
    }
    void SetText(const std::string& Text) final
    {
        if (Widget)
            ShowText(Text);
    }
    std::string GetText() const final { return Widget ? ShownText() : std::string(); }
    QWidget* Handle() const { return Widget.data(); }

protected:
    // Called only while the widget exists.
    virtual void ShowText(const std::string& Text) = 0;
    virtual std::string ShownText() const = 0;

    QPointer<QWidget> Widget;
};

class TQtMemo final : public TQtControl {
public:
    TQtMemo(const TMemo& Memo, QWidget* Parent) : TQtControl(new QPlainTextEdit(Parent), Memo)
    {
        QPlainTextEdit& Edit = Editor();
        Edit.setReadOnly(Memo.ReadOnly);
        if (Memo.ReadOnly) {
            // Read-only text can still be navigated, selected and copied with
            // the keyboard, as in a Windows memo.
            Edit.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        Edit.setLineWrapMode(Memo.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        const bool Horizontal =
            Memo.ScrollBars == TScrollStyle::ssHorizontal || Memo.ScrollBars == TScrollStyle::ssBoth;
        const bool Vertical = Memo.ScrollBars == TScrollStyle::ssVertical || Memo.ScrollBars == TScrollStyle::ssBoth;
        Edit.setHorizontalScrollBarPolicy(Horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        Edit.setVerticalScrollBarPolicy(Vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        Edit.setTabChangesFocus(true);
        SetText(Memo.GetText());
    }

private:
    QPlainTextEdit& Editor() const { return *static_cast<QPlainTextEdit*>(Widget.data()); }
    void ShowText(const std::string& Text) override { Editor().setPlainText(MemoTextToQt(Text)); }
    std::string ShownText() const override { return MemoTextFromQt(Editor().document()->toRawText()); }
};

class TQtEdit final : public TQtControl {
public:
    TQtEdit(const TEdit& Edit, QWidget* Parent) : TQtControl(new QLineEdit(Parent), Edit) { SetText(Edit.GetText()); }

private:
    QLineEdit& LineEdit() const { return *static_cast<QLineEdit*>(Widget.data()); }
    void ShowText(const std::string& Text) override { LineEdit().setText(DecodeWindows1252(Text)); }
    std::string ShownText() const override { return EncodeWindows1252(LineEdit().text()); }
};

// ---- The form ----

// The window manager's frame around Window in device pixels, as it
// announces it on an X server (_NET_FRAME_EXTENTS: left, right, top,
// bottom); nothing on another platform or before the frame is there.
// Qt gives the frame only in its own pixels, rounded, which at a scale
// factor of 2 turns a frame of 1 by 25 device pixels into one of 2 by 26.
std::optional<QMargins> DeviceFrameExtents(const QWidget& Window)
{
    const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!X11 || !X11->connection())
        return std::nullopt;
    xcb_connection_t* const Connection = X11->connection();
    constexpr char Name[] = "_NET_FRAME_EXTENTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> Atom(
        xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 1, sizeof Name - 1, Name), nullptr),
        &std::free);
    if (!Atom || Atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> Property(
        xcb_get_property_reply(Connection,
                               xcb_get_property(Connection, 0, static_cast<xcb_window_t>(Window.winId()), Atom->atom,
                                                XCB_ATOM_CARDINAL, 0, 4),
                               nullptr),
        &std::free);
    if (!Property || Property->format != 32 || xcb_get_property_value_length(Property.get()) != 16)
        return std::nullopt;
    const auto* Extents = static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
    return QMargins(static_cast<int>(Extents[0]), static_cast<int>(Extents[2]), static_cast<int>(Extents[1]),
                    static_cast<int>(Extents[3]));
}

// The form's top-level widget tells the form of its new size and of its
// closing. Its outer rectangle, frame included, is the form's Bounds, as on
// Windows. An X11 window manager's frame is known only once the window is
// mapped: the frame takes the position asked for and the client area moves
// inside it, after which the client area is made smaller by the frame's size.
class TFormWidget final : public QWidget {
public:
    explicit TFormWidget(TForm& Form) : Form(Form) {}

    void SetOuterGeometry(const QRect& Outer)
    {
        OuterGeometry = Outer;
        // For a window, move() places the frame and resize() the client area.
        move(Outer.topLeft());
        resize(Outer.size() - FrameSize());
    }

protected:
    bool event(QEvent* Event) override
    {
        const bool Handled = QWidget::event(Event);
        // After the event's own handling, so that a resize made here is the
        // last one the form hears of.
        if (!Framed && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize))
            FitFrame();
        return Handled;
    }
    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        Form.ClientResized(TSize{Event->size().width(), Event->size().height()});
    }
    void closeEvent(QCloseEvent* Event) override
    {
        QWidget::closeEvent(Event);
        if (Event->isAccepted())
            Form.Closed();
    }

private:
    QSize FrameSize() const { return frameGeometry().size() - size(); }

    // Once, when a frame first shows up: without a window manager (or on a
    // platform that draws none) there is none, and the client area is the
    // whole outer rectangle.
    void FitFrame()
    {
        const QSize Frame = FrameSize();
        if (Frame.isNull())
            return;
        const qreal Ratio = devicePixelRatioF();
        if (Ratio != 1.0) {
            if (const std::optional<QMargins> Extents = DeviceFrameExtents(*this)) {
                FitFrameInDevicePixels(*Extents, Ratio);
                return;
            }
        }
        Framed = true;
        const QSize Client = OuterGeometry.size() - Frame;
        // The controls stay where they are, at their designed bounds, while
        // the client area shrinks around them.
        Form.ClientFramed(TSize{Client.width(), Client.height()});
        SetOuterGeometry(OuterGeometry);
    }

    // At a scale factor, the outer rectangle is the designed one scaled, in
    // device pixels, and the frame there is the window manager's, in device
    // pixels too. Qt cannot say that: it places the client area by its own
    // rounded frame (at 2, a frame 1 pixel wide counts as 2), so the client
    // window is placed on the X server itself. Its size is a whole number of
    // Qt's pixels, which Qt would otherwise round it to: where the frame
    // leaves half a pixel of Qt's, the outer rectangle is half a pixel
    // smaller than designed. The frame's top left corner goes where asked,
    // as Qt has told the window manager to place it.
    void FitFrameInDevicePixels(const QMargins& Extents, qreal Ratio)
    {
        const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Framed = true;
        const QRect Outer(qRound(OuterGeometry.x() * Ratio), qRound(OuterGeometry.y() * Ratio),
                          qRound(OuterGeometry.width() * Ratio), qRound(OuterGeometry.height() * Ratio));
        const auto Whole = [Ratio](int Device) { return std::max(1, static_cast<int>(Device / Ratio)); };
        const QSize Client(Whole(Outer.width() - Extents.left() - Extents.right()),
                           Whole(Outer.height() - Extents.top() - Extents.bottom()));
        Form.ClientFramed(TSize{Client.width(), Client.height()});
        const std::uint32_t Values[] = {static_cast<std::uint32_t>(Outer.x()), static_cast<std::uint32_t>(Outer.y()),
                                        static_cast<std::uint32_t>(qRound(Client.width() * Ratio)),
                                        static_cast<std::uint32_t>(qRound(Client.height() * Ratio))};
        xcb_configure_window(X11->connection(), static_cast<xcb_window_t>(winId()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             Values);
        xcb_flush(X11->connection());
    }

    TForm& Form;
    QRect OuterGeometry;
    bool Framed = false;
};

class TQtForm final : public TNativeForm {
public:
    explicit TQtForm(TForm& Form) : Widget(new TFormWidget(Form))
    {
        Widget->setObjectName(DecodeWindows1252(Form.Name));
        Widget->setWindowTitle(DecodeWindows1252(Form.Caption));
        QPalette Palette = Widget->palette();
        Palette.setColor(QPalette::Window, SystemColor(Form.Color));
        const QColor TextColor = SystemColor(Form.Font.Color);
        Palette.setColor(QPalette::WindowText, TextColor);
        Palette.setColor(QPalette::Text, TextColor);
        Widget->setPalette(Palette);
        Widget->setAutoFillBackground(true);
        // The controls inherit the form's font.
        Widget->setFont(FontOf(Form.Font));
        Widget->SetOuterGeometry(RectOf(Form.Bounds));
    }
    ~TQtForm() override { delete Widget.data(); }
    TQtForm(const TQtForm&) = delete;
    TQtForm& operator=(const TQtForm&) = delete;

    void SetBounds(const TRect& Bounds) override
    {
        if (Widget)
            Widget->SetOuterGeometry(RectOf(Bounds));
    }
    void SetText(const std::string& Text) override
    {
        if (Widget)
            Widget->setWindowTitle(DecodeWindows1252(Text));
    }
    std::string GetText() const override
    {
        return Widget ? EncodeWindows1252(Widget->windowTitle()) : std::string();
    }
    TSize GetClientSize() const override
    {
        return Widget ? TSize{Widget->width(), Widget->height()} : TSize{};
    }
    std::unique_ptr<TNativeControl> CreateMemo(const TMemo& Memo) override
    {
        return std::make_unique<TQtMemo>(Memo, Widget.data());
    }
    std::unique_ptr<TNativeControl> CreateEdit(const TEdit& Edit) override
    {
        return std::make_unique<TQtEdit>(Edit, Widget.data());
    }
    void SetTabOrder(const std::vector<TNativeControl*>& Order) override
    {
        std::vector<QWidget*> Widgets;
        for (TNativeControl* Control : Order) {
            const auto* Ours = dynamic_cast<const TQtControl*>(Control);
            if (!Ours || !Ours->Handle())
                throw std::logic_error("The tab order names a control that is not a Qt control of this form.");
            Widgets.push_back(Ours->Handle());
        }
        // Qt's focus chain is a ring, so the last control leads back to the first.
        for (std::size_t I = 1; I < Widgets.size(); ++I)
            QWidget::setTabOrder(Widgets[I - 1], Widgets[I]);
        // The first control in tab order has the focus when the window opens.
        if (!Widgets.empty())
            Widgets.front()->setFocus(Qt::OtherFocusReason);
    }
    void SetFont(const TFont& Font) override
    {
        if (Widget)
            Widget->setFont(FontOf(Font));
    }
    void Show() override
    {
        if (Widget) {
            Widget->show();
            Widget->activateWindow();
        }
    }

private:
    QPointer<TFormWidget> Widget;
};

// ---- The application ----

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

}  // namespace

// Qt places widgets in device-independent pixels, 96 to the inch, and scales
// them to the screen by itself (QT_SCALE_FACTOR, the screen's own factor):
// a form designed at 96 is laid out as designed, and Qt draws it larger.
int NativePixelsPerInch()
{
    return 96;
}

std::unique_ptr<TNativeForm> CreateNativeForm(TForm& Form)
{
    NativeInitialize();
    return std::make_unique<TQtForm>(Form);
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
}

void NativeQuit()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void NativeShowError(const std::string& Title, const std::string& Message)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), Message.c_str());
        return;
    }
    QMessageBox Box(QMessageBox::Critical, DecodeWindows1252(Title), MemoTextToQt(Message), QMessageBox::Ok);
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}

std::string NativeExecutableName()
{
    return ExecutableName();
}

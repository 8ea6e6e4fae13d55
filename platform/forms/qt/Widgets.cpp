// SPDX-License-Identifier: MIT
// The window layer realised on Qt 6 Widgets: a top-level QWidget for the
// form, QPlainTextEdit for a memo, QLineEdit for an edit box. Errors of the
// event handlers reach the window layer through FromWindowLayer
// (KeptError.h), as on Win32.
#include "FrameFit.h"
#include "NativeWidgets.h"
#include "forms/qt/Window.h"
#include "Windows1252.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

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
        FromWindowLayer([&] {
            if (Widget)
                Widget->setGeometry(RectOf(Bounds));
        });
    }
    void SetText(const std::string& Text) final
    {
        FromWindowLayer([&] {
            if (Widget)
                ShowText(Text);
        });
    }
    std::string GetText() const final
    {
        return FromWindowLayer([&] { return Widget ? ShownText() : std::string(); });
    }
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
            HandlingEvent([&] { FitFrame(); });
        return Handled;
    }
    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        HandlingEvent([&] { Form.ClientResized(TSize{Event->size().width(), Event->size().height()}); });
    }
    void closeEvent(QCloseEvent* Event) override
    {
        QWidget::closeEvent(Event);
        if (Event->isAccepted())
            HandlingEvent([&] { Form.Closed(); });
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

    // At a scale factor, in device pixels (FrameFit.h).
    void FitFrameInDevicePixels(const QMargins& Extents, qreal Ratio)
    {
        Framed = true;
        const TDeviceFrameFit Fit(OuterGeometry, Extents, Ratio);
        Form.ClientFramed(TSize{Fit.Client().width(), Fit.Client().height()});
        Fit.Place(*this);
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
        FromWindowLayer([&] {
            if (Widget)
                Widget->SetOuterGeometry(RectOf(Bounds));
        });
    }
    void SetText(const std::string& Text) override
    {
        FromWindowLayer([&] {
            if (Widget)
                Widget->setWindowTitle(DecodeWindows1252(Text));
        });
    }
    std::string GetText() const override
    {
        return FromWindowLayer([&] { return Widget ? EncodeWindows1252(Widget->windowTitle()) : std::string(); });
    }
    TSize GetClientSize() const override
    {
        return FromWindowLayer([&] { return Widget ? TSize{Widget->width(), Widget->height()} : TSize{}; });
    }
    std::unique_ptr<TNativeControl> CreateMemo(const TMemo& Memo) override
    {
        return FromWindowLayer(
            [&]() -> std::unique_ptr<TNativeControl> { return std::make_unique<TQtMemo>(Memo, Widget.data()); });
    }
    std::unique_ptr<TNativeControl> CreateEdit(const TEdit& Edit) override
    {
        return FromWindowLayer(
            [&]() -> std::unique_ptr<TNativeControl> { return std::make_unique<TQtEdit>(Edit, Widget.data()); });
    }
    void SetTabOrder(const std::vector<TNativeControl*>& Order) override
    {
        FromWindowLayer([&] { OrderTabs(Order); });
    }
    void SetFont(const TFont& Font) override
    {
        FromWindowLayer([&] {
            if (Widget)
                Widget->setFont(FontOf(Font));
        });
    }
    void Show() override
    {
        FromWindowLayer([&] {
            if (Widget) {
                Widget->show();
                Widget->activateWindow();
            }
        });
    }

private:
    void OrderTabs(const std::vector<TNativeControl*>& Order)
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

    QPointer<TFormWidget> Widget;
};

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
    return FromWindowLayer([&]() -> std::unique_ptr<TNativeForm> { return std::make_unique<TQtForm>(Form); });
}

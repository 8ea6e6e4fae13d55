// The window layer: a small form toolkit that a form description is loaded
// into, realised on the build's native toolkit (see NativeWidgets.h).
//
// Text crosses this layer as byte strings in Windows code page 1252; line
// breaks inside multi-line text are CR LF.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TNativeControl;
class TNativeForm;
class TForm;
struct TFormObjectDescription;
struct TFormProperty;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

enum TAnchorKind : unsigned { akLeft = 1u, akTop = 2u, akRight = 4u, akBottom = 8u };
using TAnchors = unsigned;

// Where a control goes when its parent's client area changes from
// DesignClient to Client: an anchored edge keeps its distance to the same
// edge of the parent; a control anchored on neither side of an axis keeps
// its size and moves by half the change, staying centred as designed.
TRect AnchorBounds(const TRect& Designed, TAnchors Anchors, TSize DesignClient, TSize Client);

// The system colours a form description may name.
enum class TColor { clBtnFace, clWindow, clWindowText, clBtnText };

enum TFontStyle : unsigned { fsBold = 1u, fsItalic = 2u, fsUnderline = 4u, fsStrikeOut = 8u };
using TFontStyles = unsigned;

constexpr int FontDefaultCharset = 1;  // DEFAULT_CHARSET

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels, as Windows fonts
    int Charset = FontDefaultCharset;
    TColor Color = TColor::clWindowText;
    TFontStyles Style = 0;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Every CR LF, lone CR and lone LF becomes one CR LF.
std::string AdjustLineBreaks(std::string_view Text);

class TComponent {
public:
    virtual ~TComponent();
    std::string Name;       // "Form1", "Memo1", ...
    std::string ClassName;  // as the form description names it: "TForm1", "TMemo", ...
};

class TControl : public TComponent {
public:
    TControl();
    ~TControl() override;

    TRect Bounds;           // as designed, in the parent's client coordinates
    TAnchors Anchors = akLeft | akTop;
    int TabOrder = 0;

    // The control's text; before the native control exists it is kept here.
    std::string GetText() const;
    void SetText(const std::string& Text);

    // The native peer, present once the form has been realised.
    TNativeControl* Native() const { return NativeControl.get(); }

protected:
    friend class TForm;
    virtual void ApplyProperty(const TFormProperty& Property);
    virtual std::unique_ptr<TNativeControl> CreateNative(TNativeForm& Parent) = 0;

    std::string DesignText;
    std::unique_ptr<TNativeControl> NativeControl;
};

class TMemo;

// The lines of a memo, as one text.
class TStrings {
public:
    explicit TStrings(TMemo& Owner) : Owner(Owner) {}
    std::string GetText() const;
    // Normalises line breaks, then replaces the whole text; does nothing when
    // the normalised text equals the current one.
    void SetText(std::string_view Text);

private:
    TMemo& Owner;
};

class TMemo : public TControl {
public:
    TStrings Lines{*this};
    bool ReadOnly = false;
    TScrollStyle ScrollBars = TScrollStyle::ssNone;
    bool WordWrap = true;

protected:
    void ApplyProperty(const TFormProperty& Property) override;
    std::unique_ptr<TNativeControl> CreateNative(TNativeForm& Parent) override;
};

class TEdit : public TControl {
protected:
    void ApplyProperty(const TFormProperty& Property) override;
    std::unique_ptr<TNativeControl> CreateNative(TNativeForm& Parent) override;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// A top-level window loaded from a form description. A derived form
// publishes its control fields and event handlers by name in its constructor;
// loading creates the described controls and binds them to those names.
class TForm : public TComponent {
public:
    explicit TForm(std::string_view Description);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    TRect Bounds;           // outer rectangle, screen coordinates
    std::string Caption;
    TColor Color = TColor::clBtnFace;
    TFont Font;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    bool OldCreateOrder = false;
    TNotifyEvent OnCreate;

    // Parses the description, sets the form's properties, creates its
    // controls with their design properties and texts, binds them and the
    // event handlers by name, and creates the (still hidden) native window.
    // Throws EFormDescriptionError (FormDescription.h) or the native
    // toolkit's error.
    void Load();

    void Show();
    TNativeForm* Native() const { return NativeForm.get(); }
    const std::vector<std::unique_ptr<TControl>>& Controls() const { return OwnedControls; }

    // Called by the native window.
    void ClientResized(TSize Client);
    // Called by a native window that learns its frame only once it is shown
    // (under an X11 window manager): Client is the client area that the
    // outer Bounds leave inside the frame. The controls take their designed
    // bounds in it and are anchored from it from then on.
    void ClientFramed(TSize Client);
    void Closed();

protected:
    template <class TControlClass>
    void Publish(const std::string& FieldName, TControlClass*& Field)
    {
        PublishedFields[FieldName] = [&Field](TControl* Control) {
            Field = dynamic_cast<TControlClass*>(Control);
            return Field != nullptr;
        };
    }
    template <class TFormClass>
    void PublishHandler(const std::string& HandlerName, void (TFormClass::*Handler)(TComponent*))
    {
        PublishedHandlers[HandlerName] = [this, Handler](TComponent* Sender) {
            (static_cast<TFormClass*>(this)->*Handler)(Sender);
        };
    }

private:
    friend class TApplication;
    void ApplyProperty(const TFormProperty& Property);
    void LoadControl(const TFormObjectDescription& Object);

    std::string Description;
    std::map<std::string, std::function<bool(TControl*)>> PublishedFields;
    std::map<std::string, TNotifyEvent> PublishedHandlers;
    std::vector<std::unique_ptr<TControl>> OwnedControls;
    std::unique_ptr<TNativeForm> NativeForm;
    TSize DesignClient;
    bool Realised = false;
};

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The caption of the error box; defaults to the executable's name
    // without its extension.
    std::string Title;

    void Initialize();

    // Constructs a form, stores it in Reference, makes the first one the main
    // form, loads it and raises its OnCreate. An exception from OnCreate is
    // handed to HandleException and the form stays, as it then is; a form
    // that cannot be loaded throws.
    template <class TFormClass>
    void CreateForm(TFormClass*& Reference)
    {
        auto Form = std::make_unique<TFormClass>();
        Reference = Form.get();
        AddForm(std::move(Form));
    }

    // Shows the main form and processes messages until it is closed.
    void Run();

    // Shows Error's message in a modal error box with an OK button.
    void HandleException(const std::exception& Error);

    TForm* MainForm() const { return Main; }

    // Called by the main form when it is closed.
    void Terminate();

private:
    void AddForm(std::unique_ptr<TForm> Form);

    std::vector<std::unique_ptr<TForm>> Forms;
    TForm* Main = nullptr;
};

// The program's one application object.
extern TApplication* Application;

// SPDX-License-Identifier: MIT
// The window layer on the Win32 API: one top-level window per form, EDIT
// controls for memos and edit boxes. Errors of the window procedures reach
// the window layer through FromWindowLayer (KeptError.h).
//
// Text is passed byte for byte to the ANSI functions, so the system's ANSI
// code page (1252 on Western systems) decides how it looks.

#include "Win32Error.h"
#include "forms/win32/Window.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

HINSTANCE ProgramInstance()
{
    HINSTANCE Instance = GetModuleHandleA(nullptr);
    if (!Instance)
        ThrowLastError("Could not find the program's own module");
    return Instance;
}

int SystemColorIndex(TColor Color)
{
    switch (Color) {
    case TColor::clBtnFace: return COLOR_BTNFACE;
    case TColor::clWindow: return COLOR_WINDOW;
    case TColor::clWindowText: return COLOR_WINDOWTEXT;
    case TColor::clBtnText: return COLOR_BTNTEXT;
    }
    throw std::invalid_argument("unknown system colour");
}

// WM_DPICHANGED, which Windows 8.1 and later send to a density-aware window
// whose screen's density changes; the headers define it only for builds
// that require Windows 7 or later.
constexpr UINT DensityChangedMessage = 0x02E0;

HFONT CreateFormFont(const TFont& Described)
{
    const HFONT Font = CreateFontA(
        Described.Height, 0, 0, 0, (Described.Style & fsBold) ? FW_BOLD : FW_NORMAL, (Described.Style & fsItalic) != 0,
        (Described.Style & fsUnderline) != 0, (Described.Style & fsStrikeOut) != 0,
        static_cast<BYTE>(Described.Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
        DEFAULT_PITCH | FF_DONTCARE, Described.Name.c_str());
    if (!Font)
        ThrowLastError("Could not create the font " + Described.Name);
    return Font;
}

// SetWindowLongPtr returns the previous value, which may be 0: only the last
// error tells a failure apart.
LONG_PTR SetWindowLongChecked(HWND Handle, int Index, LONG_PTR Value, const char* What)
{
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR Previous = SetWindowLongPtrA(Handle, Index, Value);
    if (Previous == 0 && GetLastError() != ERROR_SUCCESS)
        ThrowLastError(What);
    return Previous;
}

class TWin32Form;

// A child EDIT control. It is subclassed so that Tab and Shift+Tab move the
// focus along the form's tab order: a multi-line EDIT asks for every key, and
// there is no dialog manager in a plain window to take Tab from it anyway.
class TWin32Control : public TWin32Window<TNativeControl> {
public:
    TWin32Control(TWin32Form& Form, HWND Handle, const std::string& Name, bool SelectAllOnTab);
    ~TWin32Control() override;

    bool SelectsAllOnTab() const { return SelectAllOnTab; }

private:
    static LRESULT CALLBACK ControlProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT CallOriginal(UINT Message, WPARAM WParam, LPARAM LParam);

    TWin32Form& Form;
    WNDPROC OriginalProc = nullptr;
    bool SelectAllOnTab;
};

class TWin32Form : public TWin32Window<TNativeForm> {
public:
    explicit TWin32Form(TForm& Form);
    ~TWin32Form() override;

    TSize GetClientSize() const override;
    std::unique_ptr<TNativeControl> CreateMemo(const TMemo& Memo) override;
    std::unique_ptr<TNativeControl> CreateEdit(const TEdit& Edit) override;
    void SetTabOrder(const std::vector<TNativeControl*>& Order) override;
    void SetFont(const TFont& Font) override;
    void Show() override;

    // Called by the controls.
    void MoveFocus(const TWin32Control& From, bool Backward);
    void ControlFocused(const TWin32Control& Control) { Focused = &Control; }
    void ControlDestroyed(const TWin32Control& Control);

private:
    static LRESULT CALLBACK WindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
    void OnSize(WPARAM Kind, int Width, int Height);
    void OnClose();
    void OnDestroy();
    void OnSetFocus();
    void OnDensityChanged(int PixelsPerInch, const RECT& Suggested);
    void FollowWindowDensity();
    LRESULT OnControlColor(HDC Context, UINT Message, WPARAM WParam, LPARAM LParam);

    std::unique_ptr<TNativeControl> CreateEditControl(const TControl& Control, DWORD Style, bool SelectAllOnTab);
    void FocusControl(const TWin32Control& Control, bool FromTab);

    TForm& Form;
    HFONT Font = nullptr;
    bool Destroying = false;
    bool Rescaling = false;
    int NextControlId = 100;
    std::vector<const TWin32Control*> Controls;
    std::vector<const TWin32Control*> TabOrder;
    const TWin32Control* Focused = nullptr;
};

// ---- Controls ----

TWin32Control::TWin32Control(TWin32Form& Form, HWND Handle, const std::string& Name, bool SelectAllOnTab)
    : TWin32Window("the control " + Name, Handle), Form(Form), SelectAllOnTab(SelectAllOnTab)
{
    try {
        SetWindowLongChecked(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this),
                             "Could not attach a control to its window");
        OriginalProc = reinterpret_cast<WNDPROC>(SetWindowLongChecked(
            Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc), "Could not subclass a control"));
    } catch (...) {
        DestroyWindow(Window);
        throw;
    }
}

TWin32Control::~TWin32Control()
{
    Form.ControlDestroyed(*this);
    // The window may be gone already, with its parent; a destructor can only
    // try. The original procedure comes back first, so that the messages of
    // the destruction never reach this half-destroyed object.
    if (IsWindow(Window)) {
        if (OriginalProc)
            SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OriginalProc));
        SetWindowLongPtrA(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
}

LRESULT CALLBACK TWin32Control::ControlProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    auto* Self = reinterpret_cast<TWin32Control*>(GetWindowLongPtrA(Handle, GWLP_USERDATA));
    if (!Self)
        return DefWindowProcA(Handle, Message, WParam, LParam);
    return KeepingError([&] { return Self->HandleMessage(Message, WParam, LParam); }, [] { return LRESULT{0}; });
}

LRESULT TWin32Control::CallOriginal(UINT Message, WPARAM WParam, LPARAM LParam)
{
    return CallWindowProcA(OriginalProc, Window, Message, WParam, LParam);
}

LRESULT TWin32Control::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    const bool TabKey = (Message == WM_KEYDOWN && WParam == VK_TAB) || (Message == WM_CHAR && WParam == '\t');
    if (TabKey && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
        // The key moves the focus; its character would only beep or insert
        // a tab into the text.
        if (Message == WM_KEYDOWN)
            Form.MoveFocus(*this, GetKeyState(VK_SHIFT) < 0);
        return 0;
    }
    if (Message == WM_SETFOCUS)
        Form.ControlFocused(*this);
    return CallOriginal(Message, WParam, LParam);
}

// ---- Forms ----

TWin32Form::TWin32Form(TForm& Form) : TWin32Window("the window " + Form.Name), Form(Form)
{
    const HINSTANCE Instance = ProgramInstance();
    const std::string ClassName = Form.ClassName.empty() ? "TForm" : Form.ClassName;
    const auto Background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(SystemColorIndex(Form.Color) + 1));

    WNDCLASSA Class = {};
    Class.lpfnWndProc = &WindowProc;
    Class.hInstance = Instance;
    Class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // The program's own icon (resource 1), or Windows' standard one in a
    // program that has none, such as a test.
    Class.hIcon = LoadIconA(Instance, MAKEINTRESOURCEA(1));
    if (!Class.hIcon)
        Class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    Class.hbrBackground = Background;
    Class.lpszClassName = ClassName.c_str();
    if (!Class.hCursor || !Class.hIcon)
        ThrowLastError("Could not load the standard cursor and icon");
    const bool Registered = RegisterClassA(&Class) != 0;
    if (!Registered && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ThrowLastError("Could not register the window class " + ClassName);

    Font = CreateFormFont(Form.Font);

    RequireNoZeroByte(Form.Caption);
    const TRect& Bounds = Form.Bounds;
    if (!CreateWindowExA(0, ClassName.c_str(), Form.Caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                         Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height, nullptr, nullptr, Instance, this)) {
        const DWORD Error = GetLastError();
        DeleteObject(Font);
        throw EWin32Error("Could not create the window " + Form.Name, Error);
    }
    try {
        // A class left registered by an earlier form of the same name may
        // carry another colour.
        if (!Registered &&
            reinterpret_cast<HBRUSH>(GetClassLongPtrA(Window, GCLP_HBRBACKGROUND)) != Background) {
            SetLastError(ERROR_SUCCESS);
            if (SetClassLongPtrA(Window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(Background)) == 0 &&
                GetLastError() != ERROR_SUCCESS)
                ThrowLastError("Could not set the colour of the window " + Form.Name);
        }
    } catch (...) {
        Destroying = true;
        DestroyWindow(Window);
        DeleteObject(Font);
        throw;
    }
}

TWin32Form::~TWin32Form()
{
    // Destruction by the program is not the user closing the window.
    Destroying = true;
    if (Window)
        DestroyWindow(Window);
    DeleteObject(Font);
}

TSize TWin32Form::GetClientSize() const
{
    return FromWindowLayer([&] {
        RECT Client;
        if (!GetClientRect(Window, &Client))
            ThrowLastError("Could not get the client size of the window " + Form.Name);
        return TSize{Client.right - Client.left, Client.bottom - Client.top};
    });
}

std::unique_ptr<TNativeControl> TWin32Form::CreateEditControl(const TControl& Control, DWORD Style,
                                                              bool SelectAllOnTab)
{
    const std::string Text = Control.GetText();
    RequireNoZeroByte(Text);
    const TRect& Bounds = Control.Bounds;
    const HWND Handle =
        CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", Text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | Style,
                        Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height, Window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId)), ProgramInstance(), nullptr);
    if (!Handle)
        ThrowLastError("Could not create the control " + Control.Name);
    ++NextControlId;
    auto Native = std::make_unique<TWin32Control>(*this, Handle, Control.Name, SelectAllOnTab);
    Controls.push_back(Native.get());
    SendMessageA(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    // No limit of its own on what the program puts in; the system's is
    // 64 KiB on Windows 9x and far more on NT.
    SendMessageA(Handle, EM_LIMITTEXT, 0, 0);
    return Native;
}

std::unique_ptr<TNativeControl> TWin32Form::CreateMemo(const TMemo& Memo)
{
    DWORD Style = ES_MULTILINE | ES_AUTOVSCROLL;
    if (Memo.ReadOnly)
        Style |= ES_READONLY;
    if (!Memo.WordWrap)
        Style |= ES_AUTOHSCROLL;
    if (Memo.ScrollBars == TScrollStyle::ssHorizontal || Memo.ScrollBars == TScrollStyle::ssBoth)
        Style |= WS_HSCROLL;
    if (Memo.ScrollBars == TScrollStyle::ssVertical || Memo.ScrollBars == TScrollStyle::ssBoth)
        Style |= WS_VSCROLL;
    return FromWindowLayer([&] { return CreateEditControl(Memo, Style, false); });
}

std::unique_ptr<TNativeControl> TWin32Form::CreateEdit(const TEdit& Edit)
{
    return FromWindowLayer([&] { return CreateEditControl(Edit, ES_AUTOHSCROLL, true); });
}

void TWin32Form::SetTabOrder(const std::vector<TNativeControl*>& Order)
{
    FromWindowLayer([&] {
        std::vector<const TWin32Control*> Ordered;
        for (TNativeControl* Control : Order) {
            const auto* Own = dynamic_cast<const TWin32Control*>(Control);
            if (!Own || std::find(Controls.begin(), Controls.end(), Own) == Controls.end())
                throw std::invalid_argument("The tab order of " + Form.Name + " names a control it does not hold.");
            Ordered.push_back(Own);
        }
        TabOrder = std::move(Ordered);
    });
}

void TWin32Form::SetFont(const TFont& Described)
{
    FromWindowLayer([&] {
        const HFONT NewFont = CreateFormFont(Described);
        for (const TWin32Control* Control : Controls)
            SendMessageA(Control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(NewFont), TRUE);
        DeleteObject(std::exchange(Font, NewFont));
    });
}

void TWin32Form::Show()
{
    FromWindowLayer([&] {
        FollowWindowDensity();
        ShowWindow(Window, SW_SHOWNORMAL);  // returns the previous visibility, not an error
        if (!UpdateWindow(Window))
            ThrowLastError("Could not paint the window " + Form.Name);
        if (GetFocus() == nullptr || GetFocus() == Window)
            OnSetFocus();
    });
}

void TWin32Form::FocusControl(const TWin32Control& Control, bool FromTab)
{
    SetLastError(ERROR_SUCCESS);
    if (!SetFocus(Control.Handle()) && GetLastError() != ERROR_SUCCESS)
        ThrowLastError("Could not move the keyboard focus in the window " + Form.Name);
    // As in a dialog box: tabbing into a one-line box selects its text,
    // ready to be copied or typed over.
    if (FromTab && Control.SelectsAllOnTab())
        SendMessageA(Control.Handle(), EM_SETSEL, 0, -1);
}

void TWin32Form::MoveFocus(const TWin32Control& From, bool Backward)
{
    if (TabOrder.empty())
        return;
    const std::size_t Count = TabOrder.size();
    const auto Found = std::find(TabOrder.begin(), TabOrder.end(), &From);
    std::size_t Next = Backward ? Count - 1 : 0;  // from outside the order: its far end
    if (Found != TabOrder.end()) {
        const auto Index = static_cast<std::size_t>(Found - TabOrder.begin());
        Next = Backward ? (Index + Count - 1) % Count : (Index + 1) % Count;
    }
    FocusControl(*TabOrder[Next], true);
}

void TWin32Form::ControlDestroyed(const TWin32Control& Control)
{
    if (Focused == &Control)
        Focused = nullptr;
    std::erase(Controls, &Control);
    std::erase(TabOrder, &Control);
}

LRESULT CALLBACK TWin32Form::WindowProc(HWND Handle, UINT Message, WPARAM WParam, LPARAM LParam)
{
    TWin32Form* Self = nullptr;
    if (Message == WM_NCCREATE) {
        Self = static_cast<TWin32Form*>(reinterpret_cast<CREATESTRUCTA*>(LParam)->lpCreateParams);
        Self->Window = Handle;
        SetLastError(ERROR_SUCCESS);
        if (SetWindowLongPtrA(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self)) == 0 &&
            GetLastError() != ERROR_SUCCESS)
            return FALSE;  // CreateWindowEx fails with this error
    } else {
        Self = reinterpret_cast<TWin32Form*>(GetWindowLongPtrA(Handle, GWLP_USERDATA));
    }
    if (!Self)
        return DefWindowProcA(Handle, Message, WParam, LParam);
    return KeepingError([&] { return Self->HandleMessage(Message, WParam, LParam); },
                        [&] { return DefWindowProcA(Handle, Message, WParam, LParam); });
}

LRESULT TWin32Form::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message) {
    case WM_SIZE:
        OnSize(WParam, LOWORD(LParam), HIWORD(LParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY: {
        const HWND Handle = std::exchange(Window, nullptr);
        SetWindowLongPtrA(Handle, GWLP_USERDATA, 0);
        return DefWindowProcA(Handle, Message, WParam, LParam);
    }
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case DensityChangedMessage:
        OnDensityChanged(HIWORD(WParam), *reinterpret_cast<const RECT*>(LParam));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return OnControlColor(reinterpret_cast<HDC>(WParam), Message, WParam, LParam);
    default:
        return DefWindowProcA(Window, Message, WParam, LParam);
    }
}

void TWin32Form::OnSize(WPARAM Kind, int Width, int Height)
{
    // While the window takes a new density's rectangle, the controls still
    // have the old density's bounds; they are placed once it has.
    if (Kind != SIZE_MINIMIZED && !Rescaling)
        Form.ClientResized({Width, Height});
}

// The rectangle Windows suggests keeps the window where it was on the
// screen it moved to; the frame is measured once the window has it, as its
// borders and title bar follow the density too.
void TWin32Form::OnDensityChanged(int PixelsPerInch, const RECT& Suggested)
{
    Rescaling = true;
    const BOOL Moved = SetWindowPos(Window, nullptr, Suggested.left, Suggested.top, Suggested.right - Suggested.left,
                                    Suggested.bottom - Suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Rescaling = false;
    if (!Moved)
        ThrowLastError("Could not move the window " + Form.Name + " to its new screen");
    RECT Outer;
    RECT Client;
    if (!GetWindowRect(Window, &Outer) || !GetClientRect(Window, &Client))
        ThrowLastError("Could not get the frame of the window " + Form.Name);
    Form.ScreenPixelsPerInchChanged(PixelsPerInch, TSize{(Outer.right - Outer.left) - (Client.right - Client.left),
                                                         (Outer.bottom - Outer.top) - (Client.bottom - Client.top)});
}

// A per-monitor aware window opened on a screen whose density is not the
// system's learns it only from GetDpiForWindow (Windows 10 1607 and later,
// so looked up: older Windows lack it and send WM_DPICHANGED, if at all, only
// on a move). It is then laid out for that screen as if it had moved there.
void TWin32Form::FollowWindowDensity()
{
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    const HMODULE User = GetModuleHandleA("user32.dll");
    if (!User)
        return;
    // The cast through a generic function pointer is how a looked-up
    // function gets its real type.
    const auto GetDpiForWindow =
        reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void (*)()>(GetProcAddress(User, "GetDpiForWindow")));
    if (!GetDpiForWindow)
        return;
    const int PixelsPerInch = static_cast<int>(GetDpiForWindow(Window));
    if (PixelsPerInch <= 0 || PixelsPerInch == Form.PixelsPerInch)
        return;
    const TRect Scaled = ScaleToPixelsPerInch(Form.Bounds, PixelsPerInch, Form.PixelsPerInch);
    RECT Outer;
    if (!GetWindowRect(Window, &Outer))
        ThrowLastError("Could not get the rectangle of the window " + Form.Name);
    const RECT Suggested{Outer.left, Outer.top, Outer.left + Scaled.Width, Outer.top + Scaled.Height};
    OnDensityChanged(PixelsPerInch, Suggested);
}

void TWin32Form::OnClose()
{
    // The window stays until the program destroys the form; closing the main
    // form ends the message loop.
    ShowWindow(Window, SW_HIDE);
    Form.Closed();
}

void TWin32Form::OnDestroy()
{
    if (!Destroying)
        Form.Closed();
}

void TWin32Form::OnSetFocus()
{
    // Activating the window gives the focus back to the control that had it.
    if (Focused)
        FocusControl(*Focused, false);
    else if (!TabOrder.empty())
        FocusControl(*TabOrder.front(), false);
}

// A read-only EDIT would be drawn in the dialog colour; a memo keeps the
// window colour whether it can be edited or not, and the form's font colour.
LRESULT TWin32Form::OnControlColor(HDC Context, UINT Message, WPARAM WParam, LPARAM LParam)
{
    const auto Control = reinterpret_cast<HWND>(LParam);
    for (const TWin32Control* Own : Controls)
        if (Own->Handle() == Control) {
            if (SetTextColor(Context, GetSysColor(SystemColorIndex(Form.Font.Color))) == CLR_INVALID ||
                SetBkColor(Context, GetSysColor(COLOR_WINDOW)) == CLR_INVALID)
                ThrowLastError("Could not set the colours of a control");
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
    return DefWindowProcA(Window, Message, WParam, LParam);
}

}  // namespace

// The system's density, which every Windows since 95 reports for the screen
// ("large fonts" is 120). Windows Vista and later tell a program that does
// not declare itself density-aware 96 and stretch its windows; the manifest
// declares it. A window on a screen of another density hears of it by
// WM_DPICHANGED or from GetDpiForWindow.
int NativePixelsPerInch()
{
    const HDC Screen = GetDC(nullptr);
    if (!Screen)
        ThrowLastError("Could not reach the screen to learn its pixels per inch");
    const int PixelsPerInch = GetDeviceCaps(Screen, LOGPIXELSY);
    ReleaseDC(nullptr, Screen);
    if (PixelsPerInch <= 0)
        throw std::runtime_error("The screen reports " + std::to_string(PixelsPerInch) + " pixels per inch.");
    return PixelsPerInch;
}

std::unique_ptr<TNativeForm> CreateNativeForm(TForm& Form)
{
    // A window procedure's error while the window is created destroys it
    // again, with the object.
    return FromWindowLayer([&]() -> std::unique_ptr<TNativeForm> { return std::make_unique<TWin32Form>(Form); });
}


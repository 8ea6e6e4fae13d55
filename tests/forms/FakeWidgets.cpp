// SPDX-License-Identifier: MIT
#include "FakeWidgets.h"

#include <algorithm>

// Stands in for the native toolkit with one global recorder, Toolkit, which every fake reports to.
// Each TFakeControl adds itself to Toolkit.Controls when built and removes itself when destroyed,
// so the list and Find only ever see live controls. CreateNativeForm makes a TFakeForm whose
// window is itself such a control and whose memo and edit factories copy the describing object's
// settings into new fake controls. The free Native functions stand in for the platform by counting
// calls, keeping error boxes and appending to Log, so tests can check what happened and in what
// order.
TFakeToolkit Toolkit;

// Searches in creation order, so with duplicate names the earliest live control wins; returns
// nullptr when no live control has the name.
TFakeControl* TFakeToolkit::Find(const std::string& Name) const
{
    for (TFakeControl* Control : Controls)
        if (Control->Name == Name)
            return Control;
    return nullptr;
}

// Controls is left alone: its entries follow object lifetimes and leave only through the
// destructor. ClientSize and PixelsPerInch go back to the same defaults the header gives.
void TFakeToolkit::Reset()
{
    TabOrder.clear();
    Log.clear();
    Errors.clear();
    ClientSize = {640, 277};
    PixelsPerInch = 96;
    Initialized = 0;
    Quits = 0;
}

TFakeControl::TFakeControl(std::string Name, std::string Kind) : Name(std::move(Name)), Kind(std::move(Kind))
{
    Toolkit.Controls.push_back(this);
}

TFakeControl::~TFakeControl()
{
    // Without this removal Find could return a pointer to a destroyed control.
    std::erase(Toolkit.Controls, this);
}

void TFakeControl::SetText(const std::string& NewText)
{
    Text = NewText;
    // Every call counts and logs, even with unchanged text, so a test can tell a rewrite from no
    // call at all.
    ++TextSets;
    Toolkit.Log.push_back("text " + Name);
}

namespace {

// The window is a fake control of kind "form" named after the form, so it is listed and found like
// any other and unregisters when the fake form is destroyed.
struct TFakeForm : TNativeForm {
    TFakeControl Window;
    TForm& Form;

    explicit TFakeForm(TForm& Form) : Window(Form.Name, "form"), Form(Form)
    {
        Window.Bounds = Form.Bounds;
        Window.Text = Form.Caption;
        Window.Font = Form.Font;
        // A real window reports its first size while it is being built.
        Form.ClientResized(Toolkit.ClientSize);
    }

    void SetBounds(const TRect& Bounds) override { Window.SetBounds(Bounds); }
    void SetText(const std::string& Text) override { Window.SetText(Text); }
    std::string GetText() const override { return Window.GetText(); }
    // The size comes from the toolkit, not from the window's bounds, so SetBounds never changes
    // what the form reads back.
    TSize GetClientSize() const override { return Toolkit.ClientSize; }

    std::unique_ptr<TNativeControl> CreateMemo(const TMemo& Memo) override
    {
        auto Control = std::make_unique<TFakeControl>(Memo.Name, "memo");
        Control->Bounds = Memo.Bounds;
        Control->Text = Memo.GetText();
        Control->ReadOnly = Memo.ReadOnly;
        Control->ScrollBars = Memo.ScrollBars;
        Control->WordWrap = Memo.WordWrap;
        return Control;
    }

    std::unique_ptr<TNativeControl> CreateEdit(const TEdit& Edit) override
    {
        auto Control = std::make_unique<TFakeControl>(Edit.Name, "edit");
        Control->Bounds = Edit.Bounds;
        Control->Text = Edit.GetText();
        return Control;
    }

    // Replaces any earlier order with the given vector as it stands.
    void SetTabOrder(const std::vector<TNativeControl*>& Order) override { Toolkit.TabOrder = Order; }

    void SetFont(const TFont& Font) override
    {
        Window.Font = Font;
        ++Window.FontSets;
        Toolkit.Log.push_back("font " + Window.Name);
    }

    void Show() override
    {
        Window.Shown = true;
        Toolkit.Log.push_back("show " + Window.Name);
    }
};

}  // namespace

std::unique_ptr<TNativeForm> CreateNativeForm(TForm& Form)
{
    return std::make_unique<TFakeForm>(Form);
}

int NativePixelsPerInch()
{
    return Toolkit.PixelsPerInch;
}

void NativeInitialize()
{
    ++Toolkit.Initialized;
}

// The fake has no messages to process: the loop ends at once.
void NativeRun()
{
    Toolkit.Log.push_back("run");
}

void NativeQuit()
{
    ++Toolkit.Quits;
    Toolkit.Log.push_back("quit");
}

void NativeShowError(const std::string& Title, const std::string& Message)
{
    Toolkit.Errors.push_back({Title, Message});
    Toolkit.Log.push_back("error");
}

// A fixed name, so messages that include it stay the same in every run.
std::string NativeExecutableName()
{
    return "fwreport-test";
}

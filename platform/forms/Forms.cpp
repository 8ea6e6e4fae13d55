/*
 * Builds a window from its form description and keeps it laid out. TForm::Load parses the
 * description and applies each property through the ApplyProperty overrides of the form and its
 * controls. It then checks the result against the published field and handler maps, and finally
 * creates the native form with one native peer per control. A control's text lives in DesignText
 * until the control has a native peer, and in the peer afterwards. When the client area changes,
 * AnchorBounds moves each control from its designed bounds by how far the client has moved from
 * the design size. TApplication owns the forms, registers the first instance in the global
 * Application and runs the native loop for the main form.
 */
#include "Forms.h"

#include "FormDescription.h"
#include "NativeWidgets.h"
#include "Text.h"

#include <algorithm>
#include <limits>

// The first TApplication constructed registers itself here and clears it when destroyed; a closing
// form reaches the application through it.
TApplication* Application = nullptr;

namespace {

// Reads an integer property and narrows it to int, refusing values outside [Min, Max]; Width and
// Height pass Min 0, so -5 is an error rather than a negative size.
int FormInt(const TFormProperty& Property, int Min = std::numeric_limits<int>::min(),
            int Max = std::numeric_limits<int>::max())
{
    const std::int64_t Value = FormInteger(Property);
    if (Value < Min || Value > Max)
        FormPropertyError(Property, std::to_string(Value) + " is out of range");
    return static_cast<int>(Value);
}

// Maps an identifier to an enum value by exact, case-sensitive match against Names; an unlisted
// name is an error.
template <class TEnum, std::size_t N>
TEnum FormEnum(const TFormProperty& Property, const std::pair<const char*, TEnum> (&Names)[N])
{
    const std::string Word = FormIdentifier(Property);
    for (const auto& [Name, Value] : Names)
        if (Word == Name)
            return Value;
    FormPropertyError(Property, "unknown value '" + Word + "'");
}

// ORs together the flag of each set member, so an empty set gives 0 and a repeated member changes
// nothing; an unlisted member is an error.
template <std::size_t N>
unsigned FormFlags(const TFormProperty& Property, const std::pair<const char*, unsigned> (&Names)[N])
{
    unsigned Flags = 0;
    for (const std::string& Member : FormSet(Property)) {
        const auto Found = std::find_if(std::begin(Names), std::end(Names),
                                        [&](const auto& Entry) { return Member == Entry.first; });
        if (Found == std::end(Names))
            FormPropertyError(Property, "unknown member '" + Member + "'");
        Flags |= Found->second;
    }
    return Flags;
}

constexpr std::pair<const char*, TColor> ColorNames[] = {
    {"clBtnFace", TColor::clBtnFace},
    {"clWindow", TColor::clWindow},
    {"clWindowText", TColor::clWindowText},
    {"clBtnText", TColor::clBtnText},
};

constexpr std::pair<const char*, unsigned> AnchorNames[] = {
    {"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}};

constexpr std::pair<const char*, unsigned> FontStyleNames[] = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut}};

constexpr std::pair<const char*, TScrollStyle> ScrollStyleNames[] = {
    {"ssNone", TScrollStyle::ssNone},
    {"ssHorizontal", TScrollStyle::ssHorizontal},
    {"ssVertical", TScrollStyle::ssVertical},
    {"ssBoth", TScrollStyle::ssBoth},
};

constexpr std::pair<const char*, int> CharsetNames[] = {
    {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", FontDefaultCharset}, {"SYMBOL_CHARSET", 2}, {"OEM_CHARSET", 255}};

// Left, Top, Width and Height, which forms and controls share.
bool ApplyBoundsProperty(TRect& Bounds, const TFormProperty& Property)
{
    const std::string& Name = Property.Name;
    if (Name == "Left")
        Bounds.Left = FormInt(Property);
    else if (Name == "Top")
        Bounds.Top = FormInt(Property);
    else if (Name == "Width")
        Bounds.Width = FormInt(Property, 0);
    else if (Name == "Height")
        Bounds.Height = FormInt(Property, 0);
    else
        return false;
    // True tells the caller the property was consumed; false leaves the property to the caller's
    // own names.
    return true;
}

[[noreturn]] void UnknownProperty(const TFormProperty& Property, const TComponent& Owner)
{
    FormPropertyError(Property, "not a property of " + Owner.Name + " (" + Owner.ClassName + ")");
}

// One axis of AnchorBounds: Start and Size along it, Change of the parent.
void AnchorAxis(int& Start, int& Size, bool Near, bool Far, int Change)
{
    // Anchored at both ends, the control stretches by the change but never below 0. Anchored only
    // at the far end, it moves by the whole change. Anchored at neither, it moves by half, keeping
    // its centre; anchored only at the near end, it stays put. With the client 100 wider, a
    // control at left 10, width 50 ends at width 150, left 110, or left 60 respectively; a change
    // of -7 moves an unanchored one by -3.
    if (Near && Far)
        Size = std::max(0, Size + Change);
    else if (Far)
        Start += Change;
    else if (!Near)
        Start += Change / 2;
}

}  // namespace

// Designed holds the control's bounds at the DesignClient size; the result is where the control
// goes for Client, with each axis handled by AnchorAxis.
TRect AnchorBounds(const TRect& Designed, TAnchors Anchors, TSize DesignClient, TSize Client)
{
    TRect Bounds = Designed;
    AnchorAxis(Bounds.Left, Bounds.Width, Anchors & akLeft, Anchors & akRight,
               Client.Width - DesignClient.Width);
    AnchorAxis(Bounds.Top, Bounds.Height, Anchors & akTop, Anchors & akBottom,
               Client.Height - DesignClient.Height);
    return Bounds;
}

std::string AdjustLineBreaks(std::string_view Text)
{
    return NormaliseLineBreaks(Text, "\r\n");
}

// ---- Components and controls ----

TComponent::~TComponent() = default;

TControl::TControl() = default;
TControl::~TControl() = default;

// Before the native peer exists the text lives in DesignText; afterwards the peer holds it.
std::string TControl::GetText() const
{
    return NativeControl ? NativeControl->GetText() : DesignText;
}

void TControl::SetText(const std::string& Text)
{
    if (NativeControl)
        NativeControl->SetText(Text);
    else
        DesignText = Text;
}

// Bounds, Anchors and TabOrder are common to all controls. Subclasses try their own names first
// and fall back here, and any name still unknown is an error.
void TControl::ApplyProperty(const TFormProperty& Property)
{
    const std::string& Name = Property.Name;
    if (ApplyBoundsProperty(Bounds, Property))
        return;
    if (Name == "Anchors")
        Anchors = FormFlags(Property, AnchorNames);
    else if (Name == "TabOrder")
        TabOrder = FormInt(Property, 0);
    else
        UnknownProperty(Property, *this);
}

std::string TStrings::GetText() const
{
    return Owner.GetText();
}

// Writes only when the normalised text differs from what the control already holds.
void TStrings::SetText(std::string_view Text)
{
    std::string Normalised = AdjustLineBreaks(Text);
    if (Normalised != Owner.GetText())
        Owner.SetText(Normalised);
}

void TMemo::ApplyProperty(const TFormProperty& Property)
{
    const std::string& Name = Property.Name;
    if (Name == "Lines.Strings") {
        // The lines joined by CR LF: a break goes before every line but the
        // first, so an empty line keeps its break wherever it stands.
        const std::vector<std::string> Lines = FormStringList(Property);
        // For ('a', '', 'b') the text becomes a, CR LF, CR LF, b; an empty list leaves it empty.
        std::string Text;
        for (std::size_t Index = 0; Index < Lines.size(); ++Index)
            Text += (Index == 0 ? "" : "\r\n") + Lines[Index];
        DesignText = AdjustLineBreaks(Text);
    } else if (Name == "ReadOnly") {
        ReadOnly = FormBoolean(Property);
    } else if (Name == "ScrollBars") {
        ScrollBars = FormEnum(Property, ScrollStyleNames);
    } else if (Name == "WordWrap") {
        WordWrap = FormBoolean(Property);
    } else {
        TControl::ApplyProperty(Property);
    }
}

// Each control class picks its native kind through the parent form, which builds the peer.
std::unique_ptr<TNativeControl> TMemo::CreateNative(TNativeForm& Parent)
{
    return Parent.CreateMemo(*this);
}

void TEdit::ApplyProperty(const TFormProperty& Property)
{
    if (Property.Name == "Text")
        DesignText = FormString(Property);
    else
        TControl::ApplyProperty(Property);
}

std::unique_ptr<TNativeControl> TEdit::CreateNative(TNativeForm& Parent)
{
    return Parent.CreateEdit(*this);
}

// ---- Forms ----

namespace {

// Only TMemo and TEdit can be described; any other class is refused at the object's line.
std::unique_ptr<TControl> CreateControl(const TFormObjectDescription& Object)
{
    if (Object.ClassName == "TMemo")
        return std::make_unique<TMemo>();
    if (Object.ClassName == "TEdit")
        return std::make_unique<TEdit>();
    FormLineError(Object.Line, "unknown class " + Object.ClassName + " of " + Object.Name);
}

}  // namespace

// Only stores the text; nothing is parsed until Load.
TForm::TForm(std::string_view Description) : Description(Description) {}

// Controls go before the native form: their native peers are its children.
TForm::~TForm()
{
    OwnedControls.clear();
    NativeForm.reset();
}

// OnCreate must name a handler found in PublishedHandlers; the handler found there is stored and
// called by AddForm once the form has loaded.
void TForm::ApplyProperty(const TFormProperty& Property)
{
    const std::string& Name = Property.Name;
    if (ApplyBoundsProperty(Bounds, Property))
        return;
    if (Name == "Caption")
        Caption = FormString(Property);
    else if (Name == "Color")
        Color = FormEnum(Property, ColorNames);
    else if (Name == "Font.Charset")
        Font.Charset = FormEnum(Property, CharsetNames);
    else if (Name == "Font.Color")
        Font.Color = FormEnum(Property, ColorNames);
    else if (Name == "Font.Height")
        Font.Height = FormInt(Property);
    else if (Name == "Font.Name")
        Font.Name = FormString(Property);
    else if (Name == "Font.Style")
        Font.Style = FormFlags(Property, FontStyleNames);
    else if (Name == "PixelsPerInch")
        PixelsPerInch = FormInt(Property, 1);
    else if (Name == "TextHeight")
        TextHeight = FormInt(Property, 0);
    else if (Name == "OldCreateOrder")
        OldCreateOrder = FormBoolean(Property);
    else if (Name == "OnCreate") {
        const std::string Handler = FormIdentifier(Property);
        const auto Found = PublishedHandlers.find(Handler);
        if (Found == PublishedHandlers.end())
            FormPropertyError(Property, Name + " has no handler " + Handler);
        OnCreate = Found->second;
    } else
        UnknownProperty(Property, *this);
}

// Controls sit directly on the form and cannot nest, and their names must be unique among the
// form's controls, compared exactly. When a published field exists for the name, its binder
// receives the control and refuses one of the wrong class. A control is added only after all its
// properties apply.
void TForm::LoadControl(const TFormObjectDescription& Object)
{
    if (!Object.Children.empty())
        FormLineError(Object.Line, Object.Name + " cannot hold other controls");
    for (const auto& Control : OwnedControls)
        if (Control->Name == Object.Name)
            FormLineError(Object.Line, "a second control named " + Object.Name);
    std::unique_ptr<TControl> Control = CreateControl(Object);
    Control->Name = Object.Name;
    Control->ClassName = Object.ClassName;
    for (const TFormProperty& Property : Object.Properties)
        Control->ApplyProperty(Property);
    const auto Field = PublishedFields.find(Object.Name);
    if (Field != PublishedFields.end() && !Field->second(Control.get()))
        FormLineError(Object.Line, Object.Name + " is a " + Object.ClassName + ", which its field cannot hold");
    OwnedControls.push_back(std::move(Control));
}

// Every check on the description runs before the native form is created, so a bad description
// leaves no window behind; afterwards each published field must name a described control.
void TForm::Load()
{
    const TFormObjectDescription Root = ParseFormDescription(Description);
    Name = Root.Name;
    ClassName = Root.ClassName;
    for (const TFormProperty& Property : Root.Properties)
        ApplyProperty(Property);
    for (const TFormObjectDescription& Child : Root.Children)
        LoadControl(Child);
    for (const auto& Field : PublishedFields) {
        // The name by reference, not the structured binding: clang before 16
        // cannot capture a binding in a lambda.
        const std::string& FieldName = Field.first;
        const bool Described = std::any_of(OwnedControls.begin(), OwnedControls.end(),
                                           [&](const auto& Control) { return Control->Name == FieldName; });
        if (!Described)
            throw EFormDescriptionError("form description: " + Name + " has no control named " + FieldName);
    }

    // The design client size is taken from the native form just built, and it is the reference
    // against which AnchorBounds measures later sizes.
    NativeForm = CreateNativeForm(*this);
    DesignClient = NativeForm->GetClientSize();
    std::vector<TControl*> TabOrder;
    for (const auto& Control : OwnedControls) {
        Control->NativeControl = Control->CreateNative(*NativeForm);
        TabOrder.push_back(Control.get());
    }
    // A stable sort, so controls with equal TabOrder keep the order they were described in.
    std::stable_sort(TabOrder.begin(), TabOrder.end(),
                     [](const TControl* A, const TControl* B) { return A->TabOrder < B->TabOrder; });
    std::vector<TNativeControl*> NativeOrder;
    for (const TControl* Control : TabOrder)
        NativeOrder.push_back(Control->Native());
    NativeForm->SetTabOrder(NativeOrder);
    // Set last, so ClientResized starts laying out only once every peer exists.
    Realised = true;
}

void TForm::Show()
{
    if (NativeForm)
        NativeForm->Show();
}

void TForm::ClientResized(TSize Client)
{
    // The native window may report sizes while it is being built, before the
    // design client size is known.
    if (!Realised)
        return;
    for (const auto& Control : OwnedControls)
        if (Control->Native())
            Control->Native()->SetBounds(AnchorBounds(Control->Bounds, Control->Anchors, DesignClient, Client));
}

// Makes Client the new design size; the change is then zero, so every control returns to its
// designed bounds.
void TForm::ClientFramed(TSize Client)
{
    DesignClient = Client;
    ClientResized(Client);
}

// Only closing the main form ends the application; other forms just close.
void TForm::Closed()
{
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

// ---- Application ----

TApplication::TApplication() : Title(NativeExecutableName())
{
    // Only the first application becomes the global one; a later one leaves it in place.
    if (!Application)
        Application = this;
}

TApplication::~TApplication()
{
    // The forms are destroyed while Application still points here.
    Forms.clear();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    NativeInitialize();
}

// The first form added becomes the main form, and this is set before Load. An exception from Load
// reaches the caller with the form already owned. An exception from OnCreate is shown through
// HandleException instead, and an exception of unknown type is shown with a fixed message.
void TApplication::AddForm(std::unique_ptr<TForm> Form)
{
    TForm& Added = *Form;
    Forms.push_back(std::move(Form));
    if (!Main)
        Main = &Added;
    Added.Load();
    if (!Added.OnCreate)
        return;
    try {
        Added.OnCreate(&Added);
    } catch (const std::exception& Error) {
        HandleException(Error);
    } catch (...) {
        HandleException(std::runtime_error("An unknown error occurred while the window was being created."));
    }
}

void TApplication::Run()
{
    // With no form added there is nothing to show, and the native loop is not entered.
    if (!Main)
        return;
    Main->Show();
    NativeRun();
}

// The error is shown under Title, which starts as the executable's name.
void TApplication::HandleException(const std::exception& Error)
{
    NativeShowError(Title, Error.what());
}

void TApplication::Terminate()
{
    NativeQuit();
}

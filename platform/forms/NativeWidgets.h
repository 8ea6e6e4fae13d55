// What a native toolkit realisation provides to the window layer. Exactly
// one realisation is linked into a program; it includes its toolkit's
// headers in its own folder only.
#pragma once

#include "Forms.h"

#include <memory>
#include <string>
#include <vector>

class TNativeControl {
public:
    virtual ~TNativeControl() = default;
    // Client coordinates of the parent for controls; for a form, the outer
    // rectangle on the screen.
    virtual void SetBounds(const TRect& Bounds) = 0;
    // Byte strings in code page 1252; multi-line text uses CR LF.
    virtual void SetText(const std::string& Text) = 0;
    virtual std::string GetText() const = 0;
};

class TNativeForm : public TNativeControl {
public:
    // The client area's size as the window now has it.
    virtual TSize GetClientSize() const = 0;
    // Create child controls with the properties, bounds, tab order and text
    // of the given object and the parent form's font.
    virtual std::unique_ptr<TNativeControl> CreateMemo(const TMemo& Memo) = 0;
    virtual std::unique_ptr<TNativeControl> CreateEdit(const TEdit& Edit) = 0;
    // Keyboard focus moves through these in this order with Tab (and back
    // with Shift+Tab), wrapping around.
    virtual void SetTabOrder(const std::vector<TNativeControl*>& Order) = 0;
    virtual void Show() = 0;
};

// Creates the hidden top-level window for Form, from its Bounds (the outer
// rectangle, frame included), Caption, Color and Font. The window reports a
// change of its client size with Form.ClientResized, a frame it learns of
// only once shown with Form.ClientFramed, and its closing with Form.Closed.
std::unique_ptr<TNativeForm> CreateNativeForm(TForm& Form);

// Prepares the toolkit; safe to call more than once.
void NativeInitialize();
// Processes messages until NativeQuit.
void NativeRun();
void NativeQuit();
// A modal box with an error icon and an OK button. Where no box can be
// shown (the toolkit could not start), the message goes to standard error.
void NativeShowError(const std::string& Title, const std::string& Message);
// The running executable's file name without directory and extension;
// usable before NativeInitialize.
std::string NativeExecutableName();

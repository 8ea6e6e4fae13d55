// SPDX-License-Identifier: MIT
// An in-memory realisation of the native toolkit that records what the
// window layer asks of it, so loading, binding, anchoring and error handling
// are tested without a display.
#pragma once

#include "NativeWidgets.h"

#include <string>
#include <vector>

struct TFakeControl;

struct TFakeEvent {
    std::string What;  // "text Memo1", "error", "show Form1", "quit", ...
};

struct TFakeToolkit {
    std::vector<TFakeControl*> Controls;     // live native controls, in creation order
    std::vector<TNativeControl*> TabOrder;   // as last set
    std::vector<std::string> Log;            // events in order, for ordering checks
    struct TErrorBox {
        std::string Title;
        std::string Message;
    };
    std::vector<TErrorBox> Errors;
    TSize ClientSize{640, 277};  // what a new form reports as its client size
    int PixelsPerInch = 96;      // what the screen reports
    int Initialized = 0;
    int Quits = 0;

    TFakeControl* Find(const std::string& Name) const;
    void Reset();
};

extern TFakeToolkit Toolkit;

struct TFakeControl : TNativeControl {
    std::string Name;
    std::string Kind;  // "form", "memo", "edit"
    TRect Bounds;
    std::string Text;
    int TextSets = 0;
    TFont Font;  // form only: as created, then as last set
    int FontSets = 0;
    bool Shown = false;
    // memo only
    bool ReadOnly = false;
    TScrollStyle ScrollBars = TScrollStyle::ssNone;
    bool WordWrap = true;

    TFakeControl(std::string Name, std::string Kind);
    ~TFakeControl() override;
    void SetBounds(const TRect& NewBounds) override { Bounds = NewBounds; }
    void SetText(const std::string& NewText) override;
    std::string GetText() const override { return Text; }
};

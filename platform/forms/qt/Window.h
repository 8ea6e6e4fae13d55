// SPDX-License-Identifier: MIT
// What the forms, controls and loop of the Qt realisation share: the
// hand-off of an error raised inside an event handler (KeptError.h), and a
// memo's text as Qt holds it.
#pragma once

#include "KeptError.h"

#include <QString>

#include <string>
#include <string_view>

// Qt's event loop is Qt's own: an error that an event handler keeps while no
// call from the window layer runs is shown by the loop, right after the
// event (Application.cpp).
void ShowKeptErrorFromTheLoop() noexcept;

// The body of an event handler: Handler runs, and an error it throws is kept
// for FromWindowLayer, or for the loop to show.
template <class THandler>
void HandlingEvent(THandler&& Handler) noexcept
{
    KeepingError(Handler, [] { ShowKeptErrorFromTheLoop(); });
}

// A memo's lines end in CR LF on the layer's side and in '\n' in Qt.
QString MemoTextToQt(std::string_view Bytes);

// Text for the error box, with a word joiner (U+2060) after each slash that
// a path goes on from, so that the box's line breaking keeps paths whole.
QString KeepPathsWhole(QString Text);
std::string MemoTextFromQt(QString Text);

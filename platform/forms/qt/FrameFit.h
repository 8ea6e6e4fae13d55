// SPDX-License-Identifier: MIT
// What only an X server needs: the window manager's frame in device pixels.
// Qt gives the frame only in its own pixels, rounded, which at a scale
// factor of 2 turns a frame of 1 by 25 device pixels into one of 2 by 26;
// so at a scale factor the form's window is fitted to its frame here, through
// the X server's own interface (libxcb, which Qt's X11 platform uses too).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// The window manager's frame around Window in device pixels, as it
// announces it on an X server (_NET_FRAME_EXTENTS: left, right, top,
// bottom); nothing on another platform or before the frame is there.
std::optional<QMargins> DeviceFrameExtents(const QWidget& Window);

// At a scale factor, the outer rectangle is the designed one scaled, in
// device pixels, and the frame there is the window manager's, in device
// pixels too. Qt cannot say that: it places the client area by its own
// rounded frame (at 2, a frame 1 pixel wide counts as 2), so the client
// window is placed on the X server itself. Its size is a whole number of
// Qt's pixels, which Qt would otherwise round it to: where the frame
// leaves half a pixel of Qt's, the outer rectangle is half a pixel
// smaller than designed. The frame's top left corner goes where asked,
// as Qt has told the window manager to place it.
class TDeviceFrameFit {
public:
    // Outer is the designed outer rectangle in Qt's pixels, Extents the
    // frame in device pixels, Ratio the device pixels per Qt pixel.
    TDeviceFrameFit(const QRect& Outer, const QMargins& Extents, qreal Ratio);

    // The client area, in Qt's pixels.
    QSize Client() const { return ClientSize; }
    // Places Window's client area on the X server.
    void Place(const QWidget& Window) const;

private:
    QRect DeviceOuter;
    QSize ClientSize;
    qreal Ratio;
};

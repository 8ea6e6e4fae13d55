// SPDX-License-Identifier: MIT
#include "FrameFit.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Asks the X server itself through Qt's X11 native interface; on another platform, or without a
// connection, there is nothing to ask.
std::optional<QMargins> DeviceFrameExtents(const QWidget& Window)
{
    const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!X11 || !X11->connection())
        return std::nullopt;
    xcb_connection_t* const Connection = X11->connection();
    constexpr char Name[] = "_NET_FRAME_EXTENTS";
    // With only_if_exists set, an unknown atom is not created but comes back as none, so no window
    // can carry the property yet.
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
    // Exactly four 32-bit values, 16 bytes, are needed; anything else counts as no frame.
    if (!Property || Property->format != 32 || xcb_get_property_value_length(Property.get()) != 16)
        return std::nullopt;
    const auto* Extents = static_cast<const std::uint32_t*>(xcb_get_property_value(Property.get()));
    // The property runs left, right, top, bottom while QMargins takes left, top, right, bottom,
    // hence indices 0, 2, 1, 3.
    return QMargins(static_cast<int>(Extents[0]), static_cast<int>(Extents[2]), static_cast<int>(Extents[1]),
                    static_cast<int>(Extents[3]));
}

TDeviceFrameFit::TDeviceFrameFit(const QRect& Outer, const QMargins& Extents, qreal Ratio)
    : DeviceOuter(qRound(Outer.x() * Ratio), qRound(Outer.y() * Ratio), qRound(Outer.width() * Ratio),
                  qRound(Outer.height() * Ratio)),
      Ratio(Ratio)
{
    // Truncates to whole Qt pixels, at least 1: at Ratio 2 an outer 300 by 200 is 600 by 400
    // device pixels, a frame of 1 left and 25 top leaves 599 by 375, and the client is 299 by 187.
    const auto Whole = [Ratio](int Device) { return std::max(1, static_cast<int>(Device / Ratio)); };
    ClientSize = QSize(Whole(DeviceOuter.width() - Extents.left() - Extents.right()),
                       Whole(DeviceOuter.height() - Extents.top() - Extents.bottom()));
}

void TDeviceFrameFit::Place(const QWidget& Window) const
{
    const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!X11 || !X11->connection())
        return;
    const std::uint32_t Values[] = {static_cast<std::uint32_t>(DeviceOuter.x()),
                                    static_cast<std::uint32_t>(DeviceOuter.y()),
                                    static_cast<std::uint32_t>(qRound(ClientSize.width() * Ratio)),
                                    static_cast<std::uint32_t>(qRound(ClientSize.height() * Ratio))};
    // Moves the window to the device-pixel outer corner and sizes it to the client scaled back,
    // 598 by 374 in that example.
    xcb_configure_window(X11->connection(), static_cast<xcb_window_t>(Window.winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         Values);
    xcb_flush(X11->connection());
}

#include "platform/desktop/KeyboardIndicators.h"

#include <QGuiApplication>

// Native Wayland has no X server to ask; Xwayland has, and is xcb to Qt.
Keyboard::Indicators Keyboard::readIndicators()
{
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return readWaylandIndicators();
    return readX11Indicators();
}

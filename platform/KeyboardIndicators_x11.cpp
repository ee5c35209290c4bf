#include "platform/StatusPanels.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Reads the keyboard indicators of the X server the program is shown on.
// Other platforms (offscreen, Wayland) cannot tell: the panels show no state.
KeyboardIndicators readKeyboardIndicators()
{
    KeyboardIndicators k;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *dpy = x11 ? x11->display() : nullptr;
    if (!dpy)
        return k;
    unsigned int state = 0;
    if (XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state) != Success)
        return k;
    k.known = true;
    auto indicator = [dpy, state](const char *name) {
        const Atom atom = XInternAtom(dpy, name, True);
        if (atom == None)
            return false;
        int index = -1;
        if (!XkbGetNamedIndicator(dpy, atom, &index, nullptr, nullptr, nullptr) || index < 0)
            return false;
        return (state & (1u << index)) != 0;
    };
    k.caps = indicator("Caps Lock");
    k.kana = indicator("Kana");
    return k;
}

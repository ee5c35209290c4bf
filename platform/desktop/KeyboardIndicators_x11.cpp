#include "platform/desktop/KeyboardIndicators.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Reads the keyboard indicators of the X server the program is shown on.
// Other platforms (offscreen) cannot tell.
Keyboard::Indicators Keyboard::readX11Indicators()
{
    Indicators k;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *dpy = x11 ? x11->display() : nullptr;
    if (!dpy)
        return k;
    unsigned int state = 0;
    if (XkbGetIndicatorState(dpy, XkbUseCoreKbd, &state) != Success)
        return k;
    // Which indicator is which does not change while the server runs.
    auto indexOf = [dpy](const char *name) {
        const Atom atom = XInternAtom(dpy, name, True);
        int index = -1;
        if (atom == None || !XkbGetNamedIndicator(dpy, atom, &index, nullptr, nullptr, nullptr))
            return -1;
        return index;
    };
    static Display *lookedUpOn = nullptr;
    static int capsIndex = -1;
    static int kanaIndex = -1;
    if (lookedUpOn != dpy) {
        lookedUpOn = dpy;
        capsIndex = indexOf("Caps Lock");
        kanaIndex = indexOf("Kana");
    }
    k.caps = capsIndex >= 0 && (state & (1u << capsIndex)) != 0;
    k.kana = kanaIndex >= 0 && (state & (1u << kanaIndex)) != 0;
    return k;
}

#include "platform/desktop/Clipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <poll.h>

// Asks the clipboard's owner for its list of formats on a connection of our
// own, so that waiting for the answer takes no event from the toolkit's.
// Other platforms (offscreen, Wayland) are asked by the toolkit alone.
bool Clipboard::ownerAnswers(int timeoutMs)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display() || QGuiApplication::clipboard()->ownsClipboard())
        return true;
    Display *dpy = XOpenDisplay(DisplayString(x11->display()));
    if (!dpy)
        return true;
    bool answered = true;
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    if (XGetSelectionOwner(dpy, clipboard) != None) {
        answered = false;
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(dpy, clipboard, XInternAtom(dpy, "TARGETS", False), XInternAtom(dpy, "VELLORAN_PROBE", False), w,
                          CurrentTime);
        XFlush(dpy);
        QElapsedTimer clock;
        clock.start();
        while (!answered) {
            while (!answered && XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                // A refusal is an answer too.
                answered = ev.type == SelectionNotify;
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (answered || left <= 0)
                break;
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
        XDestroyWindow(dpy, w);
    }
    XCloseDisplay(dpy);
    return answered;
}

/*
 * Replaces the window's _NET_WM_NAME on the X server with zero bytes, and does nothing off X11 or
 * when the window has a title.
 */
#include "platform/desktop/WindowTitle.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

void WindowTitle::keepEmpty(QWidget *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display() || !window->windowTitle().isEmpty())
        return;
    Display *dpy = x11->display();
    // WM_NAME Qt leaves empty; only the UTF-8 title gets the name.
    const unsigned char nothing[] = {0};
    XChangeProperty(dpy, Window(window->winId()), XInternAtom(dpy, "_NET_WM_NAME", False),
                    XInternAtom(dpy, "UTF8_STRING", False), 8, PropModeReplace, nothing, 0);
    // Xlib buffers requests; without the flush this one could wait for a later call.
    XFlush(dpy);
}

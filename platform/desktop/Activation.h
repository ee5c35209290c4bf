#pragma once
#include <QString>

class QWidget;

// Bringing a window to the front when a later start of the program asks.
// A Wayland compositor lets a window take the focus only with an activation
// token from the desktop, given to the start that asked (the launcher, a
// file manager or a terminal got it from the compositor); X11 needs none.
namespace Activation {

// The token this start was given, or empty.
QString startToken();

// Restores `window` from minimised, shows and raises it and asks for the
// focus, with `token` (a later start's, or empty) where the platform uses one.
void bringForward(QWidget *window, const QString &token);

// Wayland's part of it: asks for the focus with `token`.
void activateOnWayland(QWidget *window, const QString &token);

} // namespace Activation

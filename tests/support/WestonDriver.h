#pragma once
#include <QList>
#include <QString>

// Drives the real program under the headless weston that tools/dev.sh test
// starts ($VELLORAN_TEST_WESTON names its folder): keys go in through the
// compositor's own keyboard (the velloran-keys module), and the compositor
// tells which window has the focus. Nothing here needs X, so it works for
// native Wayland clients and for X clients of weston's Xwayland alike.
namespace WestonDriver {

// The compositor's folder, or empty when no such weston runs.
QString folder();
// The path of its Wayland socket (WAYLAND_DISPLAY takes a path).
QString waylandSocket();
// The X display of its Xwayland (":1"), or empty where it has none.
QString xwaylandDisplay();

// Presses the keys of Linux input codes (KEY_LEFTCTRL, KEY_S) in order and
// releases them in reverse.
bool chord(const QList<int> &codes);
// Types printable ASCII text on a US keyboard.
bool type(const QString &text);
// How the compositor names the window with the keyboard focus ("top-level
// window 'caption' of app-id"), or "none".
QString focus();
// Empty when a window captioned `caption` gets the focus in time, otherwise
// what has it.
QString waitForFocus(const QString &caption, int timeoutMs = 15000);

} // namespace WestonDriver

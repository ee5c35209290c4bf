#pragma once
#include "platform/desktop/StatusPanels.h"

#include <QObject>

namespace Keyboard {

// The lock lamps of the X server the program is shown on (X11 and Xwayland);
// nothing known where there is none.
Indicators readX11Indicators();

// On Wayland Qt 6 gives the lock state only with key events: their native
// modifiers are the compositor's depressed, latched and locked modifiers.
// Watches every key event of the program for them. The Kana lamp is not
// among them (it stays unknown), and while the program has no keyboard focus
// Caps Lock may change unseen: then it is unknown until the next key.
class KeyEventLocks : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Indicators current() const { return m_locks; }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Indicators m_locks;
};

// The one watcher of the program, installed on the application at first use.
Indicators readWaylandIndicators();

} // namespace Keyboard

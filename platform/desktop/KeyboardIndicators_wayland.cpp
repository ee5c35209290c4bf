#include "platform/desktop/KeyboardIndicators.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace {
// xkb's real modifier Lock (Caps Lock) has index 1 in every keymap.
constexpr quint32 LockModifier = 1u << 1;
} // namespace

bool Keyboard::KeyEventLocks::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        const bool locked = (key->nativeModifiers() & LockModifier) != 0;
        // A key event carries the modifiers from before the key: the state
        // changes only in the update that follows it. So the Caps Lock press
        // itself tells the state it turns into, and its release (which
        // still carries Lock while the key was down) tells nothing.
        if (key->key() == Qt::Key_CapsLock) {
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                m_locks.caps = !locked;
        } else {
            m_locks.caps = locked;
        }
        break;
    }
    case QEvent::ApplicationStateChange:
        // Elsewhere the lock may change unseen.
        if (static_cast<const QApplicationStateChangeEvent *>(event)->applicationState() != Qt::ApplicationActive)
            m_locks.caps.reset();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

Keyboard::Indicators Keyboard::readWaylandIndicators()
{
    static QPointer<KeyEventLocks> locks;   // gone with the application
    if (!locks && qApp) {
        locks = new KeyEventLocks(qApp);
        qApp->installEventFilter(locks);
    }
    return locks ? locks->current() : Indicators();
}

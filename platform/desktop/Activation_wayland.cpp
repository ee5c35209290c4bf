#include "platform/desktop/Activation.h"

#include <QLoggingCategory>
#include <QWidget>

// The token used, for whoever watches the program from outside
// (QT_LOGGING_RULES="velloran.activation.info=true").
Q_LOGGING_CATEGORY(lcActivation, "velloran.activation", QtWarningMsg)

void Activation::activateOnWayland(QWidget *window, const QString &token)
{
    // Qt 6.4 has no call that takes a token: its xdg-activation support
    // reads XDG_ACTIVATION_TOKEN when the window asks for the focus. Set
    // for that call only, so no later activation and no child process
    // inherits a spent token.
    if (!token.isEmpty()) {
        qCInfo(lcActivation, "activating with token %s", qPrintable(token));
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    } else {
        qCInfo(lcActivation, "activating without a token");
    }
    window->activateWindow();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

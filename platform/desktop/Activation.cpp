/*
 * Reads a start's token from the environment and restores windows, using the token only on
 * Wayland.
 */
#include "platform/desktop/Activation.h"

#include <QGuiApplication>
#include <QWidget>

QString Activation::startToken()
{
    return qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
}

void Activation::bringForward(QWidget *window, const QString &token)
{
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        activateOnWayland(window, token);
    else
        window->activateWindow();
}

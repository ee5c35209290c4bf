/*
 * Measures come from Qt's primary screen, read afresh at each call, or are 1024x768 and 96 dpi
 * without one.
 */
#include "platform/desktop/Screen.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace Screen {

QSize size()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QStringList fonts()
{
    return QFontDatabase::families();
}

QPointF centred(const QSizeF &outer)
{
    const QSize screen = size();
    return QPointF((screen.width() - outer.width()) / 2.0, (screen.height() - outer.height()) / 2.0);
}

int twips(int twips)
{
    const QScreen *s = QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    // At 120 dpi, 300 twips give 300 / 15 * 120 / 96 = 25 pixels; halves round away from zero.
    return int(std::lround(twips / 15.0 * dpi / 96.0));
}

} // namespace Screen

#pragma once
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QStringList>

class QWidget;

namespace Screen {
// Size of the screen the program runs on, in the unit of window sizes.
QSize size();
// Installed screen font families, in the order the system reports them.
QStringList fonts();
// Left/top that centre a window of outer size `outer` on the screen; the
// halves are exact, not rounded (Qt then places at whole pixels).
QPointF centred(const QSizeF &outer);
// Pixels for a length in twips (15 twips a pixel at 96 dpi, scaled with the
// screen's logical dpi).
int twips(int twips);
}

#include "dialogs/ImageBrowse.h"

#include <QImageReader>

namespace {
constexpr int maxSide = 30000;
constexpr qint64 maxPixels = 100'000'000;
}

QImage loadPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Enough for the largest picture allowed below at four bytes a pixel.
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.width() > maxSide || declared.height() > maxSide
            || qint64(declared.width()) * declared.height() > maxPixels))
        return QImage();
    QImage picture = reader.read();
    if (picture.isNull() || picture.width() > maxSide || picture.height() > maxSide)
        return QImage();
    return picture;
}

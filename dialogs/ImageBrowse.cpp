#include "dialogs/ImageBrowse.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int maxSide = 30000;
constexpr qint64 maxPixels = 100'000'000;

bool allowed(const QSize &size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= maxSide && size.height() <= maxSide
           && qint64(size.width()) * size.height() <= maxPixels;
}
} // namespace

std::optional<QSize> ImageBrowse::measurePicture(const QString &path)
{
    // Opened without waiting, then kept only when it is a regular file: the
    // check is made on what was opened, so nothing can be swapped in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // Enough for the largest picture allowed at four bytes a pixel.
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    QSize size = reader.size();
    if (size.isValid()) {
        if (!allowed(size))
            return std::nullopt;
    } else {
        // A reader that cannot tell the size from the header: decode it, and
        // let the picture go at once.
        size = reader.read().size();
        if (!allowed(size))
            return std::nullopt;
    }
    // Shown turned a quarter: the width on screen is the stored height.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

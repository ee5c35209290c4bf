// Measuring a picture for the image dialog, on any bytes at all: it gives a
// size the file can hold, or nothing; it never crashes, and it never
// allocates for a size the file only claims.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "FuzzInput.h"
#include "dialogs/ImageBrowse.h"

namespace {
QString scratchFile()
{
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_picture";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);
    static const QString path = QDir::tempPath() + QStringLiteral("/velloran-fuzz-picture-%1").arg(::getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFile();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    if (const std::optional<QSize> measured = ImageBrowse::measurePicture(path)) {
        FUZZ_CHECK(measured->width() > 0 && measured->height() > 0);
        // No more pixels than the bytes can hold: deflate (PNG, at one bit a
        // pixel) and LZW (GIF) give fewer than 16 384 a byte. A JPEG's coded
        // data and a run-length BMP's skips are not bounded that way.
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        const bool unbounded = size >= 2
                               && ((bytes[0] == 0xFF && bytes[1] == 0xD8) || (bytes[0] == 'B' && bytes[1] == 'M'));
        FUZZ_CHECK(unbounded || qint64(measured->width()) * measured->height() <= qint64(size) * 16384);
    }
    return 0;
}

// Measuring a picture for the image dialog, on any bytes at all: it gives a
// size no larger than a picture may be, or nothing; it never crashes, and it
// never allocates for a size the file only claims.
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
    if (const std::optional<QSize> size = ImageBrowse::measurePicture(path)) {
        FUZZ_CHECK(size->width() > 0 && size->height() > 0);
        FUZZ_CHECK(size->width() <= 30000 && size->height() <= 30000);
        FUZZ_CHECK(qint64(size->width()) * size->height() <= 100'000'000);
    }
    return 0;
}

// Big and hostile files: opened into the editor, or measured as pictures by
// the image dialog. None crashes or hangs, the editor holds exactly what was
// read, the window still takes commands and closes, and memory stays within
// a bound: opening a file of N bytes in L lines peaks below
// 40 N + 450 L + 150 MB, and a picture that only claims to be huge costs next
// to nothing.
#include "dialogs/ImageBrowse.h"
#include "editor/Form1.h"
#include "platform/desktop/KeyedToolBar.h"
#include "platform/text/RichTextBox.h"
#include "platform/files/TextFile.h"
#include "support/ProcessMemory.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QtEndian>

using namespace ProcessMemory;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 memoryFactor = 3;   // the sanitizer's own bookkeeping
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 memoryFactor = 3;
#else
constexpr qint64 memoryFactor = 1;
#endif
#else
constexpr qint64 memoryFactor = 1;
#endif

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, Qt::Uninitialized);
    rng.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}

// A picture file in `format` whose header declares width x height, with
// almost no picture data after it.
QByteArray declaring(const char *format, int width, int height)
{
    const QByteArray f(format);
    QByteArray bytes;
    if (f == "GIF") {   // Qt writes no GIF
        QFile gif(TestSupport::dataPath(QStringLiteral("pic120x60.gif")));
        if (gif.open(QIODevice::ReadOnly))
            bytes = gif.readAll();
    } else {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        small.save(&buf, format);
    }
    if (bytes.size() < 40)
        return QByteArray();
    uchar *d = reinterpret_cast<uchar *>(bytes.data());
    if (f == "GIF") {
        // Logical screen, then the first image descriptor (after the
        // global colour table).
        qToLittleEndian<quint16>(quint16(width), d + 6);
        qToLittleEndian<quint16>(quint16(height), d + 8);
        const int table = (d[10] & 0x80) ? 3 << ((d[10] & 7) + 1) : 0;
        qsizetype i = 13 + table;
        while (i < bytes.size() && d[i] == 0x21) {   // extensions before the image
            i += 2;
            while (i < bytes.size() && d[i])
                i += d[i] + 1;
            ++i;
        }
        if (i + 9 < bytes.size() && d[i] == 0x2C) {
            qToLittleEndian<quint16>(quint16(width), d + i + 5);
            qToLittleEndian<quint16>(quint16(height), d + i + 7);
        }
    } else if (f == "BMP") {
        qToLittleEndian<qint32>(width, d + 18);
        qToLittleEndian<qint32>(height, d + 22);
    } else if (f == "JPEG") {
        for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
            if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
                qToBigEndian<quint16>(quint16(height), d + i + 5);
                qToBigEndian<quint16>(quint16(width), d + i + 7);
                break;
            }
        }
    } else if (f == "PNG") {
        qToBigEndian<quint32>(quint32(width), d + 16);
        qToBigEndian<quint32>(quint32(height), d + 20);
        // The header's checksum, so that the reader believes it.
        quint32 crc = 0xFFFFFFFF;
        for (int i = 12; i < 29; ++i) {
            crc ^= d[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
        qToBigEndian<quint32>(~crc, d + 29);
    }
    return bytes;
}

QByteArray encoded(const char *format, const QImage &image)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, format);
    return bytes;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openingHostileFile_data();
    void openingHostileFile();
    void measuringHostilePicture_data();
    void measuringHostilePicture();

private:
    QTemporaryDir m_dir;
};

void TestHostile::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestHostile::openingHostileFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const qsizetype mb = 1 << 20;
    // Long lines without a break opportunity: laid out at word boundaries
    // these took Qt minutes to hours (the cost grew with the square).
    QTest::newRow("one 2 MB line of NUL bytes") << QByteArray(2 * mb, '\0');
    QByteArray letters = randomBytes(2 * mb, 3);
    for (char &c : letters)
        c = char('A' + uchar(c) % 26);
    QTest::newRow("one 2 MB word") << letters;
    // A binary file: a stand-in every few characters, each of which once
    // had its paragraph laid out again (half an hour for this one).
    QTest::newRow("8 MB of random bytes") << randomBytes(8 * mb, 7);
    QTest::newRow("a million empty lines") << QByteArray("\r\n").repeated(1'000'000);
    QTest::newRow("lone CRs and LFs") << QByteArray("\r\n\n\r").repeated(250'000);
    QTest::newRow("lead bytes without trail bytes") << QByteArray(mb + 1, '\x81');
}

void TestHostile::openingHostileFile()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("hostile.html"));
    QVERIFY(writeBytes(path, bytes));
    const std::optional<QString> expected = TextFile::read(path);
    QVERIFY(expected);
    const qsizetype size = bytes.size();
    bytes = QByteArray();

    FakeDesktop desk;
    auto form = std::make_unique<Form1>();
    QVERIFY(form->Load());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(resetPeakRss());
    const qint64 before = currentRss();
    desk.fileAnswers = {path};
    form->menuAction(QStringLiteral("Load"))->trigger();
    // Shown and painted: layout happens here, not in the load.
    form->RichTextBox1->viewport()->repaint();
    QTest::qWait(50);
    const qint64 grown = peakRss() - before;
    const qint64 lines = form->RichTextBox1->document()->blockCount();
    qInfo("opening %lld bytes in %lld lines: peak memory %lld MB above the window's", qint64(size), lines, grown >> 20);
    QVERIFY2(grown < memoryFactor * (40 * size + 450 * lines + (150 << 20)),
             qPrintable(QStringLiteral("opening %1 bytes in %2 lines took %3 MB more").arg(size).arg(lines).arg(grown >> 20)));
    QVERIFY(form->RichTextBox1->Text() == *expected);

    // Still working: a command at the end of the text, then End closes it.
    form->RichTextBox1->setSelStart(int(expected->size()));
    TestSupport::Toolbar2(form.get())->click(QStringLiteral("html_br"));
    QCOMPARE(form->RichTextBox1->textLength(), int(expected->size()) + 4);
    form->close();
    QTRY_VERIFY(!form->isVisible());
}

void TestHostile::measuringHostilePicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");   // invalid: refused, nothing changes
    QTest::addColumn<bool>("exact");   // false: refused, or measured at that size
    for (const char *format : {"GIF", "JPEG", "BMP", "PNG"}) {
        QTest::addRow("%s declaring 60000 x 60000", format) << declaring(format, 60000, 60000) << QSize() << true;
        QTest::addRow("%s declaring 60000 x 1", format) << declaring(format, 60000, 1) << QSize() << true;
    }
    // Cut short: a PNG or a JPEG is refused whatever its header says; a GIF
    // is refused, or measured at the size the picture really has.
    QImage photo(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256));
    QFile gif(TestSupport::dataPath(QStringLiteral("pic120x60.gif")));
    QVERIFY(gif.open(QIODevice::ReadOnly));
    struct Whole {
        const char *format;
        QByteArray bytes;
        QSize size;
        bool cutRefused;
    };
    for (const Whole &w : {Whole{"GIF", gif.readAll(), QSize(120, 60), false},
                           Whole{"JPEG", encoded("JPEG", photo), QSize(640, 480), true},
                           Whole{"PNG", encoded("PNG", photo), QSize(640, 480), true}}) {
        QVERIFY(w.bytes.size() > 100);
        QTest::addRow("%s whole", w.format) << w.bytes << w.size << true;
        for (int percent : {0, 1, 10, 50, 90, 99}) {
            QTest::addRow("%s cut to %d%%", w.format, percent)
                << w.bytes.left(w.bytes.size() * percent / 100) << (w.cutRefused ? QSize() : w.size) << false;
        }
        // Only the last byte missing: for a JPEG its end mark, for a PNG
        // the end chunk's checksum.
        QTest::addRow("%s without its last byte", w.format) << w.bytes.chopped(1)
                                                           << (w.cutRefused ? QSize() : w.size) << false;
    }
    // One byte of the picture data changed: the chunk's checksum shows it.
    QByteArray damaged = encoded("PNG", photo);
    damaged[damaged.indexOf("IDAT") + 100] ^= 0x10;
    QTest::newRow("PNG with a damaged byte") << damaged << QSize() << true;
}

void TestHostile::measuringHostilePicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, exact);
    QVERIFY(!bytes.isEmpty() || QByteArray(QTest::currentDataTag()).contains("cut to 0%"));
    const QString path = m_dir.filePath(QStringLiteral("picture.gif"));
    QVERIFY(writeBytes(path, bytes));
    QVERIFY(resetPeakRss());
    const qint64 before = currentRss();
    const std::optional<QSize> measured = ImageBrowse::measurePicture(path);
    QVERIFY(peakRss() - before < (64 << 20));
    if (!size.isValid())
        QVERIFY(!measured);
    else if (exact)
        QCOMPARE(measured, std::optional<QSize>(size));
    else
        QVERIFY2(!measured || *measured == size, qPrintable(QStringLiteral("%1 x %2")
                                                                .arg(measured->width())
                                                                .arg(measured->height())));
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"

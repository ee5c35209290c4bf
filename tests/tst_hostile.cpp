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
#include "support/FileBytes.h"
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

// A GIF of width x height pixels of colour 0, coded plainly: two literals
// between clear codes keep the codes three bits wide. Qt writes no GIF.
QByteArray plainGif(int width, int height)
{
    QByteArray g("GIF89a");
    const auto le16 = [&g](int v) { g += char(v & 0xFF); g += char(v >> 8); };
    le16(width);
    le16(height);
    g += char(0x81);   // a global table of four colours
    g += char(0);
    g += char(0);
    g += QByteArray(12, char(0xFF));
    g += char(0x2C);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    g += char(0);
    g += char(2);   // minimum code size: clear 4, end 5
    QByteArray codes;
    quint32 bits = 0;
    int held = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << held;
        held += 3;
        while (held >= 8) {
            codes += char(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    };
    const qint64 pixels = qint64(width) * height;
    for (qint64 done = 0; done < pixels; done += 2) {
        put(4);
        put(0);
        if (done + 1 < pixels)
            put(0);
    }
    put(5);
    if (held)
        codes += char(bits & 0xFF);
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray piece = codes.mid(i, 255);
        g += char(piece.size());
        g += piece;
    }
    g += char(0);
    g += char(0x3B);
    return g;
}

// The PNG with a text chunk after its header, its checksum wrong.
QByteArray withBadTextChunk(QByteArray png)
{
    const QByteArray text = QByteArray("tEXt") + "Comment" + '\0' + "velloran";
    QByteArray chunk;
    chunk.resize(4);
    qToBigEndian<quint32>(quint32(text.size() - 4), chunk.data());
    chunk += text + QByteArray("\x12\x34\x56\x78", 4);
    return png.insert(8 + 25, chunk);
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
    // Cut short: a PNG or a BMP is refused whatever its header says; a GIF
    // or a JPEG is refused, or measured at the size the picture really has.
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
    const QByteArray gifBytes = gif.readAll();
    for (const Whole &w : {Whole{"GIF", gifBytes, QSize(120, 60), false},
                           Whole{"JPEG", encoded("JPEG", photo), QSize(640, 480), false},
                           Whole{"BMP", encoded("BMP", photo), QSize(640, 480), true},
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

    // What browsers show is measured: a JPEG missing only its end mark, a
    // PNG whose text chunk has a wrong checksum.
    const QByteArray jpeg = encoded("JPEG", photo);
    QVERIFY(jpeg.endsWith("\xFF\xD9"));
    QTest::newRow("JPEG without its end mark") << jpeg.chopped(2) << QSize(640, 480) << true;
    QTest::newRow("PNG with a wrong checksum in a text chunk")
        << withBadTextChunk(encoded("PNG", photo)) << QSize(640, 480) << true;
    // Refused: a BMP without most of its pixels, a GIF whose codes are damaged.
    const QImage small = QImage(TestSupport::dataPath(QStringLiteral("pic120x60.gif"))).convertToFormat(QImage::Format_RGB888);
    const QByteArray bmp = encoded("BMP", small);
    QCOMPARE(bmp.size(), 21654);
    QTest::newRow("BMP cut to 200 of 21654 bytes") << bmp.left(200) << QSize() << true;
    QByteArray damagedGif = gifBytes;
    for (qsizetype i = damagedGif.size() - 30; i < damagedGif.size() - 10; ++i)
        damagedGif[i] = char(0xFF);
    QTest::newRow("GIF with damaged data") << damagedGif << QSize() << true;
    // No size is too large to measure: only the header is read.
    QTest::newRow("GIF 40000 x 2") << plainGif(40000, 2) << QSize(40000, 2) << true;
    QByteArray photo200 = declaring("JPEG", 16320, 12240);
    photo200.insert(photo200.size() - 2, QByteArray(1 << 20, '\0'));   // coded data as long as such a photo's
    QTest::newRow("JPEG of 16320 x 12240") << photo200 << QSize(16320, 12240) << true;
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

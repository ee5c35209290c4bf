// The 28 toolbar pictures and the application icon, drawn from the compiled-in
// SVG files the way the toolbars and the window draw them.
#include "platform/desktop/KeyedToolBar.h"
#include "platform/desktop/Resources.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QtTest>

namespace {

struct Coverage {
    int opaque = 0;    // alpha 255
    int partial = 0;   // 0 < alpha < 255: edges that fall between pixels
};

Coverage coverage(const QImage &image)
{
    Coverage c;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(argb.pixel(x, y));
            if (a == 255)
                ++c.opaque;
            else if (a > 0)
                ++c.partial;
        }
    }
    return c;
}

QImage render(const QIcon &icon, int size, qreal dpr)
{
    return icon.pixmap(QSize(size, size), dpr).toImage();
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void picture_data();
    void picture();
    void allDifferent();
    void applicationIcon_data();
    void applicationIcon();
};

void TestPictures::initTestCase()
{
    Resources::init();
}

void TestPictures::picture_data()
{
    QTest::addColumn<int>("number");
    // Pictures drawn from horizontal and vertical lines only (and few
    // slants), which must stand on whole pixels.
    QTest::addColumn<bool>("straight");
    const QList<int> straight = {1, 2, 3, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 19, 21, 25, 28};
    for (int n = 1; n <= 28; ++n)
        QTest::addRow("%02d", n) << n << straight.contains(n);
}

void TestPictures::picture()
{
    QFETCH(int, number);
    QFETCH(bool, straight);
    const QIcon icon = KeyedToolBar::picture(number);
    QVERIFY(!icon.isNull());

    for (const qreal dpr : {1.0, 2.0}) {
        // Drawn for the screen's pixels, not scaled up from 16 x 16.
        const QPixmap pm = icon.pixmap(QSize(16, 16), dpr);
        QCOMPARE(pm.size(), QSize(16, 16) * dpr);
        const Coverage c = coverage(pm.toImage());
        const int pixels = pm.width() * pm.height();
        // Something to see, on a transparent ground.
        QVERIFY2(c.opaque + c.partial > pixels / 10, "picture is nearly empty");
        QVERIFY2(c.opaque + c.partial < pixels, "picture has no transparent ground");
    }

    // Crisp at 1x: a line that falls between two pixels is drawn as two
    // half-blended rows, so blended edge pixels must stay few.
    if (straight) {
        const Coverage c = coverage(render(icon, 16, 1.0));
        QVERIFY2(c.partial * 4 <= c.opaque,
                 qPrintable(QStringLiteral("%1 blended against %2 solid pixels").arg(c.partial).arg(c.opaque)));
    }
}

void TestPictures::allDifferent()
{
    // The toolbars share pictures by number only; no two numbers may show
    // the same picture (a copied file or a leftover placeholder).
    QHash<QByteArray, int> seen;
    for (int n = 1; n <= 28; ++n) {
        const QImage img = render(KeyedToolBar::picture(n), 16, 1.0).convertToFormat(QImage::Format_ARGB32);
        const QByteArray bits(reinterpret_cast<const char *>(img.constBits()), img.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(QStringLiteral("pictures %1 and %2 are the same").arg(seen.value(bits)).arg(n)));
        seen.insert(bits, n);
    }
}

void TestPictures::applicationIcon_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void TestPictures::applicationIcon()
{
    QFETCH(int, size);
    const QIcon icon(QStringLiteral(":/velloran.svg"));
    QVERIFY(!icon.isNull());
    const QImage drawn = render(icon, size, 1.0);
    QCOMPARE(drawn.size(), QSize(size, size));
    const Coverage c = coverage(drawn);
    // A tile with rounded corners: mostly solid, the corners transparent.
    QVERIFY(c.opaque > size * size / 2);
    QVERIFY(c.opaque + c.partial < size * size);
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"

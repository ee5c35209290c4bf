// The status bar of the main window as shown: its four panels stand in
// order from the left edge of the bar, the encoding's at its right end.
#include "editor/Form1.h"
#include "platform/desktop/StatusPanels.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>

class TestStatusBar : public QObject
{
    Q_OBJECT
private slots:
    void panelsRunFromTheLeftEdge_data();
    void panelsRunFromTheLeftEdge();
};

void TestStatusBar::panelsRunFromTheLeftEdge_data()
{
    QTest::addColumn<int>("width");   // client width of the window
    QTest::newRow("as created") << 731;
    QTest::newRow("wide") << 1200;
}

void TestStatusBar::panelsRunFromTheLeftEdge()
{
    QFETCH(int, width);
    MainWindow main;
    QVERIFY(main.start());
    Form1 *f = main.form();
    f->resize(width, f->height());
    StatusPanels *bar = TestSupport::StatusBar1(f);
    QTRY_COMPARE(bar->width(), width);
    int left = 0;
    for (const char *key : {"sbrtime", "sbrdate", "sbrcaps", "sbrkana"}) {
        const QLabel *panel = bar->panel(QString::fromLatin1(key));
        QVERIFY(panel && panel->isVisible());
        const QRect at(panel->mapTo(bar, QPoint(0, 0)), panel->size());
        // Each follows the one before with at most a small gap; the first
        // starts at the bar's left edge.
        QVERIFY2(at.left() >= left && at.left() <= left + 8,
                 qPrintable(QStringLiteral("%1 at %2, expected near %3").arg(key).arg(at.left()).arg(left)));
        left = at.right() + 1;
    }
    QVERIFY(left < width);
    const QLabel *code = bar->panel(QStringLiteral("sbrcode"));
    QVERIFY(code && code->isVisible());
    QCOMPARE(code->text(), QStringLiteral("Shift_JIS"));
    const int right = code->mapTo(bar, QPoint(code->width(), 0)).x();
    QVERIFY2(right <= width && right >= width - 8, qPrintable(QString::number(right)));
    QVERIFY(code->mapTo(bar, QPoint(0, 0)).x() > left);
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"

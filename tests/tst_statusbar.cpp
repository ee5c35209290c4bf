// The status bar of the main window as shown: its four panels stand in
// order from the left edge of the bar, the encoding's at its right end; the
// lock panels light only for a lock that is known to be on.
#include "editor/Form1.h"
#include "platform/desktop/KeyboardIndicators.h"
#include "platform/desktop/StatusPanels.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

class TestStatusBar : public QObject
{
    Q_OBJECT
private slots:
    void panelsRunFromTheLeftEdge_data();
    void panelsRunFromTheLeftEdge();
    void unknownLocksShowOff();
    void waylandLocksFollowKeyEvents_data();
    void waylandLocksFollowKeyEvents();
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

// Offscreen there is no way to read the locks, as on a platform that cannot tell.
void TestStatusBar::unknownLocksShowOff()
{
    QVERIFY(!Keyboard::readIndicators().caps && !Keyboard::readIndicators().kana);
    StatusPanels bar;
    QVERIFY(!bar.panel(QStringLiteral("sbrcaps"))->isEnabled());
    QVERIFY(!bar.panel(QStringLiteral("sbrkana"))->isEnabled());
}

// Key events as Qt's Wayland plugin delivers them: each carries the
// compositor's modifiers from before the key (Lock is bit 1).
void TestStatusBar::waylandLocksFollowKeyEvents_data()
{
    QTest::addColumn<QString>("events");   // press|release key modifiers, ...; "away" leaves the program
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("caps");
    const QString on = QStringLiteral("press a 2,release a 2");
    QTest::newRow("nothing seen") << QString() << false << false;
    QTest::newRow("a key with Lock") << on << true << true;
    QTest::newRow("a key without it") << QStringLiteral("press a 0") << true << false;
    QTest::newRow("Shift held is no lock") << QStringLiteral("press a 1") << true << false;
    QTest::newRow("Caps Lock pressed to lock") << QStringLiteral("press a 0,press caps 0,release caps 2") << true
                                               << true;
    QTest::newRow("Caps Lock pressed to unlock, released with Lock still down")
        << on + QStringLiteral(",press caps 2,release caps 2") << true << false;
    QTest::newRow("a key after unlocking") << on + QStringLiteral(",press caps 2,release caps 2,press a 0") << true
                                           << false;
    QTest::newRow("the program loses the focus") << on + QStringLiteral(",away") << false << false;
}

void TestStatusBar::waylandLocksFollowKeyEvents()
{
    QFETCH(QString, events);
    QFETCH(bool, known);
    QFETCH(bool, caps);
    Keyboard::KeyEventLocks locks;
    QObject target;
    for (const QString &e : events.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList p = e.split(QLatin1Char(' '));
        if (p[0] == QLatin1String("away")) {
            QApplicationStateChangeEvent away(Qt::ApplicationInactive);
            locks.eventFilter(qApp, &away);
            continue;
        }
        const QEvent::Type type = p[0] == QLatin1String("press") ? QEvent::KeyPress : QEvent::KeyRelease;
        const int key = p[1] == QLatin1String("caps") ? Qt::Key_CapsLock : Qt::Key_A;
        QKeyEvent ev(type, key, Qt::NoModifier, 0, 0, p[2].toUInt());
        locks.eventFilter(&target, &ev);
    }
    QCOMPARE(locks.current().caps.has_value(), known);
    QCOMPARE(locks.current().caps.value_or(false), caps);
    QVERIFY(!locks.current().kana.has_value());
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"

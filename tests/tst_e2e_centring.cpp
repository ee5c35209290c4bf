// The real program under a real window manager: the main window is centred
// on the screen by its outer size, the frame the window manager gives it
// included.
#include "support/XDriver.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

// Runs xprop and xwininfo as child processes and reads window geometry out of their printed text.
// Setup needs a display and a window manager, and starts openbox when none answers. The test then
// waits for the frame extents, lets the window come to rest, and compares the framed rectangle
// with the primary screen. Cleanup ends the window manager started here and leaves one that was
// already running alone.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A tool that is missing or too slow gives an empty string, which callers treat like output
    // without a match.
    if (!p.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The frame extents (left, right, top, bottom) the window manager has put
// on the window, or nothing yet.
QList<int> frameExtents(const QString &window)
{
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    // For example "= 1, 1, 20, 5" gives left 1, right 1, top 20, bottom 5.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(out);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
}

// The window's own rectangle on the screen, without the frame.
QRect clientRect(const QString &window)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    auto field = [&out](const char *name) {
        // The minus sign is allowed because a window can start left of or above the screen's
        // origin. A missing field also reads as -1.
        const QRegularExpressionMatch m = QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

bool windowManagerRunning()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QLatin1String("window id"));
}

} // namespace

class TestE2ECentring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void centredByOuterFrame();

private:
    QProcess m_windowManager;   // started here when none was running
};

void TestE2ECentring::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
    if (!windowManagerRunning()) {
        m_windowManager.start(QStringLiteral("openbox"), {});
        if (!m_windowManager.waitForStarted(5000))
            QSKIP("needs a window manager: install openbox");
        // A started process may not manage windows yet, so poll until it has announced itself on
        // the root window.
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 10000);
    }
}

void TestE2ECentring::cleanupTestCase()
{
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000))
            m_windowManager.kill();
        m_windowManager.waitForFinished(5000);
    }
}

void TestE2ECentring::centredByOuterFrame()
{
    XDriver::App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");

    QList<int> frame;
    // The assignment sits inside the polled condition, so frame keeps the value of the last try.
    QTRY_VERIFY_WITH_TIMEOUT(!(frame = frameExtents(window)).isEmpty(), 5000);
    QVERIFY2(frame[0] + frame[1] + frame[2] + frame[3] > 0, "the window manager gave no frame");
    // Let the window settle where the program puts it last.
    QRect client;
    QRect previous;
    // Two equal readings in a row end the wait, at most 20 rounds of 150 ms, about 3 seconds.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(150);
        client = clientRect(window);
        if (client == previous)
            break;
        previous = client;
    }
    // With that frame, a client of 800x600 at 100,120 becomes an outer rectangle of 802x625 at
    // 99,100.
    const QRect outer = client.adjusted(-frame[0], -frame[2], frame[1], frame[3]);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Dividing by 2.0 keeps the half pixel: a spare width of 479 gives 239.5, and both 239 and 240
    // pass.
    const double left = (screen.width() - outer.width()) / 2.0;
    const double top = (screen.height() - outer.height()) / 2.0;
    QVERIFY2(qAbs(outer.x() - left) <= 1 && qAbs(outer.y() - top) <= 1,
             qPrintable(QStringLiteral("outer %1,%2 %3x%4 on %5x%6: expected %7,%8")
                            .arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())
                            .arg(screen.width()).arg(screen.height()).arg(left).arg(top)));
}

QTEST_MAIN(TestE2ECentring)
#include "tst_e2e_centring.moc"

// The real program under X: it shows its window, takes real keys and clicks,
// and ends from its menu.
#include "support/XDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <csignal>

using namespace XDriver;

class TestE2EStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showsWindowTakesKeysAndEnds();
    void captionsReadRightWithNoLocale();
    void endsOnSignalWhenIdle_data();
    void endsOnSignalWhenIdle();
};

void TestE2EStartup::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
}

void TestE2EStartup::showsWindowTakesKeysAndEnds()
{
    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    focus(window);

    // A real click into the text, then the end of the document, then the
    // title command from the Tags menu by its access keys.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("300"), QStringLiteral("300")});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    key(QStringLiteral("ctrl+End"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("xy")});
    key(QStringLiteral("shift+Left"));
    key(QStringLiteral("alt+i"));
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("t")});   // the open menu's access key, no modifiers touched
    QTest::qWait(300);

    // The whole document through the real X clipboard.
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("ctrl+c"));
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT((text = QGuiApplication::clipboard()->text()).endsWith(QLatin1String("x<TITLE>y</TITLE>")),
                             5000);
    QVERIFY(text.startsWith(QLatin1String("<HTML>\r\n<HEAD>\r\n")));

    // End from the File menu: the program exits at once, asking nothing.
    // The menu opens a moment after its key; a key that came too early is
    // answered by closing the menu and opening it again.
    for (int attempt = 0; attempt < 4 && app.process().state() != QProcess::NotRunning; ++attempt) {
        focus(window);
        key(QStringLiteral("alt+f"));
        QTest::qWait(500);
        xdotool({QStringLiteral("key"), QStringLiteral("x")});
        QTest::qWait(100);
        if (app.process().state() != QProcess::NotRunning && !app.process().waitForFinished(2000))
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    }
    QTRY_COMPARE_WITH_TIMEOUT(app.process().state(), QProcess::NotRunning, 5000);
    QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process().exitCode(), 0);
}

// Started with no locale at all, as from a container or an ssh session:
// tools and window managers that read WM_NAME see the Japanese caption.
void TestE2EStartup::captionsReadRightWithNoLocale()
{
    App app;
    QProcessEnvironment &env = app.environment();
    for (const QString &name : env.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            env.remove(name);
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    focus(window);
    key(QStringLiteral("ctrl+o"));
    const QString caption = QStringLiteral("開く");
    const QString dialog = waitForWindow(caption);
    QVERIFY2(!dialog.isEmpty(), qPrintable(noWindow(caption)));
    QCOMPARE(wmName(dialog), caption);
    QCOMPARE(wmName(window), QStringLiteral("Velloran Ver 1.00"));
    key(QStringLiteral("Escape"));
}

// A logout (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C (SIGINT) ends
// the program at once when no save runs, by that signal, from its window
// or from a dialog's own event loop.
void TestE2EStartup::endsOnSignalWhenIdle_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("dialogOpen");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP, the open dialog up") << int(SIGHUP) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
}

void TestE2EStartup::endsOnSignalWhenIdle()
{
    QFETCH(int, signal);
    QFETCH(bool, dialogOpen);
    App app;
    const QString window = app.start();
    QVERIFY2(!window.isEmpty(), qPrintable(noWindow(QStringLiteral("Velloran Ver 1.00"))));
    if (dialogOpen) {
        focus(window);
        key(QStringLiteral("ctrl+o"));
        QVERIFY2(!waitForWindow(QStringLiteral("開く")).isEmpty(), qPrintable(noWindow(QStringLiteral("開く"))));
    }
    ::kill(pid_t(app.process().processId()), signal);
    QVERIFY(app.process().waitForFinished(5000));
    QCOMPARE(app.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(app.process().exitCode(), signal);
}

QTEST_MAIN(TestE2EStartup)
#include "tst_e2e_startup.moc"

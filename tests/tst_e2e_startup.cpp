// The real program under X: it shows its window, takes real keys and clicks,
// and ends from its menu.
#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString run(const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The X window whose name is `caption`, once it is mapped.
QString findWindow(const QString &caption, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString id = run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$')})
                               .section(QLatin1Char('\n'), 0, 0);
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

} // namespace

class TestE2EStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void showsWindowTakesKeysAndEnds();

private:
    QTemporaryDir m_runtime;
    QProcess m_app;
};

void TestE2EStartup::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestE2EStartup::cleanup()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished(5000);
    }
}

void TestE2EStartup::showsWindowTakesKeysAndEnds()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_app.setProcessEnvironment(env);
    m_app.start(QStringLiteral(VELLORAN_BINARY), {});
    QVERIFY(m_app.waitForStarted());

    const QString window = findWindow(QStringLiteral("Velloran Ver 1.00"));
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});

    // A real click into the text, then the end of the document, then the
    // title command from the Tags menu by its access keys.
    run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("300"), QStringLiteral("300")});
    run({QStringLiteral("click"), QStringLiteral("1")});
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+End")});
    run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("xy")});
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("shift+Left")});
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+i")});
    QTest::qWait(300);
    run({QStringLiteral("key"), QStringLiteral("t")});
    QTest::qWait(300);

    // The whole document through the real X clipboard.
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+c")});
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT((text = QGuiApplication::clipboard()->text()).endsWith(QLatin1String("x<TITLE>y</TITLE>")),
                             5000);
    QVERIFY(text.startsWith(QLatin1String("<HTML>\r\n<HEAD>\r\n")));

    // End from the File menu: the program exits at once, asking nothing.
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+f")});
    QTest::qWait(300);
    run({QStringLiteral("key"), QStringLiteral("x")});
    QVERIFY(m_app.waitForFinished(10000));
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app.exitCode(), 0);
}

QTEST_MAIN(TestE2EStartup)
#include "tst_e2e_startup.moc"

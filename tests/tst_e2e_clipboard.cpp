// The real program under X with the real clipboard: Ctrl+V pastes what
// another program put there, Ctrl+C and Ctrl+X hand the document's text to
// other programs, each key acting exactly once.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Template = QStringLiteral("<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY></BODY>\r\n\r\n</HTML>");

// Runs xdotool while this process keeps answering the X clipboard.
QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QTest::qWait(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void key(const char *keys)
{
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QString::fromLatin1(keys)});
    QTest::qWait(150);
}

} // namespace

class TestE2EClipboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void realKeysThroughRealClipboard();

private:
    // The whole document, copied out through the real clipboard.
    QString documentViaClipboard();

    QTemporaryDir m_runtime;
    QProcess m_app;
};

void TestE2EClipboard::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestE2EClipboard::cleanup()
{
    // Only the program this test started.
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished(5000);
    }
}

QString TestE2EClipboard::documentViaClipboard()
{
    // Something the document never holds, so a copy that did not happen shows.
    QGuiApplication::clipboard()->setText(QStringLiteral("(not copied)"));
    QTest::qWait(100);
    key("ctrl+a");
    key("ctrl+c");
    QString text;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        text = QGuiApplication::clipboard()->text();
        if (text != QLatin1String("(not copied)"))
            break;
        QTest::qWait(50);
    }
    return text;
}

void TestE2EClipboard::realKeysThroughRealClipboard()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_app.setProcessEnvironment(env);
    m_app.start(QStringLiteral(VELLORAN_BINARY), {});
    QVERIFY(m_app.waitForStarted());

    QString window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < 15000) {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("Velloran Ver 1.00"))
                              + QLatin1Char('$')})
                     .section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    QTest::qWait(300);

    // Another program's text, pasted once at the start of the document.
    const QString pasted = QString::fromUtf16(u"\u8CBC\u308A\u4ED8\u3051 <e2e>\r\n");
    QGuiApplication::clipboard()->setText(pasted);
    QTest::qWait(100);
    key("ctrl+Home");
    key("ctrl+v");
    QCOMPARE(documentViaClipboard(), pasted + Template);

    // Cut takes all of it out; two pastes bring it back twice, not four times.
    key("ctrl+a");
    key("ctrl+x");
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), pasted + Template, 5000);
    key("ctrl+v");
    key("ctrl+v");
    QCOMPARE(documentViaClipboard(), (pasted + Template).repeated(2));
}

QTEST_MAIN(TestE2EClipboard)
#include "tst_e2e_clipboard.moc"

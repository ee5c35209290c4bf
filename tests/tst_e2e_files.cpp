// The real program under X opens a code page 932 file and saves it again
// through its real file dialogs, driven by keys.
#include <QElapsedTimer>
#include <QFile>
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

QString visibleWindow(const QString &caption)
{
    return run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}

QString waitForWindow(const QString &caption, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString id = visibleWindow(caption);
        if (!id.isEmpty())
            return id;
        QTest::qWait(100);
    }
    return QString();
}

void key(const QString &keys)
{
    run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

// Types a path into the file dialog captioned `caption` and presses Enter
// until the dialog is gone (the first Enter may go to the name completer).
bool answerDialog(const QString &caption, const QString &path)
{
    const QString dialog = waitForWindow(caption);
    if (dialog.isEmpty())
        return false;
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), path});
    for (int i = 0; i < 3; ++i) {
        key(QStringLiteral("Return"));
        QTest::qWait(400);
        if (visibleWindow(caption).isEmpty())
            return true;
    }
    return false;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestE2EFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void opensAndSavesThroughRealDialogs();

private:
    QTemporaryDir m_runtime;
    QProcess m_app;
};

void TestE2EFiles::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestE2EFiles::cleanup()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished(5000);
    }
}

void TestE2EFiles::opensAndSavesThroughRealDialogs()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.html"));
    const QString out = dir.filePath(QStringLiteral("saved"));
    // "日本" CR LF "<P>" and a byte that is no code page 932, no final line end.
    const QByteArray original("\x93\xfa\x96\x7b\r\n<P>\xa0");
    {
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(original), qint64(original.size()));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_app.setProcessEnvironment(env);
    m_app.start(QStringLiteral(VELLORAN_BINARY), {});
    QVERIFY(m_app.waitForStarted());
    const QString window = waitForWindow(QStringLiteral("Velloran Ver 1.00"));
    QVERIFY2(!window.isEmpty(), "no window captioned Velloran Ver 1.00");
    run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});

    key(QStringLiteral("ctrl+o"));
    QVERIFY2(answerDialog(QStringLiteral("開く"), in), "the open dialog did not take the name");
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    key(QStringLiteral("ctrl+s"));
    QVERIFY2(answerDialog(QStringLiteral("名前を付けて保存"), out), "the save dialog did not take the name");

    // The name stays without an extension; the bytes come back with the
    // line end reading gave the last line and the one saving adds.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), original + "\r\n\r\n", 5000);
    QVERIFY(!QFile::exists(out + QStringLiteral(".html")));
}

QTEST_MAIN(TestE2EFiles)
#include "tst_e2e_files.moc"

// The real program under a headless weston, natively on Wayland and as an X
// client of weston's Xwayland: the lock panels follow Caps Lock pressed on
// the compositor's keyboard, a file given on the command line is saved
// through the real save dialog, and a later start hands its activation
// token to the running copy.
#include "support/FileBytes.h"
#include "support/WestonDriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <linux/input-event-codes.h>

namespace {

using namespace WestonDriver;

// The program with a runtime folder of its own, telling on its error output
// each change of a lock lamp and each activation token it uses.
class Program
{
public:
    Program(bool wayland, const QString &runtime)
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velloran.*.info=true"));
        m_env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        if (wayland) {
            m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
            m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket());
            m_env.remove(QStringLiteral("DISPLAY"));
        } else {
            m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            m_env.insert(QStringLiteral("DISPLAY"), xwaylandDisplay());
            m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcessEnvironment &environment() { return m_env; }
    QProcess &process() { return m_process; }
    bool start(const QStringList &arguments)
    {
        m_process.setProcessEnvironment(m_env);
        m_process.start(QStringLiteral(VELLORAN_BINARY), arguments);
        return m_process.waitForStarted();
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    // What the lamp `panel` last said it shows: on or off, followed by
    // " (unknown)" where the state is not known.
    QString lamp(const QString &panel)
    {
        QString last;
        QRegularExpression line(QStringLiteral("velloran.locks: %1 ([^\\n]+)").arg(panel));
        for (auto it = line.globalMatch(output()); it.hasNext();)
            last = it.next().captured(1);
        return last;
    }
    bool waitForLamp(const QString &panel, const QString &state, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (lamp(panel) != state) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

private:
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_output;
};

const QString mainCaption = QStringLiteral("Velloran Ver 1.00");

} // namespace

class TestE2EWayland : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void locksSaveAndHandOver_data();
    void locksSaveAndHandOver();
};

void TestE2EWayland::initTestCase()
{
    if (folder().isEmpty())
        QSKIP("needs the headless weston that tools/dev.sh test starts ($VELLORAN_TEST_WESTON)");
}

void TestE2EWayland::locksSaveAndHandOver_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::newRow("native Wayland") << true;
    QTest::newRow("Xwayland") << false;
}

void TestE2EWayland::locksSaveAndHandOver()
{
    QFETCH(bool, wayland);
    if (!wayland && xwaylandDisplay().isEmpty())
        QSKIP("this weston has no Xwayland (Debian package xwayland)");
    QTemporaryDir dir, runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString in = dir.filePath(QStringLiteral("in.html"));
    const QString out = dir.filePath(QStringLiteral("saved.html"));
    // "日本" CR LF "<P>", no final line end.
    const QByteArray original("\x93\xfa\x96\x7b\r\n<P>");
    QVERIFY(writeBytes(in, original));

    Program app(wayland, runtime.path());
    QVERIFY(app.start({in}));
    QString failed = waitForFocus(mainCaption);
    QVERIFY2(failed.isEmpty(), qPrintable(failed + QLatin1Char('\n') + app.output()));

    // Before any key Wayland has told nothing, and the panels show off;
    // the X server knows its lamps from the start. Kana is never known on
    // Wayland.
    const QString unknownOnWayland = wayland ? QStringLiteral("off (unknown)") : QStringLiteral("off");
    QVERIFY2(app.waitForLamp(QStringLiteral("sbrcaps"), unknownOnWayland), qPrintable(app.output()));
    QVERIFY2(app.waitForLamp(QStringLiteral("sbrkana"), unknownOnWayland), qPrintable(app.output()));
    QVERIFY(chord({KEY_LEFTSHIFT}));
    QVERIFY2(app.waitForLamp(QStringLiteral("sbrcaps"), QStringLiteral("off")), qPrintable(app.output()));
    QVERIFY(chord({KEY_CAPSLOCK}));
    // The compositor's keyboard outlives the row: a row that stops here
    // leaves Caps Lock off for the next.
    auto unlock = qScopeGuard([] { chord({KEY_CAPSLOCK}); });
    QVERIFY2(app.waitForLamp(QStringLiteral("sbrcaps"), QStringLiteral("on")), qPrintable(app.output()));
    unlock.dismiss();
    QVERIFY(chord({KEY_CAPSLOCK}));
    QVERIFY2(app.waitForLamp(QStringLiteral("sbrcaps"), QStringLiteral("off")), qPrintable(app.output()));
    // It stays off: the release of Caps Lock still carries the lock it ends.
    QTest::qWait(1200);
    QCOMPARE(app.lamp(QStringLiteral("sbrcaps")), QStringLiteral("off"));
    QCOMPARE(app.lamp(QStringLiteral("sbrkana")), unknownOnWayland);

    // The file given on the command line is saved under a new name through
    // the real dialog.
    QVERIFY(chord({KEY_LEFTCTRL, KEY_S}));
    failed = waitForFocus(QStringLiteral("名前を付けて保存"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(type(out));
    // The first Return may go to the name completer.
    for (int i = 0; i < 3 && !focus().contains(mainCaption); ++i) {
        QVERIFY(chord({KEY_ENTER}));
        QTest::qWait(400);
    }
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(out), original + "\r\n\r\n", 5000);

    // A later start with a token hands it over with its file and ends; on
    // Wayland the running copy puts that token where Qt reads it when asking
    // for the focus. Whether a compositor then brings the window forward is
    // not seen here: this weston has no xdg-activation.
    const QString token = QStringLiteral("velloran-test-%1").arg(QCoreApplication::applicationPid());
    Program later(wayland, runtime.path());
    later.environment().insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    QVERIFY(later.start({in}));
    QVERIFY(later.process().waitForFinished(10000));
    QCOMPARE(later.process().exitCode(), 0);
    const QString used = QStringLiteral("activating with token ") + token;
    if (wayland)
        QTRY_VERIFY2_WITH_TIMEOUT(app.output().contains(used), qPrintable(app.output()), 5000);
    else
        QVERIFY(!app.output().contains(QStringLiteral("activating")));
    QCOMPARE(app.process().state(), QProcess::Running);
}

// No window of its own: it needs no display.
QTEST_GUILESS_MAIN(TestE2EWayland)
#include "tst_e2e_wayland.moc"

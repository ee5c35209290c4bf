// The real program started twice under X: a second copy never shows a window
// and ends, and no lock left behind by an earlier run blocks the next start.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

enum class Before {
    CopyRunning,        // a first copy is up
    CopyKilled,         // a first copy was killed, its lock left behind
    EmptyLock,          // a lock file with nothing in it, as a crash while taking it leaves
    LockOfOtherProgram, // a lock naming a live process that is not the program
};

QStringList xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The visible windows of a process.
QStringList windowsOf(qint64 pid)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)});
}

bool waitForWindow(const QProcess &p, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && p.state() == QProcess::Running) {
        if (!windowsOf(p.processId()).isEmpty())
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Before)

class TestE2ESingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondStart_data();
    void secondStart();

private:
    QProcess *start(const QString &program, const QStringList &args = {});

    std::unique_ptr<QTemporaryDir> m_runtime;
    QList<QProcess *> m_started;
};

void TestE2ESingleInstance::init()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (the test command starts Xvfb)");
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    QVERIFY(QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestE2ESingleInstance::cleanup()
{
    // Only what this test started.
    for (QProcess *p : std::as_const(m_started)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    m_started.clear();
    m_runtime.reset();
}

QProcess *TestE2ESingleInstance::start(const QString &program, const QStringList &args)
{
    auto *p = new QProcess;
    m_started.append(p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, args);
    p->waitForStarted();
    return p;
}

void TestE2ESingleInstance::secondStart_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("shows");
    QTest::newRow("a copy is running") << Before::CopyRunning << false;
    QTest::newRow("lock of a killed copy") << Before::CopyKilled << true;
    QTest::newRow("empty lock file") << Before::EmptyLock << true;
    QTest::newRow("lock naming another program") << Before::LockOfOtherProgram << true;
}

void TestE2ESingleInstance::secondStart()
{
    QFETCH(Before, before);
    QFETCH(bool, shows);
    const QString binary = QStringLiteral(VELLORAN_BINARY);
    const QString lock = m_runtime->filePath(QStringLiteral("velloran.lock"));

    QProcess *first = nullptr;
    switch (before) {
    case Before::CopyRunning:
    case Before::CopyKilled:
        first = start(binary);
        QVERIFY2(waitForWindow(*first), "the first copy showed no window");
        QVERIFY(QFile::exists(lock));
        if (before == Before::CopyKilled) {
            ::kill(pid_t(first->processId()), SIGKILL);
            QVERIFY(first->waitForFinished(5000));
            QVERIFY(QFile::exists(lock));
        }
        break;
    case Before::EmptyLock: {
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Left a while ago: a lock being taken right now is empty too.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        break;
    }
    case Before::LockOfOtherProgram: {
        // As after a restart, when the number has gone to another program.
        QProcess *other = start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(other->processId()) + "\nvelloran\n" + QSysInfo::machineHostName().toUtf8() + '\n');
        break;
    }
    }

    QProcess *second = start(binary);
    if (shows) {
        QVERIFY2(waitForWindow(*second), "the next start showed no window");
        QCOMPARE(second->state(), QProcess::Running);
        return;
    }
    // Watched until it ends: not one visible window on the way.
    QElapsedTimer clock;
    clock.start();
    while (second->state() == QProcess::Running && clock.elapsed() < 20000) {
        QVERIFY2(windowsOf(second->processId()).isEmpty(), "the second copy showed a window");
        QTest::qWait(20);
    }
    QVERIFY2(second->state() == QProcess::NotRunning, "the second copy did not end");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // The first copy goes on as before.
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(windowsOf(first->processId()).size(), 1);
}

QTEST_MAIN(TestE2ESingleInstance)
#include "tst_e2e_singleinstance.moc"

// A second copy is refused; a lock left by a copy that crashed is not, nor
// anything another user can plant. A later copy hands its file to the
// running one, which opens it only when that loses nothing.
#include "editor/Form1.h"
#include "editor/WorkProgress.h"
#include "platform/text/RichTextBox.h"
#include "platform/desktop/SingleInstance.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyIsRefused();
    void secondWindowIsNeverShown();
    void lockOfCrashedCopyDoesNotBlock();
    void lockLivesInTheUsersRuntimeDirectory();
    void emptyLockIsTakenOverOnlyWhenOld();
    void lockNeverInSharedTemporaryFolder();
    void startsWhereNoLockCanBeHad_data();
    void startsWhereNoLockCanBeHad();
    void handsRequestToRunningCopy_data();
    void handsRequestToRunningCopy();
    void takesRequestsOfOtherForms_data();
    void takesRequestsOfOtherForms();
    void handOverWithNoRunningCopyEnds();
    void handsOverFromDeepCacheOnLongHostName();
    void requestOpensOnlyWhatLosesNothing_data();
    void requestOpensOnlyWhatLosesNothing();
    void cleanup();

private:
    // The environment of a session without a runtime directory, as after su
    // or ssh without a login session; `tmp` is the shared temporary folder,
    // `cache` the user's cache. Put back by cleanup.
    void withoutRuntimeDirectory(const QString &tmp, const QString &cache);
    QList<QPair<QByteArray, QByteArray>> m_savedEnv;
};

void TestSingleInstance::withoutRuntimeDirectory(const QString &tmp, const QString &cache)
{
    for (const char *v : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
        m_savedEnv.append({v, qgetenv(v)});
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
}

void TestSingleInstance::cleanup()
{
    for (const auto &[name, value] : std::as_const(m_savedEnv)) {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    m_savedEnv.clear();
}

void TestSingleInstance::secondCopyIsRefused()
{
    SingleInstance first;
    QVERIFY(first.acquire());
    SingleInstance second;
    QVERIFY(!second.acquire());
    // However long the first copy has been running.
    QFile lockFile(first.lockPath());
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    lockFile.close();
    SingleInstance later;
    QVERIFY(!later.acquire());
}

void TestSingleInstance::secondWindowIsNeverShown()
{
    FakeDesktop desk;
    Form1 running;
    QVERIFY(running.Load());
    Form1 another;
    QVERIFY(!another.Load());
    QVERIFY(!another.isVisible());
    // Nothing of the load ran past the refusal.
    QVERIFY(another.windowTitle() != QStringLiteral("Velloran Ver 1.00"));
}

void TestSingleInstance::lockOfCrashedCopyDoesNotBlock()
{
    const QString path = SingleInstance().lockPath();
    const pid_t child = fork();
    if (child == 0) {
        // Takes the lock and dies without releasing it, as a crash would.
        QLockFile lock(path);
        lock.setStaleLockTime(0);
        _exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QFileInfo::exists(path));
    SingleInstance next;
    QVERIFY(next.acquire());
}

void TestSingleInstance::lockLivesInTheUsersRuntimeDirectory()
{
    const QFileInfo lock(SingleInstance().lockPath());
    QCOMPARE(lock.absolutePath(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    const QFileInfo dir(lock.absolutePath());
    QCOMPARE(dir.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestSingleInstance::emptyLockIsTakenOverOnlyWhenOld()
{
    const QString path = SingleInstance().lockPath();
    QFile lock(path);
    QVERIFY(lock.open(QIODevice::WriteOnly));   // empty, as while a copy is taking it
    lock.close();
    QVERIFY(!SingleInstance().acquire());
    QVERIFY(lock.open(QIODevice::ReadWrite));
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    lock.close();
    SingleInstance next;   // left by a copy that died while taking it
    QVERIFY(next.acquire());
}

void TestSingleInstance::lockNeverInSharedTemporaryFolder()
{
    QTemporaryDir tmp, home;
    withoutRuntimeDirectory(tmp.path(), home.filePath(QStringLiteral("cache")));
    // Planted in the shared folder by another user: a file where the
    // private stand-in for the runtime directory would go, and a lock that
    // looks held by a running program.
    QFile planted(tmp.filePath(QStringLiteral("runtime-") + qEnvironmentVariable("USER", QStringLiteral("root"))));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.close();
    QFile lock(tmp.filePath(QStringLiteral("velloran.lock")));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
               + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    lock.close();

    SingleInstance first;
    QVERIFY(first.acquire());
    const QFileInfo where(first.lockPath());
    QCOMPARE(where.absolutePath(), home.filePath(QStringLiteral("cache/velloran")));
    QCOMPARE(QFileInfo(where.absolutePath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                              | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    // It is a lock all the same.
    QVERIFY(!SingleInstance().acquire());
}

void TestSingleInstance::startsWhereNoLockCanBeHad_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::newRow("cache is a file") << QStringLiteral("cache-file");
    QTest::newRow("lock folder is a link to a shared one") << QStringLiteral("link");
    QTest::newRow("lock is a folder") << QStringLiteral("lock-folder");
    QTest::newRow("runtime directory open to all, cache a file") << QStringLiteral("open-runtime");
}

void TestSingleInstance::startsWhereNoLockCanBeHad()
{
    QFETCH(QString, setUp);
    QTemporaryDir tmp, home;
    const QString cache = home.filePath(QStringLiteral("cache"));
    withoutRuntimeDirectory(tmp.path(), cache);
    if (setUp == QLatin1String("cache-file") || setUp == QLatin1String("open-runtime")) {
        QFile f(cache);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setUp == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(QFile::link(tmp.path(), cache + QStringLiteral("/velloran")));
    } else {
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/velloran/velloran-") + QSysInfo::machineHostName()
                              + QStringLiteral(".lock")));
    }
    if (setUp == QLatin1String("open-runtime")) {
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("run"))));
        QVERIFY(QFile::setPermissions(tmp.filePath(QStringLiteral("run")), QFile::Permissions(0x7777)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("run"))));
    }
    SingleInstance only;
    QVERIFY(only.acquire());
    QVERIFY(!only.lockPath().startsWith(tmp.path()));
    // The start says why it takes no files from later copies.
    QVERIFY(!only.listen());
    QVERIFY2(only.problem().contains(QStringLiteral("velloran")), qPrintable(only.problem()));
}

void TestSingleInstance::handsRequestToRunningCopy_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("token");
    QTest::newRow("a path") << QStringLiteral("/home/someone/ホームページ/index 1.html").toUtf8() << QString();
    QTest::newRow("a path with a line end") << QByteArray("/tmp/a\nb.html") << QString();
    QTest::newRow("a path in Shift_JIS") << QByteArray("/tmp/\x83\x65\x83\x58\x83\x67.html") << QString();
    QTest::newRow("raise only") << QByteArray() << QString();
    QTest::newRow("a path and a token") << QByteArray("/tmp/a=b.html")
                                        << QStringLiteral("weston-1_2.3=token/with:odd-signs");
    QTest::newRow("raise only, with a token") << QByteArray() << QStringLiteral("t0k3n");
}

void TestSingleInstance::handsRequestToRunningCopy()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, token);
    SingleInstance running;
    QVERIFY(running.acquire());
    QVERIFY(running.listen());
    QSignalSpy spy(&running, &SingleInstance::requested);
    SingleInstance later;
    QVERIFY(!later.acquire());
    QVERIFY(later.handOver(file, token));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toByteArray(), file);
    QCOMPARE(spy.at(0).at(1).toString(), token);
}

// What the running copy makes of requests as a copy without the token, or
// one that sends fields this one does not know, writes them.
void TestSingleInstance::takesRequestsOfOtherForms_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("token");
    QTest::newRow("the path alone") << QByteArray("/tmp/x.html") << QStringLiteral("/tmp/x.html") << QString();
    QTest::newRow("nothing") << QByteArray() << QString() << QString();
    QTest::newRow("a field not known")
        << QByteArray("/tmp/x.html\0window-id=7", 23) << QStringLiteral("/tmp/x.html") << QString();
    QTest::newRow("a field not known before the token")
        << QByteArray("/tmp/x.html\0later=1\0activation-token=abc", 40) << QStringLiteral("/tmp/x.html")
        << QStringLiteral("abc");
    QTest::newRow("an empty token") << QByteArray("\0activation-token=", 18) << QString() << QString();
}

void TestSingleInstance::takesRequestsOfOtherForms()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, file);
    QFETCH(QString, token);
    SingleInstance running;
    QVERIFY(running.acquire());
    QVERIFY(running.listen());
    QSignalSpy spy(&running, &SingleInstance::requested);
    QLocalSocket later;
    later.connectToServer(running.socketPath());
    QVERIFY(later.waitForConnected(3000));
    QCOMPARE(later.write(request), request.size());
    QVERIFY(request.isEmpty() || later.waitForBytesWritten(3000));
    later.disconnectFromServer();
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(QString::fromUtf8(spy.at(0).at(0).toByteArray()), file);
    QCOMPARE(spy.at(0).at(1).toString(), token);
}

void TestSingleInstance::handOverWithNoRunningCopyEnds()
{
    SingleInstance nobody;
    QVERIFY(!nobody.handOver("/tmp/x.html", QString(), 300));
}

// Without a runtime directory the socket lives in the user's cache, which
// may lie deep in a long home folder, on a machine whose name is 64 bytes
// long: a socket's path holds only 107.
void TestSingleInstance::handsOverFromDeepCacheOnLongHostName()
{
    QTemporaryDir tmp, home;
    const QString host(64, QLatin1Char('h'));
    QString cache = home.filePath(QStringLiteral("cache-"));
    cache += QString(71 - int(QFile::encodeName(cache).size()), QLatin1Char('c'));
    withoutRuntimeDirectory(tmp.path(), cache);
    SingleInstance running(QStringLiteral("velloran"), host);
    QVERIFY(running.acquire());
    QVERIFY(running.socketPath().startsWith(cache));
    QVERIFY(running.listen());
    QSignalSpy spy(&running, &SingleInstance::requested);
    SingleInstance later(QStringLiteral("velloran"), host);
    QVERIFY(!later.acquire());
    QVERIFY(later.handOver("/tmp/x.html"));
    QTRY_COMPARE(spy.size(), 1);
    // Another machine sharing the home has a socket of its own.
    QVERIFY(SingleInstance(QStringLiteral("velloran"), QStringLiteral("other")).socketPath() != running.socketPath());
}

void TestSingleInstance::requestOpensOnlyWhatLosesNothing_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("opens");
    QTest::newRow("new document") << QStringLiteral("new") << true;
    QTest::newRow("typed into") << QStringLiteral("typed") << false;
    QTest::newRow("typed into, then saved") << QStringLiteral("saved") << true;
    QTest::newRow("typed into, then undone") << QStringLiteral("undone") << true;
    QTest::newRow("opened, then a tag inserted") << QStringLiteral("tag") << false;
    QTest::newRow("a dialog is up") << QStringLiteral("dialog") << false;
    // Kept until the work is over, then decided as ever.
    QTest::newRow("during a long open") << QStringLiteral("long open") << true;
    QTest::newRow("during a long replace-all") << QStringLiteral("long replace") << false;
}

void TestSingleInstance::requestOpensOnlyWhatLosesNothing()
{
    QFETCH(QString, before);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("given.html"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("given");
    }
    MainWindow window;
    QVERIFY(window.start());
    Form1 *form = window.form();
    const bool longWork = before.startsWith(QLatin1String("long"));
    if (before != QLatin1String("new") && before != QLatin1String("dialog") && !longWork) {
        QTest::keyClicks(form->RichTextBox1, QStringLiteral("ab"));
    }
    if (before == QLatin1String("saved")) {
        window.desk()->fileAnswers << dir.filePath(QStringLiteral("saved.html"));
        form->Html_Save();
    } else if (before == QLatin1String("undone")) {
        while (form->RichTextBox1->document()->isUndoAvailable())
            form->RichTextBox1->undo();
    } else if (before == QLatin1String("tag")) {
        window.desk()->fileAnswers << file;
        form->Html_Load();
        form->Toolbar2_ButtonClick(QStringLiteral("html_br"));
    }
    QString text = form->RichTextBox1->Text();

    // Compared once the running copy has taken the request, however long that takes.
    QSignalSpy taken(form->instance(), &SingleInstance::requested);
    if (before == QLatin1String("dialog")) {
        // The request arrives while the heading dialog is up; it is then
        // cancelled.
        TestSupport::whenModalShown([file, &taken](QWidget *modal) {
            QVERIFY(SingleInstance().handOver(QFile::encodeName(file)));
            QTRY_COMPARE(taken.size(), 1);
            modal->close();
        });
        form->Html_Midashi();
    } else if (longWork) {
        // Several pieces to read, and a clock that runs fast: the progress shows.
        const QString big = QStringLiteral("<P>日本語の文書、その一行。</P>\r\n").repeated(60000);
        const QString bigFile = dir.filePath(QStringLiteral("big.html"));
        QFile f(bigFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big.toUtf8());
        f.close();
        qint64 clock = 0;
        WorkProgress::setClockForTesting([&clock] { return clock += 600; });
        // Looked at whenever the work lets events through.
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (taken.isEmpty() && qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
                QVERIFY(SingleInstance().handOver(QFile::encodeName(file)));
                QTRY_COMPARE(taken.size(), 1);
            }
        });
        probe.start();
        if (before == QLatin1String("long open")) {
            window.desk()->fileAnswers << bigFile;
            form->Html_Load();
        } else {
            form->RichTextBox1->setText(big);
            form->RichTextBox1->select(0, 3);
            window.desk()->inputAnswers << QStringLiteral("<p>");
            form->Okikae_Click();
        }
        probe.stop();
        WorkProgress::setClockForTesting(nullptr);
        QCOMPARE(taken.size(), 1);
        QVERIFY(form->RichTextBox1->textLength() > 1000);
        text = form->RichTextBox1->Text();
    } else {
        QVERIFY(SingleInstance().handOver(QFile::encodeName(file)));
    }
    QTRY_COMPARE(taken.size(), 1);
    QTest::qWait(20);
    QCOMPARE(form->RichTextBox1->Text(), opens ? QStringLiteral("given\r\n") : text);
    // A file not opened is said so, by name.
    const QStringList said = window.desk()->messages.filter(QStringLiteral("を開きませんでした"));
    QCOMPARE(said.size(), opens ? 0 : 1);
    if (!opens)
        QVERIFY(said.first().contains(file));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

// A second copy is refused; a lock left by a copy that crashed is not.
#include "editor/Form1.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTest>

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
};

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

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

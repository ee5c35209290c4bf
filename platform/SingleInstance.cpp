#include "platform/SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &name)
{
    // The user's own runtime directory (mode 0700), so no other user can
    // hold our lock; Qt falls back to a private /tmp/runtime-$USER.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    m_path = dir + QLatin1Char('/') + name + QLatin1String(".lock");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone is stale (tryLock then takes it over
    // at once); a running copy's lock never goes stale with age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    // A lock that names no process was left by a copy that died while taking
    // it; nothing ever makes it stale, so it is taken over once no process
    // holds it open (a running copy keeps it locked with flock).
    qint64 pid = 0;
    QString host, app;
    if (m_lock->error() != QLockFile::LockFailedError || m_lock->getLockInfo(&pid, &host, &app))
        return false;
    // A copy that is taking the lock right now has it empty for a moment:
    // only an empty lock some seconds old was left by a copy that died.
    const QDateTime written = QFileInfo(m_path).lastModified();
    if (!written.isValid() || written.secsTo(QDateTime::currentDateTime()) < 5)
        return false;
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return m_lock->tryLock(0);   // gone meanwhile
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        ::unlink(name.constData());
    ::close(fd);
    return !held && m_lock->tryLock(0);
}

#include "platform/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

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
    return m_lock->tryLock(0);
}

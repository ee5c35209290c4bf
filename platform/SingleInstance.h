#pragma once
#include <QString>
#include <memory>

class QLockFile;

// Tells whether another copy of the program runs for this user: a lock file
// in the user's runtime directory. A lock left by a copy that crashed is
// taken over, so it never blocks the next start.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &name = QStringLiteral("velloran"));
    ~SingleInstance();

    // True when this copy holds the lock (no other copy runs).
    bool acquire();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Tells whether another copy of the program runs for this user, and lets a
// later copy hand a file to it.
//
// The lock lives only in a folder no other user can enter: the user's runtime
// directory, else a folder of the user's own cache. Another user can then
// neither hold nor plant it. When no such folder can be had, or the lock
// cannot be made there, the program starts anyway: only a lock held by a
// running copy stops a start. A lock left by a copy that crashed is taken
// over, so it never blocks the next start.
//
// Beside the lock, the copy that holds it listens on a local socket; a later
// copy sends it the path of the file to open (or nothing, to raise it only)
// and then fields of its own, each a NUL and `name=value` (a path never holds
// a NUL): `activation-token=` the token the later copy was started with. A
// request of the path alone, and fields the reader does not know, are taken
// as they come, so a later copy may add fields without breaking the hand-over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `host` is the name of the machine this copy runs on.
    explicit SingleInstance(const QString &name = QStringLiteral("velloran"), const QString &host = QString());
    ~SingleInstance() override;

    // True when this copy may start: it holds the lock, or no lock could be
    // had. False only when a running copy holds it.
    bool acquire();
    // Where the lock is, or empty when there is no private folder for it.
    QString lockPath() const { return m_path; }
    // Beside the lock, with a short name: a socket's path holds at most 107 bytes.
    QString socketPath() const { return m_socket; }

    // In the copy that holds the lock: takes requests from later copies,
    // each reported by `requested`. False when the socket cannot be made.
    bool listen();
    // Why this copy takes no requests: no private folder, no lock or no
    // socket; empty while nothing failed.
    QString problem() const { return m_problem; }
    // In a later copy: hands `file` (an absolute path as the system names
    // it, bytes; or empty) and the token that lets the running copy's window
    // come forward (or empty) to the running copy. False when no running
    // copy took it.
    bool handOver(const QByteArray &file, const QString &activationToken = QString(), int timeoutMs = 3000) const;

signals:
    // A later copy asked to raise the window, with `activationToken` where it
    // had one, and, when `file` is not empty, to open it.
    void requested(const QByteArray &file, const QString &activationToken);

private:
    void accept();
    void finish(QLocalSocket *socket);

    QString m_path;
    QString m_socket;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

#include "platform/desktop/SingleInstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest request a later copy may send: a path, with room to spare.
constexpr qint64 MaxRequest = 64 * 1024;

constexpr char TokenField[] = "activation-token=";

// A real folder (not a link), the user's own, closed to group and others.
bool isPrivateFolder(const QString &dir)
{
    struct stat st;
    if (dir.isEmpty() || ::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString systemReason(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// A folder of the user's own cache for the lock, made private if it is the
// user's own already; empty when it cannot be had, and why in *problem.
QString privateCacheFolder(const QString &name, QString *problem)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        *problem = QStringLiteral("XDG_RUNTIME_DIR がなく、キャッシュのフォルダもわかりません");
        return QString();
    }
    const QString dir = cache + QLatin1Char('/') + name;
    const auto cannotMake = [&dir, problem](int e) {
        *problem = QStringLiteral("XDG_RUNTIME_DIR がなく、フォルダ「%1」を作れません（%2）").arg(dir, systemReason(e));
        return QString();
    };
    if (!QDir().mkpath(cache)) {
        // Qt does not say why; the system does for the folder itself.
        const QFileInfo there(cache);
        return cannotMake(there.exists() && !there.isDir() ? ENOTDIR
                          : ::mkdir(QFile::encodeName(cache).constData(), 0700) != 0 ? errno
                                                                                      : EACCES);
    }
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return cannotMake(errno);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(path.constData(), 0700);
    if (isPrivateFolder(dir))
        return dir;
    *problem = QStringLiteral("XDG_RUNTIME_DIR がなく、「%1」は自分だけが入れるフォルダではありません").arg(dir);
    return QString();
}

} // namespace

SingleInstance::SingleInstance(const QString &name, const QString &hostName)
{
    // The runtime directory is set up private by the login session; never
    // Qt's stand-in for it under the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) {
        m_path = runtime + QLatin1Char('/') + name + QLatin1String(".lock");
        m_socket = runtime + QLatin1Char('/') + name + QLatin1String(".socket");
        return;
    }
    // A home folder may be shared by several machines: each has its own
    // lock and socket. A host name may be 64 bytes long: the socket takes a
    // short sum of it instead.
    const QString dir = privateCacheFolder(name, &m_problem);
    if (!dir.isEmpty()) {
        QString host = hostName.isEmpty() ? QSysInfo::machineHostName() : hostName;
        const QByteArray sum =
            QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
        host.replace(QLatin1Char('/'), QLatin1Char('_'));
        m_path = dir + QLatin1Char('/') + name + QLatin1Char('-') + host + QLatin1String(".lock");
        m_socket = dir + QLatin1Char('/') + QLatin1String(sum) + QLatin1String(".socket");
    }
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    if (m_path.isEmpty())
        return true;   // nowhere private for a lock: start anyway
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone is stale (tryLock then takes it over
    // at once); a running copy's lock never goes stale with age.
    m_lock->setStaleLockTime(0);
    // Held by another copy, or taken; a lock that cannot be made at all
    // stops nothing.
    const auto held = [this] {
        return !m_lock->tryLock(0) && m_lock->error() == QLockFile::LockFailedError;
    };
    if (!held()) {
        if (!m_lock->isLocked())
            m_problem = QStringLiteral("ロック「%1」を作れません").arg(m_path);
        return true;
    }
    // Only a file can be a running copy's lock; anything else there stops nothing.
    struct stat st;
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_problem = QStringLiteral("ロック「%1」はファイルではありません").arg(m_path);
        return true;
    }
    // A lock that names no process was left by a copy that died while taking
    // it; nothing ever makes it stale, so it is taken over once no process
    // holds it open (a running copy keeps it locked with flock).
    qint64 pid = 0;
    QString host, app;
    if (m_lock->getLockInfo(&pid, &host, &app))
        return false;
    // A copy that is taking the lock right now has it empty for a moment:
    // only an empty lock some seconds old was left by a copy that died.
    const QDateTime written = QFileInfo(m_path).lastModified();
    if (!written.isValid() || written.secsTo(QDateTime::currentDateTime()) < 5)
        return false;
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return !held();   // gone meanwhile
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!busy)
        ::unlink(name.constData());
    ::close(fd);
    return !busy && !held();
}

bool SingleInstance::listen()
{
    if (!m_lock || !m_lock->isLocked())
        return false;   // m_problem says why
    const QString path = socketPath();
    // Holding the lock, any socket there was left by a copy that is gone.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        m_problem = QStringLiteral("ソケット「%1」を開けません（%2）").arg(path, server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The request is whole when the later copy hangs up.
        connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (socket->bytesAvailable() > MaxRequest)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish(socket);
    }
}

void SingleInstance::finish(QLocalSocket *socket)
{
    if (socket->property("finished").toBool())
        return;
    socket->setProperty("finished", true);
    const QByteArray request = socket->bytesAvailable() <= MaxRequest ? socket->readAll() : QByteArray();
    socket->deleteLater();
    const QList<QByteArray> fields = request.split('\0');
    QString token;
    for (qsizetype i = 1; i < fields.size(); ++i)
        if (fields[i].startsWith(TokenField))
            token = QString::fromUtf8(fields[i].mid(qsizetype(sizeof TokenField) - 1));
    emit requested(fields.first(), token);
}

bool SingleInstance::handOver(const QByteArray &file, const QString &activationToken, int timeoutMs) const
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    // The running copy listens a moment after it has taken the lock.
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        if (clock.elapsed() >= timeoutMs)
            return false;
        socket.abort();
        QThread::msleep(50);
    }
    QByteArray request = file;
    if (!activationToken.isEmpty())
        request += '\0' + QByteArray(TokenField) + activationToken.toUtf8();
    if (socket.write(request) != request.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

#include "platform/files/SaveRecovery.h"

#include "platform/files/FileIo.h"
#include "platform/files/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileIo;

namespace SaveRecovery {

namespace {

// Whether the file open at fd holds exactly `contents`.
bool holds(int fd, const NewContents &contents)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size != contents.size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qsizetype chunk = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    for (qint64 at = 0; at < contents.size;) {
        const qsizetype n = qsizetype(qMin<qint64>(contents.size - at, chunk));
        if (!preadFully(fd, buffer.get(), n, at))
            return false;
        hash.addData(QByteArrayView(buffer.get(), n));
        at += n;
    }
    return hash.result().toHex() == contents.sha256;
}

// A recovery copy: a header naming the file and what the save writes into
// it, then its old contents.
//   "velloran recovery 3\n" "<device> <inode> <size>\n"
//   "<new size> <new SHA-256>\n" "<path length> <path>\n" contents
// The path is counted, as a name may hold any byte but NUL, line ends too.
// It is finished (renamed from .part to .copy) before the file is touched,
// and its save holds it locked (flock) from start to end. Named
// <host>-XXXXXX. Copies of the earlier kinds end the path at its line end;
// the first kind lacks the line of the new contents.
const char recoveryMagic1[] = "velloran recovery 1\n";
const char recoveryMagic2[] = "velloran recovery 2\n";
const char recoveryMagic[] = "velloran recovery 3\n";

// This host's name as a copy's name may hold it: a home shared between
// hosts gathers the copies of all of them in one folder.
QByteArray hostTag()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "host";
    QByteArray tag(host, qsizetype(qMin<size_t>(std::strlen(host), 64)));
    for (char &c : tag) {
        if (!std::isalnum(uchar(c)) && c != '-' && c != '.' && c != '_')
            c = '_';
    }
    return tag;
}

// True when no other process holds the copy open at fd: a save in progress
// keeps its copy locked until it is done and removed. A copy its save has
// just removed is not taken either.
bool abandoned(int fd)
{
    struct stat st;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

struct RecoveryHeader {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    std::optional<NewContents> saving;   // what the save was writing
    QByteArray target;
    qint64 contentsAt = 0;
};

std::optional<RecoveryHeader> readHeader(int fd)
{
    char buffer[PATH_MAX + 128];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return std::nullopt;
    const QByteArray head(buffer, n);
    const qsizetype magic = qsizetype(sizeof recoveryMagic - 1);
    const bool first = head.startsWith(recoveryMagic1);
    const bool counted = head.startsWith(recoveryMagic);
    if (!first && !counted && !head.startsWith(recoveryMagic2))
        return std::nullopt;
    const qsizetype line1 = head.indexOf('\n', magic);
    const qsizetype newLine = first || line1 < 0 ? line1 : head.indexOf('\n', line1 + 1);
    if (newLine < 0)
        return std::nullopt;
    qsizetype pathAt = newLine + 1;
    qsizetype line2 = -1;
    if (counted) {
        const qsizetype space = head.indexOf(' ', pathAt);
        bool ok = false;
        const qint64 length = space < 0 ? -1 : head.mid(pathAt, space - pathAt).toLongLong(&ok);
        if (!ok || length <= 0 || length > head.size() - space - 2 || head.at(space + 1 + length) != '\n')
            return std::nullopt;
        pathAt = space + 1;
        line2 = pathAt + length;
    } else {
        line2 = head.indexOf('\n', pathAt);
        if (line2 < 0)
            return std::nullopt;
    }
    const QList<QByteArray> numbers = head.mid(magic, line1 - magic).split(' ');
    if (numbers.size() != 3)
        return std::nullopt;
    RecoveryHeader h;
    bool ok1, ok2, ok3;
    h.device = numbers[0].toULongLong(&ok1);
    h.inode = numbers[1].toULongLong(&ok2);
    h.size = numbers[2].toLongLong(&ok3);
    if (!first) {
        const QList<QByteArray> saving = head.mid(line1 + 1, newLine - line1 - 1).split(' ');
        bool ok = saving.size() == 2;
        NewContents c;
        c.size = ok ? saving[0].toLongLong(&ok) : -1;
        c.sha256 = saving.value(1);
        if (!ok || c.size < 0 || c.sha256.size() != 64)
            return std::nullopt;
        h.saving = c;
    }
    h.target = head.mid(pathAt, line2 - pathAt);
    h.contentsAt = line2 + 1;
    if (!ok1 || !ok2 || !ok3 || h.size < 0 || !h.target.startsWith('/'))
        return std::nullopt;
    return h;
}

// Whether the file's last change is one our save made: its status change
// time is not later than the copy's modification time (plus a margin for
// the last piece, written just before the copy was touched).
bool lastChangedBySave(const struct stat &file, int copy)
{
    struct stat c;
    if (::fstat(copy, &c) != 0)
        return false;
    constexpr qint64 second = 1'000'000'000;
    const auto nanoseconds = [](const timespec &t) { return qint64(t.tv_sec) * second + t.tv_nsec; };
    return nanoseconds(file.st_ctim) <= nanoseconds(c.st_mtim) + 2 * second;
}

// Puts the copy's contents back into the file open at fd.
bool restoreFrom(int copy, const RecoveryHeader &h, int fd)
{
    const auto touchCopy = [copy](qint64, qint64) { touch(copy); };
    const bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && copyBytes(copy, h.contentsAt, fd, h.size, touchCopy)
                    && ::ftruncate(fd, h.size) == 0;
    touch(copy);
    return ok && ::fsync(fd) == 0;
}

} // namespace

// Moves the copy's modification time to now after each change our save
// makes to the file, so that the file's last change is never much later
// than the copy's: a start can tell a file another program changed since.
void touch(int copy)
{
    ::futimens(copy, nullptr);
}

bool Copy::make(int file, const struct stat &st, const QByteArray &target, const NewContents &contents,
                const Progress &progress)
{
    const QByteArray folder = QFile::encodeName(TextFile::recoveryFolder());
    if (!QDir().mkpath(QFile::decodeName(folder)) || ::chmod(folder.constData(), 0700) != 0)
        return false;
    QByteArray name = folder + '/' + hostTag() + "-XXXXXX.part";
    Descriptor out(::mkostemps(name.data(), 5, O_CLOEXEC));
    if (!out.isOpen())
        return false;
    // Removed before it is unlocked (the guards end in reverse order).
    MadeFile part(name);
    // A start in another copy of the program may have taken the new file
    // for an abandoned one before it was locked, and removed it.
    bool ok = ::flock(out.get(), LOCK_EX) == 0;
    struct stat made;
    ok = ok && ::fstat(out.get(), &made) == 0 && made.st_nlink > 0;
    const QByteArray header = QByteArray(recoveryMagic) + QByteArray::number(quint64(st.st_dev)) + ' '
                              + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size))
                              + '\n' + QByteArray::number(contents.size) + ' ' + contents.sha256 + '\n'
                              + QByteArray::number(target.size()) + ' ' + target + '\n';
    ok = ok && writeFully(out.get(), header.constData(), header.size())
         && copyBytes(file, 0, out.get(), st.st_size, progress) && ::fsync(out.get()) == 0;
    QByteArray done = name;
    done.chop(5);
    done += ".copy";
    ok = ok && ::rename(name.constData(), done.constData()) == 0;
    if (!ok)
        return false;
    part.keep();
    path = done;
    fd = out.release();
    syncFolder(folder);
    return true;
}

void Copy::remove()
{
    if (path.isEmpty())
        return;
    ::unlink(path.constData());
    syncFolder(parentOf(path));
    path.clear();
    release();
}

void Copy::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool restoreFrom(int copy, int fd)
{
    const std::optional<RecoveryHeader> h = readHeader(copy);
    return h && restoreFrom(copy, *h, fd);
}

// Removes the recovery copies earlier saves of this file left behind (a
// start that could not reach the file keeps its copy): once a save has
// finished, their old contents are older than the file's, and putting them
// back at a later start would undo it. A copy names the file by device and
// inode, and by path.
void removeSupersededCopies(const struct stat *file, const QByteArray &real) noexcept
try {
    const QDir dir(TextFile::recoveryFolder());
    bool removed = false;
    for (const QString &name : dir.entryList({QStringLiteral("*.copy")}, QDir::Files | QDir::Hidden)) {
        const QByteArray copyPath = QFile::encodeName(dir.filePath(name));
        const int copy = ::open(copyPath.constData(), O_RDONLY | O_CLOEXEC);
        if (copy < 0)
            continue;
        const std::optional<RecoveryHeader> h = abandoned(copy) ? readHeader(copy) : std::nullopt;
        const bool sameFile = h && file && h->device == quint64(file->st_dev) && h->inode == quint64(file->st_ino);
        if (h && (sameFile || h->target == real))
            removed = ::unlink(copyPath.constData()) == 0 || removed;
        ::close(copy);
    }
    if (removed)
        syncFolder(QFile::encodeName(dir.path()));
} catch (const std::bad_alloc &) {
    // The save itself has finished; a start finds the file holding the new contents, or no file there.
}

} // namespace SaveRecovery

namespace TextFile {

using namespace SaveRecovery;

QString recoveryFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/velloran/recovery");
}

Recovery restoreUnfinishedSaves()
{
    Recovery result;
    const QString folder = recoveryFolder();
    const QDir dir(folder);
    // A copy still being made: its save had not yet touched the file. One
    // another copy of the program is making or saving with (a home shared
    // between hosts, or two copies that had no lock) is locked: left alone.
    for (const QString &part : dir.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
        const QByteArray partPath = QFile::encodeName(dir.filePath(part));
        const int fd = ::open(partPath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (abandoned(fd))
            ::unlink(partPath.constData());
        ::close(fd);
    }
    for (const QString &name : dir.entryList({QStringLiteral("*.copy")}, QDir::Files | QDir::Hidden)) {
        const QByteArray copyPath = QFile::encodeName(dir.filePath(name));
        const int copy = ::open(copyPath.constData(), O_RDONLY | O_CLOEXEC);
        if (copy < 0)
            continue;
        if (!abandoned(copy)) {
            ::close(copy);
            continue;
        }
        const std::optional<RecoveryHeader> h = readHeader(copy);
        bool done = false;
        if (h) {
            // Only into the same file: a file put at that path since is not ours to write.
            const int fd = ::open(h->target.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            struct stat st;
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == h->device
                && quint64(st.st_ino) == h->inode) {
                // The program died after the save had finished: the new
                // contents are the ones to keep.
                if (h->saving && holds(fd, *h->saving)) {
                    done = true;
                } else if (!lastChangedBySave(st, copy)) {
                    // Changed since by another program (a copy kept by a
                    // start that could not reach the file): those changes
                    // are the user's to keep, and the copy stays.
                } else if (restoreFrom(copy, *h, fd)) {
                    done = true;
                    result.restored.append(QFile::decodeName(h->target));
                }
            }
            if (fd >= 0)
                ::close(fd);
            // Kept for a later start, or for the user to take back by hand.
            if (!done)
                result.notRestored.append(QFile::decodeName(h->target));
        }
        if (done)
            ::unlink(copyPath.constData());
        ::close(copy);
    }
    return result;
}

} // namespace TextFile


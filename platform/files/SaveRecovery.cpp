#include "platform/files/SaveRecovery.h"

#include "platform/files/FileIo.h"
#include "platform/files/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cctype>
#include <dirent.h>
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

// What a save of an earlier kind was about to write: its length and
// SHA-256, so that a file found holding exactly these is known finished.
struct NewContents {
    qint64 size = 0;
    QByteArray sha256;   // in hex; empty in a copy with a log, whose pieces tell
};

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
// it, its old contents, then the log of the pieces written over the file.
//   "velloran recovery 4\n" "<device> <inode> <size>\n"
//   "<new size>\n" "<path length> <path>\n" contents log
// The path is counted, as a name may hold any byte but NUL, line ends too.
// It is finished (renamed from .part to .copy) before the file is touched,
// and its save holds it locked (flock) from start to end. Named
// <host>-XXXXXX. Copies of the earlier kinds have no log and give the new
// contents' SHA-256 after their size; those before the third end the path
// at its line end, and the first lacks the line of the new contents.
const char recoveryMagic1[] = "velloran recovery 1\n";
const char recoveryMagic2[] = "velloran recovery 2\n";
const char recoveryMagic3[] = "velloran recovery 3\n";
const char recoveryMagic[] = "velloran recovery 4\n";

// The log: the new contents are written over the file in pieces of
// pieceSize, piece n at n * pieceSize. Before piece n is written, its record
// (n + 1, then the SHA-256 of its bytes) is put at record n, and its bytes
// in the slot (n + 1 and its length, then the bytes). So at any moment each
// piece of the file holds its old bytes or its new ones, but for the piece
// in the slot, which holds a mix of the two. Putting the old contents back
// keeps that true: the piece about to be put back goes into the slot first.
// The room for the log is taken when the copy is made.
constexpr qint64 pieceSize = qint64(64) << 10;
constexpr qint64 slotHeaderSize = 16;
constexpr qint64 recordSize = 40;

qint64 pieceCount(qint64 size)
{
    return (size + pieceSize - 1) / pieceSize;
}

qint64 logSize(qint64 newSize)
{
    return slotHeaderSize + pieceSize + recordSize * pieceCount(newSize);
}

QByteArray sha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void putNumber(char *at, quint64 n)
{
    for (int i = 0; i < 8; ++i)
        at[i] = char(n >> (8 * i));
}

quint64 getNumber(const char *at)
{
    quint64 n = 0;
    for (int i = 0; i < 8; ++i)
        n |= quint64(uchar(at[i])) << (8 * i);
    return n;
}

// Puts a piece of the file (its index, its bytes) into the slot.
bool putInSlot(int copy, qint64 logAt, qint64 index, QByteArrayView bytes)
{
    QByteArray slot(slotHeaderSize + bytes.size(), Qt::Uninitialized);
    putNumber(slot.data(), quint64(index) + 1);
    putNumber(slot.data() + 8, quint64(bytes.size()));
    std::memcpy(slot.data() + slotHeaderSize, bytes.data(), size_t(bytes.size()));
    return pwriteFully(copy, slot.constData(), slot.size(), off_t(logAt));
}

// The names of the entries in the folder open at fd that end in suffix.
QList<QByteArray> namesIn(int folder, const char *suffix)
{
    QList<QByteArray> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *const dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(suffix) && name.size() > qsizetype(std::strlen(suffix)))
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Opens an entry of the trusted folder when it is a copy this user's
// program made: a regular file of the user's with no other link. -1 when
// it is gone, and with *foreign set when it is anything else.
int openOwnCopy(int folder, const QByteArray &name, bool *foreign)
{
    *foreign = false;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, name.constData(), O_RDWR | flags);
    // A state folder on a read-only disk: read, and whatever needs writing fails.
    if (fd < 0 && errno == EROFS)
        fd = ::openat(folder, name.constData(), O_RDONLY | flags);
    if (fd < 0) {
        *foreign = errno != ENOENT;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1)
        return fd;
    // No link left: its save has just removed it.
    *foreign = !(S_ISREG(st.st_mode) && st.st_nlink == 0);
    ::close(fd);
    return -1;
}

struct RecoveryHeader {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    std::optional<NewContents> saving;   // what the save was writing
    QByteArray target;
    qint64 contentsAt = 0;
    bool logged = false;   // a copy with a log of the pieces written

    qint64 logAt() const { return contentsAt + size; }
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
    const bool logged = head.startsWith(recoveryMagic);
    const bool counted = logged || head.startsWith(recoveryMagic3);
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
        bool ok = saving.size() == (logged ? 1 : 2);
        NewContents c;
        c.size = ok ? saving[0].toLongLong(&ok) : -1;
        c.sha256 = saving.value(1);
        if (!ok || c.size < 0 || (!logged && c.sha256.size() != 64))
            return std::nullopt;
        h.saving = c;
    }
    h.target = head.mid(pathAt, line2 - pathAt);
    h.contentsAt = line2 + 1;
    h.logged = logged;
    if (!ok1 || !ok2 || !ok3 || h.size < 0 || !h.target.startsWith('/'))
        return std::nullopt;
    return h;
}

// The length of piece n of contents of the given size.
qint64 pieceLength(qint64 size, qint64 n)
{
    return qBound<qint64>(0, size - n * pieceSize, pieceSize);
}

// Up to `size` bytes of fd at `at`, fewer where the file ends.
QByteArray readPiece(int fd, qint64 at, qint64 size)
{
    QByteArray bytes(qMax<qint64>(0, size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// What the log of a copy says the save wrote: the SHA-256 of each piece it
// came to (empty for the others), and the piece in the slot.
struct Log {
    QList<QByteArray> records;
    qint64 slotIndex = -1;
    QByteArray slotBytes;
};

Log readLog(int copy, const RecoveryHeader &h)
{
    Log log;
    if (!h.logged || !h.saving)
        return log;
    const qint64 count = pieceCount(h.saving->size);
    // No more than the copy holds: a damaged header asks for no more memory.
    struct stat st;
    const qint64 recordsAt = h.logAt() + slotHeaderSize + pieceSize;
    if (::fstat(copy, &st) != 0 || count > qMax<qint64>(0, st.st_size - recordsAt) / recordSize)
        return log;
    const QByteArray records = readPiece(copy, recordsAt, count * recordSize);
    log.records.resize(count);
    for (qint64 n = 0; (n + 1) * recordSize <= records.size(); ++n) {
        const char *record = records.constData() + n * recordSize;
        if (getNumber(record) == quint64(n) + 1)
            log.records[n] = QByteArray(record + 8, recordSize - 8);
    }
    // A slot its writing did not finish is not taken: its piece was not
    // yet touched.
    const QByteArray header = readPiece(copy, h.logAt(), slotHeaderSize);
    if (header.size() == slotHeaderSize) {
        const qint64 n = qint64(getNumber(header.constData())) - 1;
        const qint64 length = qint64(getNumber(header.constData() + 8));
        if (n >= 0 && n < count && length == pieceLength(h.saving->size, n) && !log.records[n].isEmpty()) {
            QByteArray bytes = readPiece(copy, h.logAt() + slotHeaderSize, length);
            if (bytes.size() == length && sha256(bytes) == log.records[n]) {
                log.slotIndex = n;
                log.slotBytes = std::move(bytes);
            }
        }
    }
    return log;
}

// Whether each byte of piece is the old one or the new one at its place,
// and its length one that writing the one over the other passes through.
bool mixOf(QByteArrayView piece, QByteArrayView old, QByteArrayView fresh)
{
    if (piece.size() < qMin(old.size(), fresh.size()) || piece.size() > qMax(old.size(), fresh.size()))
        return false;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (!(i < old.size() && piece[i] == old[i]) && !(i < fresh.size() && piece[i] == fresh[i]))
            return false;
    }
    return true;
}

// What the file holds, piece by piece, against the copy and its log.
struct Found {
    // Every piece holds its old bytes or the new bytes of its record (the
    // slot's piece a mix of the two): nothing but the save wrote the file
    // since the copy was made.
    bool provable = false;
    bool finished = false;       // every piece holds its new bytes, and the file ends where they do
    bool unreadable = false;     // the file or the copy could not be read through
    QList<qint64> changed;       // the pieces that do not hold their old bytes
};

Found examine(int copy, const RecoveryHeader &h, const Log &log, int fd)
{
    Found found;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        found.unreadable = true;
        return found;
    }
    const qint64 fileSize = st.st_size;
    const qint64 newSize = h.saving && !log.records.isEmpty() ? h.saving->size : 0;
    if (fileSize > qMax(h.size, newSize))
        return found;
    bool finished = !log.records.isEmpty() && fileSize == newSize;
    for (qint64 n = 0; n * pieceSize < qMax(fileSize, h.size); ++n) {
        const qint64 at = n * pieceSize;
        const QByteArray piece = readPiece(fd, at, pieceLength(fileSize, n));
        const QByteArray old = readPiece(copy, h.contentsAt + at, pieceLength(h.size, n));
        if (piece.size() != pieceLength(fileSize, n) || old.size() != pieceLength(h.size, n)) {
            found.unreadable = true;
            return found;
        }
        // Past the end of the new contents a finished save has cut the file.
        const bool isNew = n < log.records.size()
                               ? !log.records[n].isEmpty() && piece.size() == pieceLength(newSize, n)
                                     && sha256(piece) == log.records[n]
                               : piece.isEmpty() && !log.records.isEmpty() && fileSize == newSize;
        finished = finished && isNew;
        if (piece == old)
            continue;
        found.changed.append(n);
        if (!isNew && !(n == log.slotIndex && mixOf(piece, old, log.slotBytes)))
            return found;
    }
    found.provable = true;
    found.finished = finished;
    return found;
}

enum class PutBack {
    Done,
    Finished,     // the file holds the whole new contents: they are kept
    Unproved,     // the file holds what the save did not write: left as it is
    CannotTell,   // a copy with no log, and the file holds neither the old nor the new contents: left as it is
    Failed,
};

// Puts the copy's contents back into the file open at fd when the file is
// proved to hold nothing but what the save wrote. A start keeps a file the
// save finished; a save that failed at its very end puts it back too.
PutBack putBack(int copy, const RecoveryHeader &h, int fd, bool keepFinished)
{
    // A save of an earlier kind tells a finished file by its hash.
    if (keepFinished && !h.logged && h.saving && holds(fd, *h.saving))
        return PutBack::Finished;
    Log log = readLog(copy, h);
    const Found found = examine(copy, h, log, fd);
    if (keepFinished && found.finished)
        return PutBack::Finished;
    if (found.unreadable)
        return PutBack::Failed;
    // Without a log, a file half written by the save cannot be told from one
    // another program wrote since.
    if (!found.provable)
        return h.logged ? PutBack::Unproved : PutBack::CannotTell;
    // The slot's piece first: the slot is needed for the others.
    QList<qint64> order = found.changed;
    std::stable_partition(order.begin(), order.end(), [&log](qint64 n) { return n == log.slotIndex; });
    for (const qint64 n : order) {
        const qint64 at = n * pieceSize;
        const QByteArray old = readPiece(copy, h.contentsAt + at, pieceLength(h.size, n));
        if (old.isEmpty())
            continue;   // past the old end: cut off below
        if (n != log.slotIndex) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || !putInSlot(copy, h.logAt(), n, readPiece(fd, at, pieceLength(st.st_size, n))))
                return PutBack::Failed;
            log.slotIndex = n;
        }
        if (!pwriteFully(fd, old.constData(), old.size(), off_t(at)))
            return PutBack::Failed;
    }
    return ::ftruncate(fd, off_t(h.size)) == 0 && ::fsync(fd) == 0 ? PutBack::Done : PutBack::Failed;
}
} // namespace

bool Copy::make(int file, const struct stat &st, const QByteArray &target, qint64 newSize, const Progress &progress)
{
    const QByteArray folder = QFile::encodeName(TextFile::recoveryFolder());
    // The rules a start reads copies by.
    Descriptor trusted(makePrivateFolder(folder));
    if (!trusted.isOpen())
        return false;
    QByteArray name = folder + '/' + hostTag() + "-XXXXXX.part";
    Descriptor out(::mkostemps(name.data(), 5, O_CLOEXEC));
    if (!out.isOpen())
        return false;
    // Removed before it is unlocked (the guards end in reverse order).
    MadeFile part(name);
    // A start in another copy of the program may have taken the new file
    // for an abandoned one before it was locked, and removed it. And it is
    // in the folder found trusted, not one put in its place since.
    bool ok = ::flock(out.get(), LOCK_EX) == 0;
    struct stat made, listed;
    ok = ok && ::fstat(out.get(), &made) == 0 && made.st_nlink > 0
         && ::fstatat(trusted.get(), name.mid(folder.size() + 1).constData(), &listed, AT_SYMLINK_NOFOLLOW) == 0
         && listed.st_dev == made.st_dev && listed.st_ino == made.st_ino;
    const QByteArray header = QByteArray(recoveryMagic) + QByteArray::number(quint64(st.st_dev)) + ' '
                              + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size))
                              + '\n' + QByteArray::number(newSize) + '\n'
                              + QByteArray::number(target.size()) + ' ' + target + '\n';
    ok = ok && writeFully(out.get(), header.constData(), header.size())
         && copyBytes(file, 0, out.get(), st.st_size, progress);
    // The log's room is taken now: a save never finds the disk too full to log a piece.
    const qint64 at = qint64(header.size()) + qint64(st.st_size);
    ok = ok && ::posix_fallocate(out.get(), off_t(at), off_t(logSize(newSize))) == 0 && ::fsync(out.get()) == 0;
    QByteArray done = name;
    done.chop(5);
    done += ".copy";
    ok = ok && ::rename(name.constData(), done.constData()) == 0;
    if (!ok)
        return false;
    part.keep();
    path = done;
    fd = out.release();
    logAt = at;
    pieces = pieceCount(newSize);
    size = newSize;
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

Overwrite::Overwrite(Copy &copy, int file) : m_copy(copy), m_file(file)
{
    m_piece.reserve(pieceSize);
}

bool Overwrite::add(const char *data, qsizetype size)
{
    while (size > 0) {
        const qsizetype n = qsizetype(qMin<qint64>(size, pieceSize - m_piece.size()));
        m_piece.append(data, n);
        data += n;
        size -= n;
        if (m_piece.size() == pieceSize && !flush())
            return false;
    }
    return true;
}

bool Overwrite::flush()
{
    if (m_piece.isEmpty())
        return true;
    // More pieces than measured: there is no room to log them.
    if (m_index >= m_copy.pieces) {
        errno = EIO;
        return false;
    }
    char record[recordSize];
    putNumber(record, quint64(m_index) + 1);
    const QByteArray hash = sha256(m_piece);
    std::memcpy(record + 8, hash.constData(), size_t(hash.size()));
    const qint64 recordAt = m_copy.logAt + slotHeaderSize + pieceSize + m_index * recordSize;
    if (!pwriteFully(m_copy.fd, record, recordSize, off_t(recordAt)) || !putInSlot(m_copy.fd, m_copy.logAt, m_index, m_piece)
        || !pwriteFully(m_file, m_piece.constData(), m_piece.size(), off_t(m_index * pieceSize)))
        return false;
    m_written = m_index * pieceSize + m_piece.size();
    ++m_index;
    m_piece.resize(0);
    return true;
}

bool Overwrite::finish()
{
    if (!flush())
        return false;
    // Shorter than measured: a start could not tell the file finished.
    if (m_written != m_copy.size) {
        errno = EIO;
        return false;
    }
    return ::ftruncate(m_file, off_t(m_written)) == 0;
}

bool restoreFrom(int copy, int fd)
{
    const std::optional<RecoveryHeader> h = readHeader(copy);
    return h && putBack(copy, *h, fd, false) == PutBack::Done;
}

// Removes the recovery copies earlier saves of this file left behind (a
// start that could not reach the file keeps its copy): once a save has
// finished, their old contents are older than the file's, and putting them
// back at a later start would undo it. A copy names the file by device and
// inode, and by path.
void removeSupersededCopies(const struct stat *file, const QByteArray &real) noexcept
try {
    const QByteArray folderPath = QFile::encodeName(TextFile::recoveryFolder());
    Descriptor folder(openPrivateFolder(folderPath));
    if (!folder.isOpen())
        return;
    bool removed = false;
    for (const QByteArray &name : namesIn(folder.get(), ".copy")) {
        bool foreign = false;
        Descriptor copy(openOwnCopy(folder.get(), name, &foreign));
        if (!copy.isOpen())
            continue;
        const std::optional<RecoveryHeader> h = abandoned(copy.get()) ? readHeader(copy.get()) : std::nullopt;
        const bool sameFile = h && file && h->device == quint64(file->st_dev) && h->inode == quint64(file->st_ino);
        if (h && (sameFile || h->target == real))
            removed = ::unlinkat(folder.get(), name.constData(), 0) == 0 || removed;
    }
    if (removed)
        ::fsync(folder.get());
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
    const QString folderPath = recoveryFolder();
    Descriptor folder(openPrivateFolder(QFile::encodeName(folderPath)));
    if (!folder.isOpen()) {
        if (errno != ENOENT)
            result.untrustedFolder = folderPath;
        return result;
    }
    // A copy still being made: its save had not yet touched the file. One
    // another copy of the program is making or saving with (a home shared
    // between hosts, or two copies that had no lock) is locked: left alone.
    for (const QByteArray &part : namesIn(folder.get(), ".part")) {
        bool foreign = false;
        const int fd = openOwnCopy(folder.get(), part, &foreign);
        if (fd < 0)
            continue;
        if (abandoned(fd))
            ::unlinkat(folder.get(), part.constData(), 0);
        ::close(fd);
    }
    for (const QByteArray &name : namesIn(folder.get(), ".copy")) {
        // Read and written: putting the old contents back logs them in the slot.
        bool foreign = false;
        const int copy = openOwnCopy(folder.get(), name, &foreign);
        if (foreign)
            result.untrustedCopies.append(QFile::decodeName(name));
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
            bool changed = false;
            bool unknown = false;
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == h->device
                && quint64(st.st_ino) == h->inode) {
                switch (putBack(copy, *h, fd, true)) {
                case PutBack::Finished:
                    // The program died after the save had finished: the new
                    // contents are the ones to keep.
                    done = true;
                    break;
                case PutBack::Done:
                    done = true;
                    result.restored.append(QFile::decodeName(h->target));
                    break;
                case PutBack::Unproved:
                    // Written since by another program: that work is the
                    // user's to keep, and so is the copy.
                    changed = true;
                    break;
                case PutBack::CannotTell:
                    unknown = true;
                    break;
                case PutBack::Failed:
                    break;
                }
            }
            if (fd >= 0)
                ::close(fd);
            // Kept for a later start, or for the user to take back by hand.
            if (changed)
                result.changedSince.append(QFile::decodeName(h->target));
            else if (unknown)
                result.cannotTell.append(QFile::decodeName(h->target));
            else if (!done)
                result.notRestored.append(QFile::decodeName(h->target));
        }
        if (done)
            ::unlinkat(folder.get(), name.constData(), 0);
        ::close(copy);
    }
    return result;
}

} // namespace TextFile


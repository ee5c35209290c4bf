#include "platform/files/TextFile.h"

#include "platform/files/Cp932.h"
#include "platform/files/FileName.h"
#include "platform/files/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fcntl.h>
#include <sys/file.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const char lineEnd[] = "\r\n";

// Where the first CR not followed by LF stands, or end. Files written on
// Windows have none: they are passed over sixteen bytes at a time.
const char *firstLoneCr(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (end - p >= 17) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
        if (_mm_movemask_epi8(lone))
            break;
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            return p;
    }
    return end;
}

using TextFile::Error;

// The bytes at most one file may have: even at two bytes a character, more
// than this is more than the editor holds.
constexpr qint64 MaxFileBytes = 2 * TextFile::MaxTextSize + 2;

Error errnoError(int e, bool writing)
{
    switch (e) {
    case 0:   // a failure the system did not see
        return writing ? Error::WriteFailed : Error::ReadFailed;
    case ENOENT:
        return writing ? Error::FolderNotFound : Error::NotFound;
    case ENOTDIR:
        return Error::PathThroughFile;
    case EACCES:
    case EPERM:
        return Error::NoPermission;
    case EROFS:
        return Error::ReadOnlyPlace;
    case EISDIR:
        return Error::IsFolder;
    case ELOOP:
        return Error::LinkLoop;
    case ENAMETOOLONG:
        return Error::NameTooLong;
    case ENOSPC:
    case EDQUOT:
        return Error::DiskFull;
    case EFBIG:
        return Error::TooLarge;
    case ENOMEM:
        return Error::OutOfMemory;
    case EIO:
        return writing ? Error::WriteFailed : Error::ReadFailed;
    default:
        return Error::Other;
    }
}

bool fail(Error *error, Error e)
{
    if (error)
        *error = e;
    return false;
}

std::nullopt_t failed(Error *error, Error e)
{
    fail(error, e);
    return std::nullopt;
}

// Reads the device to its end; a file only up to the size it had when it
// was opened, so one that another program keeps appending to still ends.
std::optional<QByteArray> readAllBytes(QIODevice &in, Error &error, const TextFile::Progress &progress)
{
    const bool sized = !in.isSequential() && in.size() > 0;
    const qint64 expected = sized ? qMax<qint64>(0, in.size() - in.pos()) : 0;
    if (expected > MaxFileBytes) {
        error = Error::TooLarge;
        return std::nullopt;
    }
    // The bytes and the text decoded from them are held together.
    if (!TextFile::roomFor(3 * expected + 64)) {
        error = Error::OutOfMemory;
        return std::nullopt;
    }
    QByteArray bytes;
    // Room for the line end that may be added after the last line.
    bytes.reserve(expected + 2);
    bytes.resize(sized ? expected : 65536);
    qsizetype filled = 0;
    // Read a piece at a time, so that a slow disk shows how far it has come.
    constexpr qsizetype piece = qsizetype(1) << 20;
    for (;;) {
        if (filled == bytes.size()) {
            if (sized)
                break;
            if (bytes.size() > MaxFileBytes) {
                error = Error::TooLarge;
                return std::nullopt;
            }
            bytes.resize(2 * bytes.size());
        }
        const qint64 n = in.read(bytes.data() + filled, qMin(bytes.size() - filled, piece));
        if (n < 0) {
            error = Error::ReadFailed;
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
        if (progress)
            progress(filled, 2 * expected);   // decoding takes the second half
    }
    bytes.truncate(filled);
    return bytes;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The real path that writing to path reaches, every symbolic link followed
// as the kernel does when it protects shared folders: a link in a sticky
// folder that everyone may write to is followed only when it belongs to us
// or to the folder's owner (another user could have planted it there to
// have us overwrite their choice of file). A missing last component is a
// file to be created.
Error resolveForWriting(const QByteArray &path, QByteArray &real)
{
    QByteArray start = path;
    if (!start.startsWith('/')) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return errnoError(errno, true);
        start = QByteArray(cwd) + '/' + start;
    }
    QList<QByteArray> todo = start.split('/');   // taken from the back
    std::reverse(todo.begin(), todo.end());
    QByteArray current;                          // "" is the root
    int links = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            current = current.left(qMax<qsizetype>(0, current.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = current + '/' + part;
        struct stat st;
        if (::lstat(next.constData(), &st) != 0) {
            const int e = errno;
            if (e == ENOENT && todo.isEmpty()) {
                real = next;
                return Error::None;
            }
            return errnoError(e, true);
        }
        if (!S_ISLNK(st.st_mode)) {
            current = next;
            continue;
        }
        if (++links > 40)
            return Error::LinkLoop;
        struct stat folder;
        if (::stat(current.isEmpty() ? "/" : current.constData(), &folder) != 0)
            return errnoError(errno, true);
        const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
        if (shared && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid)
            return Error::UnsafeLink;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(next.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errnoError(errno, true);
        if (n >= target.size())
            return Error::NameTooLong;
        target.truncate(n);
        if (target.startsWith('/'))
            current.clear();
        QList<QByteArray> parts = target.split('/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            todo.append(*it);
    }
    real = current.isEmpty() ? QByteArray("/") : current;
    return Error::None;
}

// A descriptor, closed when it goes out of scope: an allocation failure
// that ends a save part-way leaves nothing open.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closes it now; false (and errno) when the system reports a failure.
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A file this save has just made, removed when it goes out of scope
// unless it is kept: a save that ends part-way leaves no half-made file.
class MadeFile
{
public:
    explicit MadeFile(QByteArray path) : m_path(std::move(path)) {}
    ~MadeFile()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    MadeFile(const MadeFile &) = delete;
    MadeFile &operator=(const MadeFile &) = delete;

    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
};

bool writeFully(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool preadFully(int fd, char *data, qsizetype size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;   // shorter than it was
            return false;
        }
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

// Reports the steps of one part of a write that runs from `first` on.
TextFile::Progress offsetBy(const TextFile::Progress &progress, qint64 first, qint64 total)
{
    if (!progress)
        return {};
    return [&progress, first, total](qint64 done, qint64) { progress(first + done, total); };
}

// Writes the text and the final line end at the descriptor's offset. A
// failure with errno 0 is the conversion's, not the system's.
bool writeText(int fd, QStringView text, const Cp932::Progress &progress = {})
{
    errno = 0;
    return Cp932::encode(
               text, [fd](const char *data, qsizetype size) { return writeFully(fd, data, size); }, progress)
        && writeFully(fd, lineEnd, 2);
}

// What an in-place save is about to write: its length and SHA-256, so that
// a file found holding exactly these at the next start is known finished.
struct NewContents {
    qint64 size = 0;
    QByteArray sha256;   // in hex
};

NewContents measure(QStringView text)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    NewContents c;
    Cp932::encode(text, [&](const char *data, qsizetype size) {
        hash.addData(QByteArrayView(data, size));
        c.size += size;
        return true;
    });
    hash.addData(QByteArrayView(lineEnd, 2));
    c.size += 2;
    c.sha256 = hash.result().toHex();
    return c;
}

// Copies size bytes from `from` at fromAt to `to` at its offset.
bool copyBytes(int from, off_t fromAt, int to, qint64 size, const Cp932::Progress &progress = {})
{
    const qsizetype chunk = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    const qint64 total = size;
    while (size > 0) {
        const qsizetype n = qsizetype(qMin<qint64>(size, chunk));
        if (!preadFully(from, buffer.get(), n, fromAt) || !writeFully(to, buffer.get(), n))
            return false;
        fromAt += n;
        size -= n;
        if (progress)
            progress(total - size, total);
    }
    return true;
}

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

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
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

struct RecoveryCopy {
    QByteArray path;   // of the copy; empty when there is none
    int fd = -1;       // open and locked from its making to its removal

    RecoveryCopy() = default;
    RecoveryCopy(const RecoveryCopy &) = delete;
    RecoveryCopy &operator=(const RecoveryCopy &) = delete;
    // A save that ends unforeseen keeps its copy for the next start, which
    // leaves a file that holds the new contents as it is.
    ~RecoveryCopy() { release(); }

    bool make(int file, const struct stat &st, const QByteArray &target, const NewContents &contents,
              const Cp932::Progress &progress)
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

    // Gone once the save is safely done or undone; unlinked before it is
    // unlocked, so no start can take it for abandoned in between.
    void remove()
    {
        if (path.isEmpty())
            return;
        ::unlink(path.constData());
        syncFolder(parentOf(path));
        path.clear();
        release();
    }

    // Kept for the next start: unlocked.
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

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

// Moves the copy's modification time to now after each change our save
// makes to the file, so that the file's last change is never much later
// than the copy's: a start can tell a file another program changed since.
void touch(int copy)
{
    ::futimens(copy, nullptr);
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

// Writing over the file itself: for a file with other hard links (they
// must see the new text) or in a folder that cannot take a new file. Its
// old contents are kept in a synced recovery copy first; a failed write
// puts them back at once, a killed program at its next start (unless
// another program has changed the file since).
bool writeInPlace(const QByteArray &real, QStringView text, Error *error, const TextFile::Progress &progress)
{
    Descriptor fd(::open(real.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen())
        return fail(error, errnoError(errno, true));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(error, Error::NotRegularFile);
    // Steps: the old bytes copied, the copy made safe, the characters
    // written, the file made safe.
    const qint64 total = qint64(st.st_size) + text.size() + 2;
    RecoveryCopy copy;
    if (!copy.make(fd.get(), st, real, measure(text), offsetBy(progress, 0, total)))
        return fail(error, Error::NoRecoveryCopy);
    bool ok = false;
    int e = 0;
    try {
        if (progress)
            progress(st.st_size + 1, total);
        touch(copy.fd);
        const TextFile::Progress writing = offsetBy(progress, st.st_size + 1, total);
        const auto written = [&copy, &writing](qint64 done, qint64 all) {
            touch(copy.fd);
            if (writing)
                writing(done, all);
        };
        ok = ::lseek(fd.get(), 0, SEEK_SET) == 0 && writeText(fd.get(), text, written);
        const off_t size = ok ? ::lseek(fd.get(), 0, SEEK_CUR) : 0;
        ok = ok && size >= 0 && ::ftruncate(fd.get(), size) == 0;
        touch(copy.fd);
        ok = ok && ::fsync(fd.get()) == 0;
        e = errno;
    } catch (const std::bad_alloc &) {
        // The file may be half written: put back like any failed write.
        ok = false;
        e = ENOMEM;
    }
    if (!ok) {
        // Kept for the next start when even that fails.
        if (restoreFrom(copy.fd, fd.get()))
            copy.remove();
        return fail(error, errnoError(e, true));
    }
    if (progress)
        progress(total, total);
    fd.close();
    copy.remove();
    removeSupersededCopies(&st, real);
    return true;
}

// Writes a new file beside the old one and puts it in its place.
bool writeReplacing(const QByteArray &real, const struct stat *old, QStringView text, Error *error, bool &inPlace,
                    const TextFile::Progress &progress)
{
    inPlace = false;
    QByteArray name = parentOf(real) + "/.velloran-XXXXXX";
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.isOpen()) {
        const int e = errno;
        // No new file can be made beside the old one: write over it.
        if (old && (e == EACCES || e == EPERM)) {
            inPlace = true;
            return false;
        }
        return fail(error, errnoError(e, true));
    }
    MadeFile made(name);
    if (old) {
        // The new file takes the old one's place: keep its permissions, and
        // its owner and group where we may.
        ::fchmod(fd.get(), old->st_mode & 07777);
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            // Not allowed to give it away: the group alone may still work.
            [[maybe_unused]] const int ignored = ::fchown(fd.get(), uid_t(-1), old->st_gid);
        }
    } else {
        ::fchmod(fd.get(), 0666 & ~currentUmask());
    }
    // Steps: the characters written, then the file made safe in its place.
    const qint64 total = text.size() + 1;
    bool ok = writeText(fd.get(), text, offsetBy(progress, 0, total)) && ::fsync(fd.get()) == 0;
    int e = errno;
    if (!fd.close() && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(name.constData(), real.constData()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok)
        return fail(error, errnoError(e, true));
    made.keep();
    syncFolder(parentOf(real));
    removeSupersededCopies(old, real);
    if (progress)
        progress(total, total);
    return true;
}

} // namespace

namespace TextFile {

QByteArray withLineEnds(QByteArray bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return bytes;
    const char *const data = bytes.constData();
    qsizetype loneCr = 0;
    for (const char *p = firstLoneCr(data, data + n); p != data + n; ++p) {
        if (*p == '\r' && (p + 1 == data + n || p[1] != '\n'))
            ++loneCr;
    }
    const char last = data[n - 1];
    const bool ended = last == '\r' || (last == '\n' && n >= 2 && data[n - 2] == '\r');
    if (loneCr == 0) {
        if (!ended)
            bytes.append(lineEnd, 2);
        return bytes;
    }
    QByteArray out;
    out.resize(n + loneCr + (ended ? 0 : 2));
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        *o++ = data[i];
        if (data[i] == '\r' && (i + 1 == n || data[i + 1] != '\n'))
            *o++ = '\n';
    }
    if (!ended) {
        *o++ = '\r';
        *o++ = '\n';
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

std::optional<QString> read(QIODevice &in, Error *error, const Progress &progress)
{
    Error e = Error::None;
    try {
        std::optional<QByteArray> bytes = readAllBytes(in, e, progress);
        if (!bytes)
            return failed(error, e);
        const qint64 read = bytes->size();
        Cp932::Progress decoding;
        if (progress) {
            // The second half of the steps; the line ends may have added a few bytes.
            decoding = [&progress, read](qint64 done, qint64 total) {
                // In double: done * read overflows for files of a few GB.
                progress(read + (total ? qint64(double(done) / double(total) * double(read)) : 0), 2 * read);
            };
        }
        std::optional<QString> text = Cp932::decode(withLineEnds(std::move(*bytes)), decoding);
        if (!text)
            return failed(error, Error::DecodeFailed);
        if (text->size() > MaxTextSize)
            return failed(error, Error::TooLarge);
        return text;
    } catch (const std::bad_alloc &) {
        return failed(error, Error::OutOfMemory);
    }
}

std::optional<QString> read(const QString &path, Error *error, const Progress &progress)
{
    // Only a regular file (or a link to one) is a document.
    FileRefusal why;
    const std::unique_ptr<QFile> f = openRegularFile(path, &why);
    if (!f) {
        if (why.reason == FileRefusal::IsFolder)
            return failed(error, Error::IsFolder);
        if (why.reason == FileRefusal::NotRegularFile)
            return failed(error, Error::NotRegularFile);
        return failed(error, why.systemError ? errnoError(why.systemError, false) : Error::Other);
    }
    return read(*f, error, progress);
}

bool write(const QString &path, QStringView text, Error *error, const Progress &progress)
{
    QByteArray real;
    const Error resolved = resolveForWriting(FileName::encode(path), real);
    if (resolved != Error::None)
        return fail(error, resolved);
    struct stat old;
    const bool existed = ::lstat(real.constData(), &old) == 0;
    if (existed) {
        if (S_ISDIR(old.st_mode))
            return fail(error, Error::IsFolder);
        if (!S_ISREG(old.st_mode))
            return fail(error, Error::NotRegularFile);
        // A read-only file stays as it is, though the folder would let us
        // put another in its place.
        if (::access(real.constData(), W_OK) != 0)
            return fail(error, errnoError(errno, true));
    } else if (errno != ENOENT) {
        return fail(error, errnoError(errno, true));
    }
    bool inPlace = false;
    try {
        // Other hard links to it must see the new text.
        if (existed && old.st_nlink > 1)
            return writeInPlace(real, text, error, progress);
        if (writeReplacing(real, existed ? &old : nullptr, text, error, inPlace, progress))
            return true;
        if (inPlace)
            return writeInPlace(real, text, error, progress);
        return false;
    } catch (const std::bad_alloc &) {
        return fail(error, Error::OutOfMemory);
    }
}

// The memory the system can give without swapping, as the kernel
// estimates it; nothing when it does not say.
static std::optional<qint64> memoryAvailable()
{
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    buffer[n] = '\0';
    const char *field = std::strstr(buffer, "MemAvailable:");
    if (!field)
        return std::nullopt;
    return qint64(std::strtoll(field + std::strlen("MemAvailable:"), nullptr, 10)) * 1024;
}

bool roomFor(qint64 bytes)
{
    if (bytes < 0)
        return false;
    // What the machine holds without swapping: more than that would push it
    // into swap or the out-of-memory killer before any message.
    if (const std::optional<qint64> available = memoryAvailable(); available && bytes > *available)
        return false;
    // Asked for in pieces held together, then given back untouched: only
    // the address space is taken. One request larger than memory and swap
    // together is refused by the system's guess, though the many smaller
    // ones the work makes would all be given.
    constexpr qint64 piece = qint64(256) << 20;
    void *held[256];
    const qint64 count = (bytes + piece - 1) / piece;
    if (count > qint64(std::size(held)))
        return false;   // 64 GiB: more than any document needs
    qint64 taken = 0;
    for (; taken < count; ++taken) {
        held[taken] = std::malloc(size_t(qMin(piece, bytes - taken * piece)));
        if (!held[taken])
            break;
    }
    for (qint64 i = 0; i < taken; ++i)
        std::free(held[i]);
    return taken == count;
}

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

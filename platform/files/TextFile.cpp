#include "platform/files/TextFile.h"

#include "platform/files/Cp932.h"
#include "platform/files/Encoding.h"
#include "platform/files/EndSignals.h"
#include "platform/files/FileIo.h"
#include "platform/files/FileName.h"
#include "platform/files/RegularFile.h"
#include "platform/files/SaveRecovery.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

using namespace FileIo;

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

// Reports the steps of one part of a write that runs from `first` on.
TextFile::Progress offsetBy(const TextFile::Progress &progress, qint64 first, qint64 total)
{
    if (!progress)
        return {};
    return [&progress, first, total](qint64 done, qint64) { progress(first + done, total); };
}

// Hands the bytes of the text and the final line end to sink. A failure
// with errno 0 is the conversion's, not the system's.
bool writeText(const std::function<bool(const char *, qsizetype)> &sink, QStringView text, Encoding encoding,
               const Cp932::Progress &progress = {}, bool *inexact = nullptr)
{
    // Asked to end: stopped between two pieces, to be undone like any failed write.
    const auto piece = [&sink](const char *data, qsizetype size) {
        if (EndSignals::pending()) {
            errno = EINTR;
            return false;
        }
        return sink(data, size);
    };
    errno = 0;
    const QByteArray end = Encodings::lineEnd(encoding.charset);
    return Encodings::encode(text, encoding, piece, progress, inexact) && piece(end.constData(), end.size());
}

// Writes them at the descriptor's offset.
bool writeText(int fd, QStringView text, Encoding encoding, const Cp932::Progress &progress = {},
               bool *inexact = nullptr)
{
    return writeText([fd](const char *data, qsizetype size) { return writeFully(fd, data, size); }, text, encoding,
                     progress, inexact);
}

// The length of what writeText hands on: code page 932 counts without
// converting, the others are converted once.
qint64 encodedLength(QStringView text, Encoding encoding)
{
    qint64 size = Encodings::lineEnd(encoding.charset).size();
    if (encoding == Encoding{})
        return size + Cp932::encodedLength(text);
    Encodings::encode(text, encoding, [&size](const char *, qsizetype n) {
        size += n;
        return true;
    });
    return size;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writing over the file itself: for a file with other hard links (they
// must see the new text) or in a folder that cannot take a new file. Its
// old contents are kept in a synced recovery copy first; a failed write
// puts them back at once, a killed program at its next start (when the
// file holds nothing but what this save wrote).
bool writeInPlace(const QByteArray &real, QStringView text, Encoding encoding, Error *error,
                  const TextFile::Progress &progress, bool *inexact)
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
    SaveRecovery::Copy copy;
    if (!copy.make(fd.get(), st, real, encodedLength(text, encoding), offsetBy(progress, 0, total)))
        return fail(error, Error::NoRecoveryCopy);
    bool ok = false;
    int e = 0;
    try {
        if (progress)
            progress(st.st_size + 1, total);
        SaveRecovery::Overwrite over(copy, fd.get());
        ok = writeText([&over](const char *data, qsizetype size) { return over.add(data, size); }, text, encoding,
                       offsetBy(progress, st.st_size + 1, total), inexact)
             && over.finish() && ::fsync(fd.get()) == 0;
        e = errno;
    } catch (const std::bad_alloc &) {
        // The file may be half written: put back like any failed write.
        ok = false;
        e = ENOMEM;
    }
    if (!ok) {
        // Kept for the next start when even that fails.
        if (SaveRecovery::restoreFrom(copy.fd, fd.get()))
            copy.remove();
        return fail(error, errnoError(e, true));
    }
    if (progress)
        progress(total, total);
    fd.close();
    copy.remove();
    SaveRecovery::removeSupersededCopies(&st, real);
    return true;
}

// The temporary files of saves made on this host start so; the rest of
// the name is random.
QByteArray temporaryPrefix()
{
    return ".velloran-" + hostTag() + '-';
}

// Removes the temporary files that saves on this host left in the folder
// when they were killed before they could: a killed program's lock is
// gone, a running save's is held. Only the user's own regular files.
void removeStaleTemporaries(const QByteArray &folder) noexcept
try {
    Descriptor dirFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *const dir = dirFd.isOpen() ? ::fdopendir(dirFd.get()) : nullptr;
    if (!dir)
        return;
    dirFd.release();
    const QByteArray prefix = temporaryPrefix();
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) != 0)
            continue;
        Descriptor fd(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (fd.isOpen() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && st.st_nlink == 1 && abandoned(fd.get()))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
} catch (const std::bad_alloc &) {
    // Left for the next save.
}

// A random name for a temporary file in the folder.
QByteArray temporaryName(const QByteArray &folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = folder + '/' + temporaryPrefix();
    for (int i = 0; i < 8; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// Opens a new file in the folder to write a save into, locked, and tells
// whether it has a name (else it is linked in once written): a file
// without a name (O_TMPFILE) where the file system makes one, so that a
// save killed before it is done leaves nothing behind; else a named one
// that the next save in the folder removes. -1 and errno on failure.
int openTemporary(const QByteArray &folder, QByteArray &name)
{
    // Linked in through /proc; without it the file could not be given a name.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name.clear();
            if (::flock(fd, LOCK_EX) == 0)
                return fd;
            ::close(fd);
            return -1;
        }
        // Kernels and file systems without it say so in these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folder);
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // Another save's clean-up may have taken it for a stale one before
        // it was locked, and removed it: another name then.
        struct stat st;
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Gives the nameless file open at fd a temporary name in the folder.
bool linkTemporary(int fd, const QByteArray &folder, QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folder);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    name.clear();
    return false;
}

// Writes a new file beside the old one and puts it in its place.
bool writeReplacing(const QByteArray &real, const struct stat *old, QStringView text, Encoding encoding, Error *error,
                    bool &inPlace, const TextFile::Progress &progress, bool *inexact)
{
    inPlace = false;
    const QByteArray folder = parentOf(real);
    removeStaleTemporaries(folder);
    QByteArray name;
    Descriptor fd(openTemporary(folder, name));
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
    bool ok = writeText(fd.get(), text, encoding, offsetBy(progress, 0, total), inexact) && ::fsync(fd.get()) == 0;
    int e = errno;
    // Named only now, the moment before it takes the old one's place.
    MadeFile linked(name.isEmpty() && ok && linkTemporary(fd.get(), folder, name) ? name : QByteArray());
    if (ok && name.isEmpty()) {
        ok = false;
        e = errno;
    }
    // Locked until it is in its place: the lock goes with the last
    // descriptor of the open file, and closing this one reports the errors
    // a network file system keeps until then.
    const Descriptor lock(::dup(fd.get()));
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
    linked.keep();
    syncFolder(folder);
    SaveRecovery::removeSupersededCopies(old, real);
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

std::optional<QString> read(QIODevice &in, Error *error, const Progress &progress, Encoding *encoding,
                            std::optional<Charset> chosen)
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
        Encoding found;
        std::optional<QString> text = Encodings::decodeFile(std::move(*bytes), chosen, &found, decoding);
        if (!text)
            return failed(error, Error::DecodeFailed);
        if (text->size() > MaxTextSize)
            return failed(error, Error::TooLarge);
        if (encoding)
            *encoding = found;
        return text;
    } catch (const std::bad_alloc &) {
        return failed(error, Error::OutOfMemory);
    }
}

std::optional<QString> read(const QString &path, Error *error, const Progress &progress, Encoding *encoding,
                            std::optional<Charset> chosen)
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
    return read(*f, error, progress, encoding, chosen);
}

bool write(const QString &path, QStringView text, Error *error, const Progress &progress, Encoding encoding,
           bool *readsBack)
{
    bool inexact = false;
    if (readsBack)
        *readsBack = false;
    // A signal to end waits for the save to be done or undone.
    const EndSignals::Hold hold;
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
        bool done = false;
        if (existed && old.st_nlink > 1)
            done = writeInPlace(real, text, encoding, error, progress, &inexact);
        else if (writeReplacing(real, existed ? &old : nullptr, text, encoding, error, inPlace, progress, &inexact))
            done = true;
        else if (inPlace)
            done = writeInPlace(real, text, encoding, error, progress, &inexact);
        if (done && readsBack)
            *readsBack = !inexact;
        return done;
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

} // namespace TextFile

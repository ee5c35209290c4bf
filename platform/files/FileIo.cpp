/*
 * Wraps the system calls a save leans on: reads and writes that go on until every byte is through,
 * a copy in pieces, a folder sync, and the opening of a private folder. The loops return false
 * with errno set, and copyBytes passes that on to its caller. privateFolder goes down from the
 * state folder by descriptors, so the folder that was checked is the one the next is opened in.
 * The descriptor it gives is the caller's to close.
 */
#include "platform/files/FileIo.h"

#include "platform/files/EndSignals.h"

#include <QDir>
#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace FileIo {

QByteArray parentOf(const QByteArray &path)
{
    // "/a/b" gives "/a". The slash of "/a" is at 0, and a name with none gives -1; both end as
    // "/".
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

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

bool pwriteFully(int fd, const char *data, qsizetype size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
        at += n;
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
            // pread sets no errno at the end of a file, so a reason is given here for the caller.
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

// Copies size bytes from `from` at fromAt to `to` at its offset.
bool copyBytes(int from, off_t fromAt, int to, qint64 size, const Progress &progress)
{
    // One MiB: a copy of 2.5 MiB takes three pieces, with a look for an end signal before each.
    const qsizetype chunk = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunk);
    const qint64 total = size;
    while (size > 0) {
        // Asked to end: a save stops between two pieces.
        if (EndSignals::pending()) {
            errno = EINTR;
            return false;
        }
        const qsizetype n = qsizetype(qMin<qint64>(size, chunk));
        // The read names its own place and leaves the offset of `from` alone, while the write
        // moves the offset of `to`.
        if (!preadFully(from, buffer.get(), n, fromAt) || !writeFully(to, buffer.get(), n))
            return false;
        fromAt += n;
        size -= n;
        if (progress)
            progress(total - size, total);
    }
    return true;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QByteArray hostTag()
{
    // Zeroed, with the last byte held back from gethostname, so a name cut short still ends in
    // NUL.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "host";
    QByteArray tag(host, qsizetype(qMin<size_t>(std::strlen(host), 64)));
    for (char &c : tag) {
        // No slash gets through, so the tag stays within one file name: "my host" becomes
        // "my_host". The cast matters, as isalnum is undefined for negative values.
        if (!std::isalnum(uchar(c)) && c != '-' && c != '.' && c != '_')
            c = '_';
    }
    return tag;
}

bool abandoned(int fd)
{
    struct stat st;
    // Locked first, then counted: the holder may remove the file just before its lock ends, which
    // leaves no link. The lock lasts until the descriptor is closed, even when the answer is
    // false.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

namespace {

// The folder `name` in the folder open at dir, opened without following a
// link: the user's own, and no one else may write in it; made 0700 when it
// is missing and `make`, and made 0700 when `makePrivate` and others may
// read it. -1 and why (errno ENOENT when it is missing, EPERM otherwise).
int openOwnIn(int dir, const QByteArray &name, bool make, bool makePrivate, FolderProblem *why)
{
    if (make && ::mkdirat(dir, name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = FolderProblem::Unwritable;
        errno = EPERM;
        return -1;
    }
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        // A link opened with O_DIRECTORY may fail with ENOTDIR instead of ELOOP, so the entry
        // itself is looked at too.
        struct stat st;
        const bool link = errno == ELOOP
                          || (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode));
        *why = link ? FolderProblem::Link : FolderProblem::Unwritable;
        errno = EPERM;
        return -1;
    }
    struct stat st;
    // 022 are the write bits of group and others: 0755 passes, 0775 does not.
    bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    if (own && makePrivate && (st.st_mode & 077) != 0)
        own = ::fchmod(fd, 0700) == 0;
    if (!own) {
        ::close(fd);
        *why = FolderProblem::NotOwn;
        // Set after the close, which may change errno.
        errno = EPERM;
        return -1;
    }
    return fd;
}

int privateFolder(const QByteArray &folder, bool make, FolderProblem *why)
{
    FolderProblem ignored = FolderProblem::None;
    FolderProblem *out = why ? why : &ignored;
    *out = FolderProblem::None;
    // For "/s/velloran/recovery" the program's folder is "/s/velloran" and the state folder "/s".
    const QByteArray program = parentOf(folder);
    const QByteArray state = parentOf(program);
    if (make && !QDir().mkpath(QFile::decodeName(state))) {
        *out = FolderProblem::Unwritable;
        errno = EPERM;
        return -1;
    }
    // The state folder is the user's choice (it may be a link).
    const Descriptor stateFd(::open(state.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!stateFd.isOpen()) {
        if (errno != ENOENT) {
            *out = FolderProblem::Unwritable;
            errno = EPERM;
        }
        return -1;
    }
    const Descriptor programFd(openOwnIn(stateFd.get(), program.mid(state.size() + 1), make, false, out));
    if (!programFd.isOpen())
        return -1;
    // Only this last folder is narrowed to 0700, also when it is opened without `make`; the
    // program's folder may stay readable by others.
    return openOwnIn(programFd.get(), folder.mid(program.size() + 1), make, true, out);
}

} // namespace

int openPrivateFolder(const QByteArray &folder, FolderProblem *why)
{
    return privateFolder(folder, false, why);
}

int makePrivateFolder(const QByteArray &folder, FolderProblem *why)
{
    return privateFolder(folder, true, why);
}

} // namespace FileIo

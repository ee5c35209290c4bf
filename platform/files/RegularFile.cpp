/*
 * Opens a path, checks with fstat that the descriptor is a regular file, and only then hands it to
 * a QFile.
 */
#include "platform/files/RegularFile.h"

#include "platform/files/FileName.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::unique_ptr<QFile> refused(FileRefusal *why, FileRefusal::Reason reason, int systemError = 0)
{
    if (why)
        *why = FileRefusal{reason, systemError};
    return nullptr;
}
} // namespace

std::unique_ptr<QFile> openRegularFile(const QString &path, FileRefusal *why)
{
    // O_NONBLOCK keeps a pipe with no writer from holding up the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(FileName::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refused(why, FileRefusal::OpenFailed, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Kept before the close, which may change errno.
        const int e = errno;
        ::close(fd);
        return refused(why, FileRefusal::OpenFailed, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(why, S_ISDIR(st.st_mode) ? FileRefusal::IsFolder : FileRefusal::NotRegularFile);
    }
    // Reads of a regular file then behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // Once this succeeds the QFile closes fd.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(why, FileRefusal::OpenFailed);
    }
    return file;
}

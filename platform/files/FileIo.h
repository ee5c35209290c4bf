#pragma once
#include <QByteArray>
#include <functional>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

// The system calls the save and its recovery copies share.
namespace FileIo {

// How far a copy has come: done of total bytes.
using Progress = std::function<void(qint64 done, qint64 total)>;

// The folder a path is in ("/" for a name at the root).
QByteArray parentOf(const QByteArray &path);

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

// Writes all of it at the descriptor's offset; false (and errno) on failure.
bool writeFully(int fd, const char *data, qsizetype size);
// Reads exactly size bytes at `at`; a file that ends before fails with EIO.
bool preadFully(int fd, char *data, qsizetype size, off_t at);
// Writes all of it at `at`; false (and errno) on failure.
bool pwriteFully(int fd, const char *data, qsizetype size, off_t at);
// Copies size bytes from `from` at fromAt to `to` at its offset; stops
// (errno EINTR) when a signal asks the program to end.
bool copyBytes(int from, off_t fromAt, int to, qint64 size, const Progress &progress = {});
// Makes the folder's entries safe on disk.
void syncFolder(const QByteArray &folder);

// Why a folder of the program's own cannot be used.
enum class FolderProblem {
    None,
    Link,         // it, or the program's folder holding it, is a symbolic link
    NotOwn,       // another user's, or others may write into it or into the folder holding it
    Unwritable,   // it cannot be made or opened
};
// A folder of the program's own in the user's state folder (the recovery
// copies, the journals), open: it and the program's folder holding it are
// not links, are the user's own, and no one else may write in them (anyone
// who could might plant files there for the program to take as its own: a
// recovery copy that a start writes into one of the user's files); it is
// 0700, made so where others may only read it. The folders above are the
// user's choice (a normal ~/.local/state is 0755 or 0700). -1, with why,
// when it is not such a folder: errno ENOENT when it is not there (why
// None), EPERM otherwise.
int openPrivateFolder(const QByteArray &folder, FolderProblem *why = nullptr);
// The same, made first where it is missing: the folders above as the umask
// makes them, the program's folder and this one 0700.
int makePrivateFolder(const QByteArray &folder, FolderProblem *why = nullptr);

// This host's name as a file name may hold it: a home shared between hosts
// gathers the recovery copies, the temporary files and the journals of
// all of them in one folder, and only this host's may be taken for
// abandoned.
QByteArray hostTag();
// True when no other process holds the file open at fd locked: a save
// keeps its recovery copy and its temporary file locked (flock) from
// their making to their removal. A file its save has just removed is not
// taken either. Takes the lock.
bool abandoned(int fd);

} // namespace FileIo

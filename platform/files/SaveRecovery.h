#pragma once
#include <QByteArray>
#include <functional>

struct stat;

// The recovery copies of in-place saves: the old contents of a file kept in
// the user's state folder while the save writes over it, and a log of what
// the save has written so far, so that a start can prove the file holds
// nothing but what the save left before it puts the old contents back.
namespace SaveRecovery {

using Progress = std::function<void(qint64 done, qint64 total)>;

// A copy being made, then held: open and locked from its making to its removal.
struct Copy {
    QByteArray path;   // of the copy; empty when there is none
    int fd = -1;
    qint64 logAt = 0;    // where the log of the written pieces begins
    qint64 pieces = 0;   // the pieces it has room to log
    qint64 size = 0;     // of the new contents

    Copy() = default;
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;
    // A save that ends unforeseen keeps its copy for the next start, which
    // leaves a file that holds the new contents as it is.
    ~Copy() { release(); }

    // Copies the old contents of the file open at `file` (its status st,
    // its real path target), and takes room to log new contents of newSize bytes.
    bool make(int file, const struct stat &st, const QByteArray &target, qint64 newSize, const Progress &progress);
    // Gone once the save is safely done or undone; unlinked before it is
    // unlocked, so no start can take it for abandoned in between.
    void remove();
    // Kept for the next start: unlocked.
    void release();
};

// Writes the new contents over the file from its start, in pieces; each
// piece is logged in the copy before it goes into the file.
class Overwrite
{
public:
    Overwrite(Copy &copy, int file);
    // Takes the next bytes of the new contents; false (and errno) when a
    // piece could not be logged or written.
    bool add(const char *data, qsizetype size);
    // Writes the last piece and cuts the file at the end of the new contents.
    bool finish();

private:
    bool flush();

    Copy &m_copy;
    int m_file;
    QByteArray m_piece;
    qint64 m_index = 0;     // of the piece being gathered
    qint64 m_written = 0;   // bytes written into the file
};

// Puts the copy's contents back into the file open at fd, when the file
// holds nothing but what its save wrote.
bool restoreFrom(int copy, int fd);

// Removes the recovery copies earlier saves of this file left behind.
void removeSupersededCopies(const struct stat *file, const QByteArray &real) noexcept;

} // namespace SaveRecovery

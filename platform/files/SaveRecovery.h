#pragma once
#include <QByteArray>
#include <functional>

struct stat;

// The recovery copies of in-place saves: the old contents of a file kept in
// the user's state folder while the save writes over it.
namespace SaveRecovery {

using Progress = std::function<void(qint64 done, qint64 total)>;

// What an in-place save is about to write: its length and SHA-256, so that
// a file found holding exactly these at the next start is known finished.
struct NewContents {
    qint64 size = 0;
    QByteArray sha256;   // in hex
};

// A copy being made, then held: open and locked from its making to its removal.
struct Copy {
    QByteArray path;   // of the copy; empty when there is none
    int fd = -1;

    Copy() = default;
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;
    // A save that ends unforeseen keeps its copy for the next start, which
    // leaves a file that holds the new contents as it is.
    ~Copy() { release(); }

    // Copies the old contents of the file open at `file` (its status st,
    // its real path target) and what the save will write.
    bool make(int file, const struct stat &st, const QByteArray &target, const NewContents &contents,
              const Progress &progress);
    // Gone once the save is safely done or undone; unlinked before it is
    // unlocked, so no start can take it for abandoned in between.
    void remove();
    // Kept for the next start: unlocked.
    void release();
};

// Moves the copy's modification time to now after each change our save
// makes to the file, so that the file's last change is never much later
// than the copy's: a start can tell a file another program changed since.
void touch(int copy);

// Puts the copy's contents back into the file open at fd.
bool restoreFrom(int copy, int fd);

// Removes the recovery copies earlier saves of this file left behind.
void removeSupersededCopies(const struct stat *file, const QByteArray &real) noexcept;

} // namespace SaveRecovery

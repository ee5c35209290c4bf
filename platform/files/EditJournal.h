#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "platform/files/Encoding.h"
#include "platform/files/FileIo.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Unsaved edits kept on disk as they are made, so that a crash, a kill or a
// power cut loses no more than the last moment of typing.
//
// A journal is a header and a run of records, each counted and checksummed:
//   "velloran journal 3\n"
//   record: <u64 payload length> <u8 kind> <payload> <u32 CRC-32 of kind and payload>
// A base record says what the edits apply to: the text read from or saved
// to a file (named, with its length, 128-bit XXH3 hash and encoding, not its
// text), or the whole text when no file holds it as it is. Edit records
// replace a range of that text, in Text positions. A later base starts the
// document afresh. The text a large edit puts in may come ahead of it in
// piece records, read from the window a slice at a time: each piece cuts
// what the pieces so far hold to its offset and adds its text, and the edit
// after them puts in what they hold followed by its own text. Pieces with no
// edit after them are an edit still being read: nothing of it applies.
// Numbers are little-endian, texts UTF-16LE, file names the bytes of the
// name. Journals of the earlier kinds are still read: the second names the
// text by its SHA-256 and has no pieces, the first has no encoding and no
// unsaved mark either.
namespace EditJournal {

// Milliseconds since the epoch.
qint64 now();

struct Base {
    qint64 time = 0;
    QString fileName;              // empty when the text was never read from or saved to a file
    qint64 length = 0;             // characters of the text
    QByteArray hash;               // of the text as UTF-16LE (hashOf; SHA-256 in journals of the earlier kinds)
    std::optional<QString> text;   // the text itself, when no file holds it
    Encoding encoding;             // the document's: the file is read back in it
    bool unsaved = false;          // the text itself is unsaved work (replace-all, taken back)
};

struct Edit {
    qint64 time = 0;
    qint64 position = 0;   // in the text as it was before this edit
    qint64 removed = 0;    // characters taken out from position
    QString added;         // put in their place
};

// A part of the text the next edit puts in, from offset on.
struct Piece {
    qint64 offset = 0;
    QString text;
};

QByteArray header();
QByteArray encode(const Base &base);
QByteArray encode(const Edit &edit);
QByteArray encode(const Piece &piece);
// The hash that names a base's text: XXH3's 128 bits, some twenty times
// faster than SHA-256 (the journal is the user's own private file: the
// hash tells the file changed since, it does not stand against an
// attacker). Stops early, giving nothing, once *stop is set (checked
// every megabyte).
QByteArray hashOf(QStringView text, const std::atomic<bool> *stop = nullptr);
// The hash of the journals of the earlier kinds.
QByteArray sha256Of(QStringView text);

// What a journal's bytes prove: its last base and the edits after it.
// Reading stops at the first record that is cut short, fails its checksum
// or makes no sense; `damaged` says that bytes were left there.
struct Contents {
    std::optional<Base> base;
    QList<Edit> edits;
    bool damaged = false;
    int kind = 0;   // of the header: 1, 2 or 3 (0 when it is none)
};
Contents parse(QByteArrayView bytes);

// The edits applied to `text` in order, as far as each fits in the text;
// *applied (when given) counts those that did.
QString replay(QString text, const QList<Edit> &edits, qsizetype *applied = nullptr);

// What the journal of a document a run left behind gives back.
struct Recovered {
    enum class Outcome {
        Recovered,      // text holds the document as last edited (up to the damage, when damaged)
        Nothing,        // no unsaved work was recorded (or no base yet): nothing to give back
        FileMissing,    // its base is a file that cannot be read now
        FileChanged,    // its base is a file that no longer holds the text the edits were made on
        Unreadable,     // not a journal, or damaged before its first base
    };
    Outcome outcome = Outcome::Unreadable;
    QString text;
    QString fileName;
    Encoding encoding;
    qint64 lastEdit = 0;
    bool damaged = false;
};
// `readFile` reads a base's file as the open command does, in the charset
// given (by detection when none: a journal of the first kind), and says in
// its Encoding* which encoding it read. A file base also matches when the
// file holds the text followed by one CR LF: a save writes the text and a
// CR LF after it.
using ReadFile = std::function<std::optional<QString>(const QString &, std::optional<Charset>, Encoding *)>;
Recovered recover(const Contents &contents, const ReadFile &readFile);

// Where journals are kept: $XDG_STATE_HOME/velloran/journal, or
// ~/.local/state/velloran/journal when XDG_STATE_HOME is unset.
QString folderPath();

// Why the journal folder cannot be used: the rules of every folder of the
// program's own (FileIo::makePrivateFolder).
using FolderProblem = FileIo::FolderProblem;

// The journal folder, opened once: everything after works on the open folder
// and never follows a name that might have been swapped for a link.
class Folder
{
public:
    // The folder at `path` (made 0700 when missing); nothing, and why in
    // *why, when it is not safe to use.
    static std::shared_ptr<Folder> open(const QString &path, FolderProblem *why);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    QString path() const { return m_path; }
    int fd() const { return m_fd; }

    // A journal another run left: no running copy holds it.
    struct LeftBehind {
        QByteArray name;
        QByteArray bytes;
        int fd = -1;   // open and locked until released, so that no other start takes it too
    };
    // Every journal no running copy holds, newest first. Files that are not
    // the user's own regular files with one link are left unread, and counted
    // in *refused; the user's own that cannot be read through (no read
    // permission, an input/output error, no memory for them) are counted in
    // *unreadable.
    std::vector<LeftBehind> leftBehind(int *refused, int *unreadable = nullptr);
    void remove(const QByteArray &name);
    static void release(LeftBehind &journal);

private:
    Folder() = default;
    QString m_path;
    int m_fd = -1;
};

// Writes one session's journal: a file made when the first record comes and
// removed by discard(). Small records are written at once on the caller's
// thread (a write into the page cache: a kill loses nothing written); large
// ones, and records that need work first (a hash of the whole text), are
// made and written on a worker thread, in order with the rest. What is
// written reaches the disk within half a second.
class Writer
{
public:
    explicit Writer(std::shared_ptr<Folder> folder);
    // Finishes what is queued; the journal stays.
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Starts a new journal file; false when it cannot be made (failed()).
    bool begin();
    bool hasFile() const { return bool(m_file); }
    void append(QByteArray record);
    // `make` runs on the worker after everything queued before it; what it
    // gives is written to the journal of that moment, when there is one.
    void post(std::function<QByteArray()> make);
    // The same, tied to no journal: discard() does not drop it.
    void postDetached(std::function<void()> work);
    // Removes the journal; what is queued for it is dropped.
    void discard();
    // Puts what is written to the journal of this moment on the disk now.
    void flushNow();
    // Set once a write failed: the journal is removed and nothing more is
    // written. Called once, on the thread that failed.
    std::function<void()> onFailure;
    bool failed() const { return m_failed.load(); }

private:
    struct File;
    struct Job {
        std::shared_ptr<File> file;
        std::function<QByteArray()> make;
    };
    void run();
    bool writeTo(File &file, const QByteArray &bytes);
    void fail(File &file);

    std::shared_ptr<Folder> m_folder;
    std::shared_ptr<File> m_file;   // the caller's view: the journal being written
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_dirty = false;
    bool m_stop = false;
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_syncFd{-1};
    std::thread m_worker;
};

} // namespace EditJournal

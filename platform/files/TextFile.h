#pragma once
#include "platform/files/Encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <limits>
#include <optional>

class QIODevice;

// Document files: text in one of the encodings of Encoding.h (code page
// 932 unless the bytes say otherwise) whose lines end in CR LF.
//
// A line here is a file line: reading ends one at a CR or a CR LF; an LF on
// its own stays inside the line. The text is every line followed by CR LF, so an empty file gives an
// empty text and a last line without a line end is given one.
namespace TextFile {

// Why a file could not be read or written.
enum class Error {
    None,
    NotFound,         // no such file
    FolderNotFound,   // the folder the file should be in is not there
    PathThroughFile,  // a part of the path that should be a folder is a file
    NoPermission,
    ReadOnlyPlace,    // a read-only file system
    IsFolder,
    NotRegularFile,   // a pipe, a device or a socket
    LinkLoop,
    UnsafeLink,       // a link another user left in a shared folder
    NameTooLong,
    TooLarge,         // more than the editor holds, or past the file-size limit
    OutOfMemory,
    ReadFailed,
    DecodeFailed,
    DiskFull,
    WriteFailed,
    NoRecoveryCopy,   // the old contents could not be kept before writing in place
    Other,
};

// The longest text the editor holds: the editing control counts positions
// in an int.
inline constexpr qint64 MaxTextSize = std::numeric_limits<int>::max() - 16;

// How far a read or a write has come, reported as it goes: done of total
// steps, where a step is a byte read, decoded or copied, or a character
// written; only their ratio means anything. Total is 0 while it is not
// known (a stream). A write reports done == total only once the file is
// safely on disk.
using Progress = std::function<void(qint64 done, qint64 total)>;

// The text of the file, or nothing (and why in *error) when it cannot be
// opened or read whole: a failed read gives nothing, never part of the
// file. A file is read up to the size it had when it was opened, in the
// encoding its bytes show (Encodings::detect) or in `chosen`; *encoding
// says which.
std::optional<QString> read(const QString &path, Error *error = nullptr, const Progress &progress = {},
                            Encoding *encoding = nullptr, std::optional<Charset> chosen = {});
// The same from an open device.
std::optional<QString> read(QIODevice &in, Error *error = nullptr, const Progress &progress = {},
                            Encoding *encoding = nullptr, std::optional<Charset> chosen = {});

// The bytes with the line rules applied: a lone CR becomes CR LF, and CR LF
// is added after a last line that has no line end.
QByteArray withLineEnds(QByteArray bytes);

// Writes text followed by CR LF, in the encoding. The file is replaced only once the whole
// new text is safely written, so a failure leaves the old file as it was.
// A file with other hard links, or in a folder that cannot take a new file
// beside it, is written in place; its old contents are first kept in the
// recovery folder, put back if the write fails, and put back at the next
// start if the program dies during it. Permissions are kept; a symbolic
// link writes the file it points to, unless it is another user's link in a
// shared sticky folder. A signal to end the program (EndSignals) stops the
// write between two pieces and undoes it, and the program ends once it is
// undone. False (and why in *error) on failure. *readsBack (when given)
// says whether the file, read in the encoding, gives the very text again:
// not when a character was written as a reference or a look-alike.
bool write(const QString &path, QStringView text, Error *error = nullptr, const Progress &progress = {},
           Encoding encoding = {}, bool *readsBack = nullptr);

// True when `bytes` of memory can be had at this moment: the address space
// takes them, and the machine has them without swapping (MemAvailable).
bool roomFor(qint64 bytes);

// Where in-place saves keep the old contents until they are done: the
// user's state folder.
QString recoveryFolder();
// What the start did with the saves an earlier run did not finish.
struct Recovery {
    QStringList restored;       // given their old contents back
    QStringList changedSince;   // written since by another program: left as they are, the copy kept
    // Their copy, of an earlier kind with no log of what the save wrote,
    // cannot tell a file the save left half written from one written since:
    // left as they are, the copy kept.
    QStringList cannotTell;
    QStringList notRestored;    // not reachable, or the copy could not be put back: the copy is kept
    // Not read, as another user could have planted them: the recovery
    // folder when it is a link, not the user's own or not 0700; copies (by
    // name) that are not the user's, not regular files or have other links.
    QString untrustedFolder;
    QStringList untrustedCopies;
};
// Puts back the old contents of every file whose in-place save did not
// finish, when the file is proved to hold nothing but what that save
// wrote; a file that already holds the whole new contents keeps them.
// Run at start, once no other copy of the program runs. A save that
// finishes removes every copy older saves of its file left.
Recovery restoreUnfinishedSaves();

} // namespace TextFile

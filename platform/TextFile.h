#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

class QIODevice;

// Document files: code page 932 text whose lines end in CR LF.
//
// Reading ends a line at a CR or a CR LF; an LF on its own stays inside the
// line. The text is every line followed by CR LF, so an empty file gives an
// empty text and a last line without a line end is given one.
namespace TextFile {

// The text of the file, or nothing when it cannot be opened. A read that
// fails part way gives the lines read before the failure.
std::optional<QString> read(const QString &path);
// The same from an open device.
QString read(QIODevice &in);

// The bytes with the line rules applied: a lone CR becomes CR LF, and CR LF
// is added after a last line that has no line end.
QByteArray withLineEnds(QByteArray bytes);

// Writes text followed by CR LF. The file is replaced only once the whole
// new text is safely written, so a failure leaves the old file as it was.
// A folder that cannot take a new file beside it is written in place, and
// the old contents are put back if that fails. Its permissions are kept; a
// symbolic link writes the file it points to. True on success.
bool write(const QString &path, QStringView text);

} // namespace TextFile

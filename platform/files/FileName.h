#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names as the system holds them, bytes, carried in a QString without
// loss. Qt decodes a name that is not valid UTF-8 (Shift_JIS names, as
// archives made on Windows leave them) to U+FFFD marks, and that name then
// names another file. Here each byte that is not part of valid UTF-8
// becomes a lone low surrogate, U+DC80 to U+DCFF, which no valid name
// decodes to, and is given back as that byte.
namespace FileName {

QString decode(QByteArrayView name);
QByteArray encode(QStringView name);

} // namespace FileName

#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes, read and written whole by the tests, benchmarks and fuzz
// targets.

// "<unreadable>" for a file that cannot be read, so that no comparison with
// an expected content (an empty one too) passes for a file that is not there.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Flushed: a program started next sees every byte.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

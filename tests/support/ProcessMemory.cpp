/*
 * Reads this process's memory figures from the kernel's /proc files and resets the recorded peak.
 */
#include "support/ProcessMemory.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace ProcessMemory {

qint64 statusBytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line "VmRSS:   5120 kB" is cut to "5120 kB", and its first word times 1024 gives
        // 5242880.
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

bool resetPeakRss()
{
    ::malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace ProcessMemory

#include "platform/TextFile.h"

#include "platform/Cp932.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const char lineEnd[] = "\r\n";

// Where the first CR not followed by LF stands, or end. Files written on
// Windows have none: they are passed over sixteen bytes at a time.
const char *firstLoneCr(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (end - p >= 17) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
        if (_mm_movemask_epi8(lone))
            break;
        p += 16;
    }
#endif
    for (; p != end; ++p) {
        if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            return p;
    }
    return end;
}

// Reads everything the device gives. On a failed read, keeps only the whole
// lines before it (up to and with the last line end); failed is then set.
QByteArray readAllBytes(QIODevice &in, bool &failed)
{
    failed = false;
    const qint64 expected = in.isSequential() ? 0 : qMax<qint64>(0, in.size() - in.pos());
    QByteArray bytes;
    // Room for the whole file and the line end that may be added after it.
    bytes.reserve(expected + 2);
    bytes.resize(expected > 0 ? expected : 65536);
    qsizetype filled = 0;
    for (;;) {
        qint64 n;
        if (filled < bytes.size()) {
            n = in.read(bytes.data() + filled, bytes.size() - filled);
        } else {
            // Full: grow only if there is more (a file that grew, a pipe).
            char more[65536];
            n = in.read(more, sizeof more);
            if (n > 0) {
                bytes.truncate(filled);
                bytes.append(more, n);
                bytes.resize(bytes.size() + qMax<qsizetype>(bytes.size(), 65536));
            }
        }
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        filled += n;
    }
    if (failed) {
        qsizetype keep = filled;
        while (keep > 0 && bytes[keep - 1] != '\r')
            --keep;
        if (keep > 0 && keep < filled && bytes[keep] == '\n')
            ++keep;
        filled = keep;
    }
    bytes.truncate(filled);
    return bytes;
}

// The real file behind path (symbolic links followed), or none.
bool statTarget(const QString &path, struct stat &st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool writeAll(QFileDevice &f, QStringView text)
{
    return Cp932::encode(text, f) && f.write(lineEnd, 2) == 2;
}

// Writing over the file itself, for a folder that cannot take a new file.
// Nothing is truncated until the new text is written; if that fails the old
// contents go back where they were (they fit: they were there before).
bool writeInPlace(const QString &path, QStringView text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    const QByteArray old = f.readAll();
    if (f.error() != QFileDevice::NoError || !f.seek(0))
        return false;
    bool ok = writeAll(f, text);
    const qint64 size = f.pos();
    ok = ok && f.resize(size) && ::fsync(f.handle()) == 0;
    if (!ok) {
        f.unsetError();
        if (f.seek(0))
            f.write(old);
        f.resize(old.size());
        ::fsync(f.handle());
    }
    return ok;
}

} // namespace

namespace TextFile {

QByteArray withLineEnds(QByteArray bytes)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return bytes;
    const char *const data = bytes.constData();
    qsizetype loneCr = 0;
    for (const char *p = firstLoneCr(data, data + n); p != data + n; ++p) {
        if (*p == '\r' && (p + 1 == data + n || p[1] != '\n'))
            ++loneCr;
    }
    const char last = data[n - 1];
    const bool ended = last == '\r' || (last == '\n' && n >= 2 && data[n - 2] == '\r');
    if (loneCr == 0) {
        if (!ended)
            bytes.append(lineEnd, 2);
        return bytes;
    }
    QByteArray out;
    out.resize(n + loneCr + (ended ? 0 : 2));
    char *o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        *o++ = data[i];
        if (data[i] == '\r' && (i + 1 == n || data[i + 1] != '\n'))
            *o++ = '\n';
    }
    if (!ended) {
        *o++ = '\r';
        *o++ = '\n';
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

QString read(QIODevice &in)
{
    bool failed = false;
    return Cp932::decode(withLineEnds(readAllBytes(in, failed)));
}

std::optional<QString> read(const QString &path)
{
    // Only a regular file (or a link to one) is a document: a pipe would
    // block the open for ever and a device like /dev/zero never ends.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(f);
}

bool write(const QString &path, QStringView text)
{
    struct stat old;
    const bool existed = statTarget(path, old);

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        // No new file can be made beside the old one: write over it.
        if (existed && S_ISREG(old.st_mode) && QFileInfo(path).isWritable())
            return writeInPlace(path, text);
        return false;
    }
    if (existed) {
        // The new file takes the old one's place: keep its owner and group
        // where we may (QSaveFile keeps the permission bits).
        if (::fchown(f.handle(), old.st_uid, old.st_gid) != 0) {
            // Not allowed to give it away: the group alone may still work.
            [[maybe_unused]] const int ignored = ::fchown(f.handle(), uid_t(-1), old.st_gid);
        }
    }
    if (!writeAll(f, text)) {
        f.cancelWriting();
        f.commit();
        return false;
    }
    return f.commit();
}

} // namespace TextFile

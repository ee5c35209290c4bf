#include "editor/ReplaceAll.h"

#include <cstring>
#include <vector>

namespace {

// Start positions of the non-overlapping occurrences of `pat` in `text`,
// leftmost first. The first character is looked for with the library's
// vectorised scan; past that a prefix automaton (Knuth-Morris-Pratt) takes
// over, so a text that keeps almost matching still costs one pass.
std::vector<qsizetype> occurrences(QStringView text, QStringView pat)
{
    std::vector<qsizetype> found;
    const qsizetype n = text.size();
    const qsizetype m = pat.size();
    if (m == 0 || m > n)
        return found;

    const char16_t *t = text.utf16();
    const char16_t *p = pat.utf16();

    // fail[q]: length of the longest proper prefix of pat[0, q] that is
    // also its suffix.
    std::vector<qsizetype> fail(m, 0);
    for (qsizetype q = 1, k = 0; q < m; ++q) {
        while (k > 0 && p[q] != p[k])
            k = fail[k - 1];
        if (p[q] == p[k])
            ++k;
        fail[q] = k;
    }

    const QChar first(p[0]);
    qsizetype i = 0;
    while (i <= n - m) {
        i = text.indexOf(first, i);
        if (i < 0 || i > n - m)
            break;
        if (std::memcmp(t + i, p, size_t(m) * sizeof(char16_t)) == 0) {
            found.push_back(i);
            i += m;
            continue;
        }
        // Partial match: follow the automaton from state 1 until it either
        // completes a match or falls back to nothing matched.
        qsizetype q = 1;
        ++i;
        while (i < n) {
            const char16_t c = t[i];
            while (q > 0 && c != p[q])
                q = fail[q - 1];
            if (c == p[q])
                ++q;
            ++i;
            if (q == m) {
                found.push_back(i - m);
                break;
            }
            if (q == 0)
                break;
        }
        if (i >= n)
            break;
    }
    return found;
}

} // namespace

QString replaceAll(const QString &text, QStringView search, QStringView replacement)
{
    const std::vector<qsizetype> at = occurrences(text, search);
    if (at.empty())
        return text;

    const qsizetype m = search.size();
    const qsizetype r = replacement.size();
    const qsizetype count = qsizetype(at.size());
    const qsizetype size = text.size() + count * (r - m);
    QString out(size, Qt::Uninitialized);

    const QChar *src = text.constData();
    QChar *dst = out.data();
    const QChar *rep = replacement.data();
    qsizetype from = 0;
    for (qsizetype pos : at) {
        std::memcpy(dst, src + from, size_t(pos - from) * sizeof(QChar));
        dst += pos - from;
        if (r > 0)
            std::memcpy(dst, rep, size_t(r) * sizeof(QChar));
        dst += r;
        from = pos + m;
    }
    std::memcpy(dst, src + from, size_t(text.size() - from) * sizeof(QChar));
    return out;
}

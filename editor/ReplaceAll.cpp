#include "editor/ReplaceAll.h"

#include <cstring>
#include <vector>

namespace {

// Knuth-Morris-Pratt from position i with nothing matched yet: appends the
// start of every non-overlapping occurrence from there on. One pass whatever
// the text.
void prefixAutomaton(const char16_t *t, qsizetype n, const char16_t *p, qsizetype m, qsizetype i,
                     std::vector<qsizetype> &found)
{
    // fail[q]: length of the longest proper prefix of p[0, q] that is also
    // its suffix.
    std::vector<qsizetype> fail(m, 0);
    for (qsizetype q = 1, k = 0; q < m; ++q) {
        while (k > 0 && p[q] != p[k])
            k = fail[k - 1];
        if (p[q] == p[k])
            ++k;
        fail[q] = k;
    }
    qsizetype q = 0;
    for (; i < n; ++i) {
        const char16_t c = t[i];
        while (q > 0 && c != p[q])
            q = fail[q - 1];
        if (c == p[q])
            ++q;
        if (q == m) {
            found.push_back(i + 1 - m);
            q = 0;   // occurrences do not overlap
        }
    }
}

// Start positions of the non-overlapping occurrences of pat in text, leftmost
// first. Candidates are positions where both the first and the last character
// of pat stand; each is checked in full. Should the
// checking grow beyond the length of the text (a text that keeps almost
// matching), the prefix automaton finishes the job, so the whole stays linear.
std::vector<qsizetype> occurrences(QStringView text, QStringView pat)
{
    std::vector<qsizetype> found;
    const qsizetype n = text.size();
    const qsizetype m = pat.size();
    if (m == 0 || m > n)
        return found;

    const char16_t *t = text.utf16();
    const char16_t *p = pat.utf16();
    const char16_t first = p[0];
    const char16_t last = p[m - 1];
    const qsizetype lastStart = n - m;   // the last position an occurrence can start at
    const size_t middleBytes = m > 2 ? size_t(m - 2) * sizeof(char16_t) : 0;
    qsizetype budget = n + 64;           // characters the checks may still compare

    // True when pat occurs at i (whose first and last characters match).
    auto matchesAt = [&](qsizetype i) {
        budget -= m;
        return middleBytes == 0 || std::memcmp(t + i + 1, p + 1, middleBytes) == 0;
    };

    qsizetype i = 0;
    while (i <= lastStart) {
        if (t[i] == first && t[i + m - 1] == last) {
            if (budget < 0) {
                prefixAutomaton(t, n, p, m, i, found);
                return found;
            }
            if (matchesAt(i)) {
                found.push_back(i);
                i += m;
                continue;
            }
        }
        ++i;
    }
    return found;
}

} // namespace

QString ReplaceAll::replaceAll(const QString &text, QStringView search, QStringView replacement)
{
    const std::vector<qsizetype> at = occurrences(text, search);
    if (at.empty())
        return text;

    const qsizetype m = search.size();
    const qsizetype r = replacement.size();
    const qsizetype size = text.size() + qsizetype(at.size()) * (r - m);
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

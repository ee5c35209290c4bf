#include "platform/text/DocumentText.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace DocumentText {

namespace {
bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Characters that are never special: the quick test of the common case.
bool quick(char16_t c)
{
    return c > u'\r' && c != ParagraphBreak && c != JoinedBreak && c != 0xFDD0 && c != 0xFDD1;
}
} // namespace

void appendBreak(QList<BreakRun> &runs, Break kind, qsizetype count)
{
    if (count <= 0)
        return;
    if (!runs.isEmpty() && runs.last().kind == kind)
        runs.last().count += count;
    else
        runs.append({kind, count});
}

QChar standInFor(char16_t original)
{
    switch (original) {
    case u'\r':
        return QChar(0x240D);   // SYMBOL FOR CARRIAGE RETURN
    case ParagraphBreak:
        return QChar(0x00B6);   // PILCROW SIGN
    case JoinedBreak:
        return QChar(0x2424);   // SYMBOL FOR NEWLINE
    default:
        return QChar(0xFFFD);
    }
}

bool needsStandIn(char16_t c)
{
    // The document turns CR, LF and U+2029 into paragraph breaks and
    // U+FDD0/U+FDD1 into frame marks; U+2028 is its JoinedBreak.
    return c == u'\r' || c == ParagraphBreak || c == JoinedBreak || c == 0xFDD0 || c == 0xFDD1;
}

bool canCutAt(QStringView run, qsizetype i)
{
    if (i <= 0 || i >= run.size())
        return false;
    const char16_t before = run[i - 1].unicode();
    const char16_t at = run[i].unicode();
    if (before == JoinedBreak || at == JoinedBreak)
        return false;   // a piece would start or end with an empty line
    if (isHigh(before) && isLow(at))
        return false;
    if (before == 0x200D || at == 0x200D || (at >= 0xFE00 && at <= 0xFE0F))
        return false;   // joiner and variation selectors hold to their neighbours
    const QChar::Category cat = QChar::category(char32_t(at));
    return cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining && cat != QChar::Mark_Enclosing;
}

namespace {
// One bit per character of the first plane: whether it needs shaping.
struct ShapingTable {
    std::array<quint64, 0x10000 / 64> bits{};
    ShapingTable()
    {
        for (char32_t c = 0; c < 0x10000; ++c) {
            const QChar::Category cat = QChar::category(c);
            const bool needs = QChar::isSurrogate(c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)
                               || cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining
                               || cat == QChar::Mark_Enclosing;
            bits[c >> 6] |= quint64(needs) << (c & 63);
        }
    }
};
} // namespace

bool needsShaping(QStringView text)
{
    static const ShapingTable table;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    // One lookup and no branch per character: in Japanese text the kinds of
    // character follow in no order a branch could guess, and a whole text is
    // read each time one is set.
    while (p < end) {
        const char16_t *const stop = p + std::min<qsizetype>(end - p, 4096);
        quint64 any = 0;
        for (; p < stop; ++p)
            any |= table.bits[*p >> 6] >> (*p & 63);
        if (any & 1)
            return true;
    }
    return false;
}

bool drawnAloneBefore(QStringView paragraph, qsizetype at)
{
    bool scriptBefore = false;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const QChar c = paragraph[i];
        if (c.isSurrogate())
            return false;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return false;
        default:
            break;
        }
        if (i < at && c.script() > QChar::Script_Common)
            scriptBefore = true;
    }
    return scriptBefore;
}

QList<qsizetype> cutPoints(QStringView run, qsizetype bound)
{
    QList<qsizetype> cuts;
    qsizetype start = 0;
    while (run.size() - start > bound) {
        const qsizetype last = start + bound;
        const qsizetype first = start + bound / 2;
        qsizetype cut = -1;
        for (qsizetype i = last; i > first; --i) {
            const char16_t prev = run[i - 1].unicode();
            if ((prev == u' ' || prev == u'>' || prev == u'\t' || prev == 0x3001 || prev == 0x3002)
                && canCutAt(run, i)) {
                cut = i;
                break;
            }
        }
        for (qsizetype i = last; cut < 0 && i > first; --i) {
            if (canCutAt(run, i))
                cut = i;
        }
        if (cut < 0) {
            // A run of marks: anywhere but inside a surrogate pair.
            cut = isHigh(run[last - 1].unicode()) && isLow(run[last].unicode()) ? last - 1 : last;
        }
        cuts.append(cut);
        start = cut;
    }
    return cuts;
}

Converted toDocument(const QString &text, qsizetype bound, qsizetype piece)
{
    piece = std::clamp<qsizetype>(piece, 1, bound);
    Converted out;
    const qsizetype n = text.size();
    const char16_t *src = reinterpret_cast<const char16_t *>(text.constData());

    // The common case: nothing special, no bare LF, no long run. The text is
    // shared, not copied.
    {
        qsizetype runStart = 0;
        qsizetype crlf = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = src[i];
            if (quick(c))
                continue;
            if (c == u'\r' && i + 1 < n && src[i + 1] == u'\n') {
                if (i - runStart > bound)
                    break;
                ++crlf;
                ++i;
                runStart = i + 1;
                continue;
            }
            if (c < u'\n' || c == 0x0B || c == 0x0C)
                continue;
            break;
        }
        if (i == n && n - runStart <= bound) {
            out.text = text;
            out.keepsCrLf = true;
            appendBreak(out.breaks, Break::CrLf, crlf);
            return out;
        }
    }

    QString doc(n + n / (piece / 2 + 1) + 1, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(doc.data());
    char16_t *d = dst;
    // Start of the current run in the document text.
    char16_t *run = d;
    auto endRun = [&] {
        const qsizetype length = d - run;
        if (length > bound) {
            const QList<qsizetype> cuts = cutPoints(QStringView(run, length), piece);
            // The run moves right by one unit per cut (the text has room:
            // every piece but the last is longer than half a piece);
            // stand-ins after a cut move with it.
            const qsizetype grow = cuts.size();
            const qsizetype runOffset = run - dst;
            // Shift from the end backwards.
            qsizetype from = length;
            for (qsizetype k = grow; k > 0; --k) {
                const qsizetype cut = cuts[k - 1];
                std::copy_backward(run + cut, run + from, run + from + k);
                run[cut + k - 1] = ParagraphBreak;
                from = cut;
            }
            // Stand-ins inside the run, from its last backwards.
            for (qsizetype s = out.standIns.size() - 1; s >= 0 && out.standIns[s].offset >= runOffset; --s) {
                const qsizetype local = out.standIns[s].offset - runOffset;
                out.standIns[s].offset += std::upper_bound(cuts.begin(), cuts.end(), local) - cuts.begin();
            }
            d += grow;
            appendBreak(out.breaks, Break::Soft, grow);
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (quick(c) || (c < u'\r' && c != u'\n')) {
            *d++ = c;
            continue;
        }
        if (c == u'\r' && i + 1 < n && src[i + 1] == u'\n') {
            endRun();
            appendBreak(out.breaks, Break::CrLf);
            *d++ = ParagraphBreak;
            run = d;
            ++i;
        } else if (c == u'\n') {
            endRun();
            appendBreak(out.breaks, Break::Lf);
            *d++ = ParagraphBreak;
            run = d;
        } else {
            out.standIns.append({qsizetype(d - dst), c});
            *d++ = standInFor(c).unicode();
        }
    }
    endRun();
    doc.truncate(d - dst);
    out.text = std::move(doc);
    return out;
}

namespace {
// Per character of the first plane, whether a line holding it may look
// different in a paragraph with other lines: right-to-left text and
// direction marks take the paragraph's direction, and what lies beyond the
// first plane may be shaped with its neighbours.
struct AloneTable {
    std::array<quint64, 0x10000 / 64> bits{};
    AloneTable()
    {
        for (char32_t c = 0x0590; c < 0x10000; ++c) {
            const bool alone = c < 0x0900 || (c >= 0xFB1D && c < 0xFE00) || (c >= 0xFE70 && c < 0xFF00)
                               || (c >= 0xD800 && c < 0xE000) || c == 0x200E || c == 0x200F
                               || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
            bits[c >> 6] |= quint64(alone) << (c & 63);
        }
    }
    bool any(const char16_t *p, const char16_t *end) const
    {
        quint64 found = 0;
        for (; p < end; ++p)
            found |= bits[*p >> 6] >> (*p & 63);
        return found & 1;
    }
};

const AloneTable &aloneTable()
{
    static const AloneTable table;
    return table;
}

struct Paragraph {
    qsizetype start;
    qsizetype length;
    Break after;    // the break that ends it; the last one's is never read
    bool joinable;
};
} // namespace

qsizetype paragraphsAtMost(QStringView text)
{
    const AloneTable &alone = aloneTable();
    qsizetype crlf = 0, lf = 0;
    qsizetype own = 0;                      // paragraphs of lines that share none
    qsizetype shared = 0, sharedChars = 0;  // lines that may share one, breaks included
    const char16_t *const p = text.utf16();
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        qsizetype end = nl < 0 ? text.size() : nl;
        if (nl >= 0) {
            if (nl > start && p[nl - 1] == u'\r') {
                --end;
                ++crlf;
            } else {
                ++lf;
            }
        }
        const qsizetype length = end - start;
        if (length > CutBound)
            own += length / (CutPiece / 2) + 1;   // every cut piece is at least half a piece long
        else if (length >= CutPiece || alone.any(p + start, p + end))
            ++own;
        else {
            ++shared;
            sharedChars += length + 1;
        }
        if (nl < 0)
            break;
        start = nl + 1;
    }
    // Each run of lines that may share paragraphs ends at a line of its own or
    // at a break of the other kind. In a run, a paragraph is closed by its line
    // count or by the next line not fitting: two in a row hold more than
    // CutPiece characters.
    const qsizetype runs = own + qMin(crlf, lf) + 1;
    return own + runs + shared / JoinLines + 2 * sharedChars / CutPiece;
}

void joinShortLines(Converted &c, std::optional<Break> only, int lines, qsizetype chars)
{
    qsizetype crlf = 0;
    qsizetype lf = 0;
    for (const BreakRun &r : c.breaks) {
        if (r.kind == Break::CrLf)
            crlf += r.count;
        else if (r.kind == Break::Lf)
            lf += r.count;
    }
    if (crlf + lf == 0 || lines < 2 || only == Break::Soft)
        return;
    const Break kind = only.value_or(crlf >= lf ? Break::CrLf : Break::Lf);
    const QStringView src(c.text);
    const qsizetype separator = c.keepsCrLf ? 2 : 1;

    std::vector<Paragraph> paragraphs;
    paragraphs.reserve(size_t(crlf + lf) + 1);
    {
        const AloneTable &alone = aloneTable();
        qsizetype runIndex = 0;
        qsizetype leftInRun = c.breaks.isEmpty() ? 0 : c.breaks[0].count;
        Break before = Break::CrLf;
        qsizetype start = 0;
        const char16_t *const p = src.utf16();
        for (;;) {
            // Text that kept its CR LFs has no other CR.
            qsizetype end = src.indexOf(QChar(c.keepsCrLf ? u'\r' : ParagraphBreak), start);
            if (end < 0)
                end = src.size();
            Break after = Break::CrLf;
            if (end < src.size()) {
                while (leftInRun == 0 && runIndex + 1 < c.breaks.size())
                    leftInRun = c.breaks[++runIndex].count;
                if (leftInRun > 0) {
                    after = c.breaks[runIndex].kind;
                    --leftInRun;
                }
            }
            const bool joinable = before != Break::Soft && after != Break::Soft && end - start < chars
                                  && !alone.any(p + start, p + end);
            paragraphs.push_back({start, end - start, after, joinable});
            if (end >= src.size())
                break;
            before = after;
            start = end + separator;
        }
    }

    // Most often, in a text of cut runs, no two lines can share a paragraph.
    bool anyPair = false;
    for (size_t k = 0; k + 1 < paragraphs.size() && !anyPair; ++k)
        anyPair = paragraphs[k].after == kind && paragraphs[k].joinable && paragraphs[k + 1].joinable;
    if (!anyPair)
        return;

    // Text with ParagraphBreaks takes its JoinedBreaks in place, one for
    // one; text that kept its CR LFs is copied without them.
    QString text;
    if (c.keepsCrLf)
        text = QString(src.size(), Qt::Uninitialized);
    else
        text = std::move(c.text);
    char16_t *const dst = reinterpret_cast<char16_t *>(text.data());
    const char16_t *const from = c.keepsCrLf ? src.utf16() : dst;
    char16_t *d = dst;
    QList<BreakRun> breaks;
    std::vector<qint8> counts;
    bool anyJoined = false;
    int inGroup = 1;
    qsizetype groupChars = paragraphs[0].length;
    for (size_t k = 0; k < paragraphs.size(); ++k) {
        const Paragraph &p = paragraphs[k];
        if (c.keepsCrLf)
            d = std::copy(from + p.start, from + p.start + p.length, d);
        else
            d = dst + p.start + p.length;
        if (k + 1 == paragraphs.size()) {
            counts.push_back(qint8(inGroup - 1));
            break;
        }
        const Paragraph &next = paragraphs[k + 1];
        const bool join = p.after == kind && p.joinable && next.joinable && inGroup < lines
                          && groupChars + 1 + next.length <= chars;
        if (join) {
            *d++ = JoinedBreak;
            ++inGroup;
            groupChars += 1 + next.length;
            anyJoined = true;
        } else {
            *d++ = ParagraphBreak;
            appendBreak(breaks, p.after);
            counts.push_back(qint8(inGroup - 1));
            inGroup = 1;
            groupChars = next.length;
        }
    }
    if (!anyJoined) {
        if (!c.keepsCrLf)
            c.text = std::move(text);   // as it was: no break was changed
        return;
    }
    // A JoinedBreak takes the place of a ParagraphBreak: stand-ins keep their
    // offsets. Text that kept its CR LFs has none.
    text.truncate(d - dst);
    c.text = std::move(text);
    c.keepsCrLf = false;
    c.breaks = std::move(breaks);
    c.joined = kind;
    c.joinedCounts = std::move(counts);
}

QString toText(QStringView raw, const QList<BreakRun> &breaks, const QList<StandIn> &standIns, Break joined)
{
    const qsizetype n = raw.size();
    qsizetype grow = 0;
    qsizetype listed = 0;
    for (const BreakRun &r : breaks) {
        grow += r.count * textExcess(r.kind);
        listed += r.count;
    }
    // Both kinds of break counted in one pass, which the compiler vectorises.
    qsizetype present = 0;
    qsizetype joinedBreaks = 0;
    for (const char16_t c : std::u16string_view(reinterpret_cast<const char16_t *>(raw.data()), size_t(n))) {
        present += c == ParagraphBreak;
        joinedBreaks += c == JoinedBreak;
    }
    // Breaks beyond those listed are taken for CR LF.
    if (present > listed)
        grow += present - listed;
    grow += joinedBreaks * textExcess(joined);
    if (present == 0 && joinedBreaks == 0 && standIns.isEmpty())
        return raw.toString();
    QString out(n + grow, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    char16_t *d = dst;
    const char16_t *src = reinterpret_cast<const char16_t *>(raw.data());
    qsizetype runIndex = 0;
    qsizetype leftInRun = breaks.isEmpty() ? 0 : breaks[0].count;
    qsizetype nextStandIn = 0;
    qsizetype nextParagraph = -1;
    qsizetype nextJoined = -1;
    qsizetype i = 0;
    while (i < n) {
        // Copy up to the next break or stand-in whole.
        const qsizetype standIn = nextStandIn < standIns.size() ? standIns[nextStandIn].offset : n;
        const char16_t *from = src + i;
        const char16_t *limit = src + std::min(standIn, n);
        // The next break of either kind, each found by Qt's vectorised search.
        if (nextParagraph < i)
            nextParagraph = present == 0 ? n : raw.indexOf(QChar(ParagraphBreak), i);
        if (nextJoined < i)
            nextJoined = joinedBreaks == 0 ? n : raw.indexOf(QChar(JoinedBreak), i);
        if (nextParagraph < 0)
            nextParagraph = n;
        if (nextJoined < 0)
            nextJoined = n;
        const char16_t *stop = src + std::min({nextParagraph, nextJoined, qsizetype(limit - src)});
        d = std::copy(from, stop, d);
        i = stop - src;
        if (i >= n)
            break;
        const bool isBreak = src[i] == ParagraphBreak || src[i] == JoinedBreak;
        if (i == standIn && !isBreak) {
            *d++ = standIns[nextStandIn++].original;
            ++i;
            continue;
        }
        if (i == standIn)
            ++nextStandIn;   // a stand-in cannot be a break: ignore the stray entry
        Break kind = joined;
        if (src[i] == ParagraphBreak) {
            while (leftInRun == 0 && runIndex + 1 < breaks.size())
                leftInRun = breaks[++runIndex].count;
            kind = leftInRun > 0 ? breaks[runIndex].kind : Break::CrLf;
            if (leftInRun > 0)
                --leftInRun;
        }
        switch (kind) {
        case Break::CrLf:
            *d++ = u'\r';
            *d++ = u'\n';
            break;
        case Break::Lf:
            *d++ = u'\n';
            break;
        case Break::Soft:
            break;
        }
        ++i;
    }
    out.truncate(d - dst);
    return out;
}

} // namespace DocumentText

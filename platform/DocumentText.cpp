#include "platform/DocumentText.h"

#include <QChar>

#include <algorithm>
#include <array>

namespace DocumentText {

namespace {
constexpr char16_t LineSeparator = 0x2028;

bool isHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Characters that are never special: the quick test of the common case.
bool quick(char16_t c)
{
    return c > u'\r' && c != ParagraphBreak && c != LineSeparator && c != 0xFDD0 && c != 0xFDD1;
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
    case LineSeparator:
        // Draws as a new line, as it should.
        return QChar(LineSeparator);
    default:
        return QChar(0xFFFD);
    }
}

bool needsStandIn(char16_t c)
{
    // The document turns CR, LF and U+2029 into paragraph breaks, U+2028 into
    // a line of the paragraph, U+FDD0/U+FDD1 into frame marks.
    return c == u'\r' || c == ParagraphBreak || c == LineSeparator || c == 0xFDD0 || c == 0xFDD1;
}

bool canCutAt(QStringView run, qsizetype i)
{
    if (i <= 0 || i >= run.size())
        return false;
    const char16_t before = run[i - 1].unicode();
    const char16_t at = run[i].unicode();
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

QString toText(QStringView raw, const QList<BreakRun> &breaks, const QList<StandIn> &standIns)
{
    const qsizetype n = raw.size();
    qsizetype grow = 0;
    qsizetype listed = 0;
    for (const BreakRun &r : breaks) {
        grow += r.count * textExcess(r.kind);
        listed += r.count;
    }
    // Breaks beyond those listed are taken for CR LF.
    const qsizetype present = raw.count(QChar(ParagraphBreak));
    if (present > listed)
        grow += present - listed;
    if (present == 0 && standIns.isEmpty())
        return raw.toString();
    QString out(n + grow, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    char16_t *d = dst;
    const char16_t *src = reinterpret_cast<const char16_t *>(raw.data());
    qsizetype runIndex = 0;
    qsizetype leftInRun = breaks.isEmpty() ? 0 : breaks[0].count;
    qsizetype nextStandIn = 0;
    qsizetype i = 0;
    while (i < n) {
        // Copy up to the next break or stand-in whole.
        const qsizetype standIn = nextStandIn < standIns.size() ? standIns[nextStandIn].offset : n;
        const char16_t *from = src + i;
        const char16_t *limit = src + std::min(standIn, n);
        const char16_t *stop = std::find(from, limit, ParagraphBreak);
        d = std::copy(from, stop, d);
        i = stop - src;
        if (i >= n)
            break;
        if (i == standIn && src[i] != ParagraphBreak) {
            *d++ = standIns[nextStandIn++].original;
            ++i;
            continue;
        }
        if (i == standIn)
            ++nextStandIn;   // a stand-in cannot be a break: ignore the stray entry
        while (leftInRun == 0 && runIndex + 1 < breaks.size())
            leftInRun = breaks[++runIndex].count;
        const Break kind = leftInRun > 0 ? breaks[runIndex].kind : Break::CrLf;
        if (leftInRun > 0)
            --leftInRun;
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

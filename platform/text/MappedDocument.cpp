// The editing control's document model: Text and positions read through the
// document's paragraphs and their kinds of break, and the edits that keep
// the breaks, the joined lines and the offsets right.
#include "platform/text/MappedDocument.h"

#include "platform/text/NoEdit.h"
#include "platform/text/RichTextBoxParts.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

using DocumentText::Break;
using DocumentText::JoinedBreak;
using DocumentText::ParagraphBreak;
using RichTextBoxParts::BreakKindProperty;
using RichTextBoxParts::OriginalCharProperty;
using RichTextBoxParts::textLengthOf;
using RichTextBoxParts::standInFormat;
using RichTextBoxParts::withBreakKind;

bool hasOtherBreaks(const DocumentText::Converted &c)
{
    for (const auto &r : c.breaks) {
        if (r.kind != Break::CrLf)
            return true;
    }
    return false;
}

// The paragraph holding pos; the last one for the document's end.
QTextBlock blockAt(const QTextDocument *doc, int pos)
{
    const QTextBlock b = doc->findBlock(pos);
    return b.isValid() ? b : doc->lastBlock();
}

} // namespace

MappedDocument::MappedDocument(QTextDocument *doc)
    : m_doc(doc)
{
    // A document tells of its changes only once it has a layout, which it
    // makes when first asked for it.
    doc->documentLayout();
    m_contentsChange = QObject::connect(doc, &QTextDocument::contentsChange, doc,
                                        [this](int position, int removed, int added) { onContentsChange(position, removed, added); });
}

MappedDocument::~MappedDocument()
{
    QObject::disconnect(m_contentsChange);
}

// ---- Transactions and what edits touched

void MappedDocument::beginEdit()
{
    ++m_openEdits;
    // Paragraphs added or taken out since the last edit told of: the
    // offsets cannot say where.
    if (m_offsetsValid && m_doc->blockCount() != m_expectedBlocks) {
        m_offsetsValid = false;
        m_pending.reset();
    }
}

std::optional<MappedDocument::Touched> MappedDocument::endEdit()
{
    Q_ASSERT(m_openEdits > 0);
    if (--m_openEdits > 0)
        return std::nullopt;
    if (m_offsetsValid)
        sync();
    if (!m_touched)
        return std::nullopt;
    const Touched touched{blockAt(m_doc, m_touched->from.position()).blockNumber(),
                          blockAt(m_doc, m_touched->to.position()).blockNumber()};
    m_touched.reset();
    return touched;
}

void MappedDocument::Range::widen(QTextDocument *doc, std::optional<Range> &range, int from, int to)
{
    if (!range) {
        // The start stays before text put in there; the end goes after it.
        range.emplace(Range{QTextCursor(doc), QTextCursor(doc)});
        range->from.setKeepPositionOnInsert(true);
        range->from.setPosition(from);
        range->to.setPosition(to);
        return;
    }
    if (from < range->from.position())
        range->from.setPosition(from);
    if (to > range->to.position())
        range->to.setPosition(to);
}

void MappedDocument::touch(int from, int to)
{
    m_joinedCache = JoinedCache();
    // The document may tell of a format change beyond its end (redo of a
    // stand-in's format at the end).
    const int end = m_doc->characterCount() - 1;
    from = qBound(0, from, end);
    to = qBound(from, to, end);
    if (m_openEdits > 0)
        Range::widen(m_doc, m_touched, from, to);
    if (!m_offsetsValid)
        return;   // read again whole when next read
    if (!m_pending)
        m_pendingBlocks = m_offsets.size();
    Range::widen(m_doc, m_pending, from, to);
    m_expectedBlocks = m_doc->blockCount();
}

void MappedDocument::edited(int from, int to)
{
    touch(from, to);
}

void MappedDocument::onContentsChange(int position, int /*removed*/, int added)
{
    // The document tells of its edits once its outermost edit block is
    // closed, all of them as one range: those the primitives told already,
    // and any the widget let Qt make.
    touch(position, position + added);
    if (m_offsetsValid)
        sync();
}

// ---- The offsets

void MappedDocument::sync() const
{
    if (!m_offsetsValid || m_doc->blockCount() != m_expectedBlocks) {
        rebuild();   // not valid, or an edit no one told of
        return;
    }
    if (!m_pending)
        return;
    // The paragraphs from the one holding the edits' start to the one after
    // their end stand for the ones the edits replaced, as many fewer as the
    // document has lost; those before and after them kept their breaks.
    const Range pending = *std::exchange(m_pending, std::nullopt);
    const QTextBlock from = blockAt(m_doc, pending.from.position());
    QTextBlock to = blockAt(m_doc, pending.to.position());
    if (to.next().isValid())
        to = to.next();
    const int removed = to.blockNumber() - from.blockNumber() + 1 - (m_doc->blockCount() - m_pendingBlocks);
    if (!replaceSteps(from, to, removed))
        rebuild();
}

bool MappedDocument::replaceSteps(const QTextBlock &from, const QTextBlock &to, int removed) const
{
    const int first = from.blockNumber();
    const int last = to.blockNumber();
    if (last < first || removed < 1 || first + removed > m_offsets.size())
        return false;
    std::vector<qint8> steps;
    std::vector<qint8> joined;
    steps.reserve(size_t(last - first) + 1);
    for (QTextBlock b = from;; b = b.next()) {
        steps.push_back(stepBefore(b));
        if (countsJoined())
            joined.push_back(joinedStepBefore(b));
        if (b == to)
            break;
    }
    // Typing inside a paragraph changes no break: the offsets stay as they are.
    auto update = [&](TextOffsets &offsets, const std::vector<qint8> &now) {
        bool same = removed == int(now.size());
        if (same) {
            size_t i = 0;
            offsets.forEachStep(first, last, [&](int step) { same = same && step == now[i++]; });
        }
        if (!same)
            offsets.replace(first, removed, now);
    };
    update(m_offsets, steps);
    if (countsJoined())
        update(m_joinedOffsets, joined);
    return true;
}

void MappedDocument::rebuild() const
{
    ++m_wholeReads;
    std::vector<qint8> steps;
    std::vector<qint8> joined;
    steps.reserve(size_t(m_doc->blockCount()));
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        steps.push_back(stepBefore(b));
        if (countsJoined())
            joined.push_back(joinedStepBefore(b));
    }
    m_offsets.assign(steps);
    if (countsJoined())
        m_joinedOffsets.assign(joined);
    m_offsetsValid = true;
    m_pending.reset();
    m_expectedBlocks = m_doc->blockCount();
}

bool MappedDocument::offsetsMatchDocument() const
{
    sync();
    if (m_offsets.size() != m_doc->blockCount())
        return false;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        const int k = b.blockNumber();
        if (m_offsets.step(k) != stepBefore(b) || (countsJoined() && m_joinedOffsets.step(k) != joinedStepBefore(b)))
            return false;
    }
    return true;
}

void MappedDocument::assignOffsets(const DocumentText::Converted &converted)
{
    m_pending.reset();
    std::vector<qint8> steps;
    steps.reserve(size_t(m_doc->blockCount()));
    steps.push_back(0);
    for (const auto &run : converted.breaks)
        steps.insert(steps.end(), size_t(run.count), qint8(DocumentText::textExcess(run.kind)));
    const bool joinedRight = !countsJoined() || converted.joinedCounts.size() == steps.size();
    if (int(steps.size()) != m_doc->blockCount() || !joinedRight) {
        rebuild();   // read from the document
        return;
    }
    if (countsJoined()) {
        std::vector<qint8> joined(steps.size());
        std::copy(converted.joinedCounts.begin(), converted.joinedCounts.end() - 1, joined.begin() + 1);
        m_joinedOffsets.assign(joined);
    }
    m_offsets.assign(steps);
    m_offsetsValid = true;
    m_expectedBlocks = m_doc->blockCount();
}

Break MappedDocument::breakBefore(const QTextBlock &block) const
{
    if (!m_mayHoldOtherBreaks)
        return Break::CrLf;
    const int index = block.blockFormatIndex();
    if (index < 0)
        return Break::CrLf;
    if (size_t(index) >= m_kindOfFormat.size())
        m_kindOfFormat.resize(index + 1, -1);
    qint8 &kind = m_kindOfFormat[index];
    if (kind < 0) {
        const QVariant v = block.blockFormat().property(BreakKindProperty);
        kind = qint8(v.isValid() ? v.toInt() : int(Break::CrLf));
    }
    return Break(kind);
}

qint8 MappedDocument::stepBefore(const QTextBlock &block) const
{
    // The first paragraph has no break before it.
    return block.previous().isValid() ? qint8(DocumentText::textExcess(breakBefore(block))) : 0;
}

qint8 MappedDocument::joinedStepBefore(const QTextBlock &block) const
{
    const QTextBlock before = block.previous();
    if (!before.isValid())
        return 0;
    // Reading joins no more than JoinLines lines, and an edit that makes two
    // paragraphs one parts their joined lines (a drop just after): at most
    // the lines of one such paragraph come together with another's.
    static_assert(2 * DocumentText::JoinLines <= TextOffsets::MaxStep);
    const int count = joinedIn(before);
    Q_ASSERT(count <= 2 * DocumentText::JoinLines);
    return qint8(count);
}

int MappedDocument::joinedIn(const QTextBlock &block, int length) const
{
    if (!m_joinedKind || length == 0)
        return 0;
    // Positions are read again and again in the caret's paragraph: its
    // JoinedBreaks are kept until it changes.
    JoinedCache &cache = m_joinedCache;
    if (cache.position != block.position() || cache.revision != block.revision() || cache.length != block.length()) {
        const QString text = block.text();
        cache.offsets.clear();
        for (qsizetype i = text.indexOf(QChar(JoinedBreak)); i >= 0; i = text.indexOf(QChar(JoinedBreak), i + 1))
            cache.offsets.push_back(int(i));
        cache.position = block.position();
        cache.revision = block.revision();
        cache.length = block.length();
    }
    if (length < 0)
        return int(cache.offsets.size());
    return int(std::lower_bound(cache.offsets.begin(), cache.offsets.end(), length) - cache.offsets.begin());
}

int MappedDocument::excessBefore(int blockNumber) const
{
    if (!usesOffsets())
        return blockNumber;
    sync();
    // With CR LFs alone, every paragraph break before block k adds one.
    const int breaks = m_mayHoldOtherBreaks ? m_offsets.excessBefore(blockNumber) : blockNumber;
    return breaks + (countsJoined() ? m_joinedOffsets.excessBefore(blockNumber) : 0);
}

// ---- Reading

int MappedDocument::textLength() const
{
    const QTextBlock last = m_doc->lastBlock();
    return m_doc->characterCount() - 1 + excessBefore(m_doc->blockCount() - 1) + (countsJoined() ? joinedIn(last) : 0);
}

int MappedDocument::toTextPosition(int documentPos) const
{
    const QTextBlock block = blockAt(m_doc, documentPos);
    const int joined = countsJoined() ? joinedIn(block, documentPos - block.position()) : 0;
    return documentPos + excessBefore(block.blockNumber()) + joined;
}

int MappedDocument::toDocumentPosition(int textPos) const
{
    if (textPos <= 0)
        return 0;
    // Block k starts at Text position position(k) + excessBefore(k), which
    // grows with k; find the last block starting at or before textPos. The
    // excess grows about evenly along the document: the first guess is the
    // same share of the document, and the block holding textPos less the
    // excess before a guess is closer still.
    const auto startOf = [this](const QTextBlock &b) { return b.position() + excessBefore(b.blockNumber()); };
    const auto holds = [&](const QTextBlock &b) {
        return startOf(b) <= textPos && (!b.next().isValid() || startOf(b.next()) > textPos);
    };
    const int end = m_doc->characterCount() - 1;
    const int length = textLength();
    QTextBlock block = blockAt(m_doc, length > 0 ? int(qint64(textPos) * end / length) : 0);
    for (int guess = 0; guess < 4 && !holds(block); ++guess)
        block = blockAt(m_doc, qBound(0, textPos - excessBefore(block.blockNumber()), end));
    if (!holds(block)) {
        int lo = 0;
        int hi = m_doc->blockCount() - 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo + 1) / 2;
            if (startOf(m_doc->findBlockByNumber(mid)) <= textPos)
                lo = mid;
            else
                hi = mid - 1;
        }
        block = m_doc->findBlockByNumber(lo);
    }
    int docPos = textPos - excessBefore(block.blockNumber());
    if (countsJoined() && docPos > block.position()) {
        // Each JoinedBreak on the way is two characters of Text; inside one,
        // the position is the end of its line.
        const QString text = block.text();
        int left = docPos - block.position();
        int i = 0;
        for (; i < text.size() && left > 0; ++i)
            left -= text[i] == JoinedBreak ? 2 : 1;
        if (left < 0)
            --i;
        docPos = block.position() + i + qMax(left, 0);
    }
    // Inside the CR LF that ends the block: the end of its line.
    return qMin(docPos, block.position() + block.length() - 1);
}

QString MappedDocument::textOfRange(int docStart, int docEnd) const
{
    if (docEnd <= docStart)
        return QString();
    QString raw;
    if (docStart == 0 && docEnd >= m_doc->characterCount() - 1) {
        raw = m_doc->toRawText();   // ends in the document's own final break
    } else {
        QTextCursor c(m_doc);
        c.setPosition(docStart);
        c.setPosition(docEnd, QTextCursor::KeepAnchor);
        raw = c.selectedText();
    }
    const qsizetype n = docEnd - docStart;
    raw.truncate(n);

    // The kinds of the breaks in the range: the break ending block b is the
    // one before the block after it.
    QList<DocumentText::BreakRun> breaks;
    QList<DocumentText::StandIn> standIns;
    const QTextBlock first = m_doc->findBlock(docStart);
    if (m_mayHoldOtherBreaks) {
        // The breaks before the paragraphs after the first up to the one
        // holding the end; their kinds are the steps of the offsets.
        const int firstNumber = first.blockNumber();
        const QTextBlock endBlock = m_doc->findBlock(docEnd);
        const int lastNumber = endBlock.isValid() ? endBlock.blockNumber() : m_doc->blockCount() - 1;
        sync();
        m_offsets.forEachStep(firstNumber + 1, lastNumber, [&breaks](int step) {
            DocumentText::appendBreak(breaks, DocumentText::breakOfExcess(step));
        });
    }
    // Stand-ins back to what they stand for, found from the formats of the
    // range's paragraphs.
    if (m_mayHoldStandIns) {
        for (QTextBlock b = first; b.isValid() && b.position() < docEnd; b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.charFormat().hasProperty(OriginalCharProperty))
                    continue;
                const auto original = char16_t(frag.charFormat().intProperty(OriginalCharProperty));
                const QChar standIn = DocumentText::standInFor(original);
                const int from = qMax(frag.position(), docStart);
                const int to = qMin(frag.position() + frag.length(), docEnd);
                for (int p = from; p < to; ++p) {
                    if (raw[p - docStart] == standIn)
                        standIns.append({p - docStart, original});
                }
            }
        }
    }
    return DocumentText::toText(raw, breaks, standIns, m_joinedKind.value_or(Break::CrLf));
}

QString MappedDocument::text() const
{
    return textOfRange(0, m_doc->characterCount() - 1);
}

// ---- The primitives

void MappedDocument::insertConverted(QTextCursor &cursor, const DocumentText::Converted &converted)
{
    const QString &text = converted.text;
    const QTextBlockFormat base = withBreakKind(cursor.blockFormat(), Break::CrLf);
    // Every piece takes the format the cursor has now: after a break the
    // cursor would answer the format of the character after it, which may
    // be a stand-in's.
    const QTextCharFormat format = cursor.charFormat();
    if (converted.keepsCrLf) {
        // The text keeps its CR LFs; the document makes each one a break and
        // gives the new paragraphs the format of the one they start in, so
        // the first break is made here when that one's break is of another kind.
        if (converted.breaks.isEmpty() || breakBefore(cursor.block()) == Break::CrLf) {
            cursor.insertText(text, format);
            return;
        }
        const qsizetype at = text.indexOf(u"\r\n");
        cursor.insertText(text.left(at), format);
        cursor.insertBlock(base, format);
        cursor.insertText(text.mid(at + 2), format);
        return;
    }
    // Every break is a ParagraphBreak. The first break of each run of one
    // kind is made with its kind; the others of the run copy it.
    qsizetype from = 0;
    for (const DocumentText::BreakRun &run : converted.breaks) {
        const qsizetype at = text.indexOf(QChar(ParagraphBreak), from);
        if (at > from)
            cursor.insertText(text.mid(from, at - from), format);
        cursor.insertBlock(withBreakKind(base, run.kind), format);
        from = at + 1;
        qsizetype end = from;
        for (qsizetype k = 1; k < run.count; ++k)
            end = text.indexOf(QChar(ParagraphBreak), end) + 1;
        qsizetype next = text.indexOf(QChar(ParagraphBreak), end);
        if (next < 0)
            next = text.size();
        if (next > from)
            cursor.insertText(text.mid(from, next - from), format);
        from = next;
    }
    if (from < text.size())
        cursor.insertText(text.mid(from), format);
}

void MappedDocument::setText(const DocumentText::Converted &converted)
{
    Transaction transaction(*this);
    const bool undo = m_doc->isUndoRedoEnabled();
    m_doc->setUndoRedoEnabled(false);
    m_mayHoldOtherBreaks = hasOtherBreaks(converted);
    m_joinedKind = converted.joined;
    m_offsetsValid = false;
    m_pending.reset();
    m_kindOfFormat.clear();
    if (!m_mayHoldOtherBreaks) {
        m_doc->setPlainText(converted.text);
    } else {
        m_doc->setPlainText(QString());
        QTextCursor c(m_doc);
        // One edit: the paragraphs are laid out once.
        c.beginEditBlock();
        insertConverted(c, converted);
        c.endEditBlock();
    }
    assignOffsets(converted);
    if (!converted.standIns.isEmpty()) {
        QTextCursor c(m_doc);
        c.beginEditBlock();
        for (const auto &s : converted.standIns) {
            c.setPosition(int(s.offset));
            c.setPosition(int(s.offset) + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.original));
        }
        c.endEditBlock();
    }
    m_mayHoldStandIns = !converted.standIns.isEmpty();
    m_doc->setUndoRedoEnabled(undo);
}

void MappedDocument::adoptBuilt(const DocumentText::Converted &converted, bool standIns)
{
    m_mayHoldOtherBreaks = hasOtherBreaks(converted);
    m_joinedKind = converted.joined;
    m_offsetsValid = false;
    m_pending.reset();
    m_kindOfFormat.clear();
    assignOffsets(converted);
    m_mayHoldStandIns = standIns;
}

void MappedDocument::insert(QTextCursor &cursor, const QString &text, bool joinLines)
{
    Transaction transaction(*this);
    DocumentText::Converted converted = DocumentText::toDocument(text);
    // The first joined lines need a table of their own, read from the whole
    // document once this edit (the whole text, as replace-all makes it) is in.
    bool firstJoined = false;
    if (joinLines) {
        // Every JoinedBreak of a document is of one kind.
        DocumentText::joinShortLines(converted, m_joinedKind);
        if (converted.joined && !m_joinedKind) {
            m_joinedKind = converted.joined;
            m_offsetsValid = false;
            firstJoined = true;
        }
    }
    cursor.beginEditBlock();
    if (m_doc->findBlock(cursor.selectionStart()) != m_doc->findBlock(cursor.selectionEnd()))
        partJoinedAround(cursor.selectionStart(), cursor.selectionEnd());   // the paragraphs it ends in become one
    // Removed first: with a selection, setCharFormat below would format the
    // selection and leave a stand-in's format on the text inserted.
    const int start = cursor.selectionStart();
    remove(cursor);
    QTextCharFormat plain = cursor.charFormat();
    if (RichTextBoxParts::clearStandIn(plain))
        cursor.setCharFormat(plain);
    if (hasOtherBreaks(converted))
        m_mayHoldOtherBreaks = true;
    insertConverted(cursor, converted);
    touch(start, cursor.position());
    if (!converted.standIns.isEmpty()) {
        m_mayHoldStandIns = true;
        QTextCursor c(m_doc);
        for (const auto &s : converted.standIns) {
            c.setPosition(start + int(s.offset));
            c.setPosition(start + int(s.offset) + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.original));
        }
    }
    normalize(start, cursor.position());
    if (!converted.standIns.isEmpty()) {
        // Redo puts the caret after the step's last edit, and counts the
        // format given to a stand-in just inserted as more text inserted:
        // past the end of the document when the stand-in ends it. After an
        // entry of another kind it goes to the end of the step's changes.
        m_doc->appendUndoItem(new NoEdit);
    }
    cursor.endEditBlock();
    if (firstJoined && !m_offsetsValid)
        rebuild();
}

void MappedDocument::remove(QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return;
    Transaction transaction(*this);
    const int start = cursor.selectionStart();
    const QTextBlock startBlock = m_doc->findBlock(start);
    const bool spans = startBlock != m_doc->findBlock(cursor.selectionEnd());
    const Break kept = breakBefore(startBlock);
    cursor.removeSelectedText();
    touch(start, start);
    if (spans)
        restoreBreakKind(start, kept);
}

void MappedDocument::partJoinedAround(int from, int to)
{
    // The later first, so that parting it moves neither place.
    partJoined(to, to);
    partJoined(from, from);
}

void MappedDocument::partJoined(int from, int to)
{
    if (!m_joinedKind)
        return;
    Transaction transaction(*this);
    const QTextBlock first = blockAt(m_doc, from);
    const QTextBlock last = blockAt(m_doc, to);
    const Break kind = *m_joinedKind;
    QTextCursor c(m_doc);
    bool open = false;
    // From the last paragraph back, and in each from its last line back, so
    // that what is still to split keeps its place.
    for (QTextBlock b = last;;) {
        const QString text = b.text();
        const QTextBlock before = b.previous();
        bool parted = false;
        for (qsizetype i = text.size(); i-- > 0;) {
            if (text[i] != JoinedBreak)
                continue;
            if (!open) {
                c.beginEditBlock();
                open = true;
            }
            if (kind != Break::CrLf)
                m_mayHoldOtherBreaks = true;
            // The new break goes in after the JoinedBreak, which then goes:
            // a caret on either side of it keeps its side.
            const int at = b.position() + int(i);
            c.setPosition(at + 1);
            c.insertBlock(withBreakKind(b.blockFormat(), kind), c.charFormat());
            c.setPosition(at);
            c.deleteChar();
            parted = true;
        }
        if (parted)
            touch(b.position(), b.position() + int(text.size()));
        if (b == first || !before.isValid())
            break;
        b = before;
    }
    if (open)
        c.endEditBlock();
}

void MappedDocument::restoreBreakKind(int pos, Break kind)
{
    const QTextBlock block = m_doc->findBlock(pos);
    if (!block.isValid() || breakBefore(block) == kind)
        return;
    Transaction transaction(*this);
    QTextCursor c(block);
    c.setBlockFormat(withBreakKind(block.blockFormat(), kind));
    touch(block.position(), block.position());
}

void MappedDocument::insertBreak(QTextCursor &cursor, Break kind)
{
    Transaction transaction(*this);
    if (kind != Break::CrLf)
        m_mayHoldOtherBreaks = true;
    cursor.insertBlock(withBreakKind(cursor.blockFormat(), kind));
    touch(cursor.position() - 1, cursor.position());
}

void MappedDocument::removeBreak(int at)
{
    Transaction transaction(*this);
    QTextCursor where(m_doc);
    where.setPosition(at);
    where.deleteChar();
    touch(at, at);
}

void MappedDocument::normalize(int from, int to)
{
    QTextBlock first = blockAt(m_doc, from);
    QTextBlock last = blockAt(m_doc, to);
    if (first.previous().isValid() && breakBefore(first) == Break::Soft)
        first = first.previous();
    if (last.next().isValid() && breakBefore(last.next()) == Break::Soft)
        last = last.next();
    // Nothing to do in the common case: short paragraphs, no soft break.
    bool work = false;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (textLengthOf(b) > DocumentText::CutBound || (b != first && breakBefore(b) == Break::Soft)) {
            work = true;
            break;
        }
        if (b == last)
            break;
    }
    if (!work)
        return;

    Transaction transaction(*this);
    QTextCursor c(m_doc);
    c.beginEditBlock();
    QTextCursor startMark(m_doc);
    startMark.setPosition(first.position());
    QTextCursor endMark(m_doc);
    endMark.setPosition(last.position() + textLengthOf(last));
    // Join pieces that are empty, short together, or split a character.
    for (QTextBlock b = first; b.isValid();) {
        const QTextBlock next = b.next();
        if (!next.isValid() || next.position() > endMark.position())
            break;
        if (breakBefore(next) == Break::Soft) {
            const QString a = b.text();
            const QString n = next.text();
            const bool join = a.isEmpty() || n.isEmpty() || a.size() + n.size() <= DocumentText::CutPiece
                              || !DocumentText::canCutAt(QString(a.back()) + n.front(), 1);
            if (join) {
                // An empty piece hands the joined one the later piece's
                // break: that one takes the kind of the empty one's first,
                // so that the join is the last edit (redo leaves the caret
                // where it was made).
                if (a.isEmpty() && b.previous().isValid())
                    restoreBreakKind(next.position(), breakBefore(b));
                c.setPosition(next.position() - 1);
                c.deleteChar();
                touch(c.position(), c.position());
                b = m_doc->findBlock(c.position());
                continue;
            }
        }
        b = next;
    }
    // Cut what is too long, from the end of each paragraph backwards.
    for (QTextBlock b = m_doc->findBlock(startMark.position()); b.isValid() && b.position() <= endMark.position();) {
        if (textLengthOf(b) <= DocumentText::CutBound) {
            b = b.next();
            continue;
        }
        if (holdsJoined(b)) {
            // Joined lines part where they meet before anything is cut.
            partJoined(b.position(), b.position());
            continue;
        }
        const QList<qsizetype> cuts = DocumentText::cutPoints(b.text());
        const int at = b.position();
        const QTextBlockFormat soft = withBreakKind(b.blockFormat(), Break::Soft);
        m_mayHoldOtherBreaks = true;
        for (qsizetype k = cuts.size(); k > 0; --k) {
            c.setPosition(at + int(cuts[k - 1]));
            c.insertBlock(soft);
        }
        const int end = at + int(cuts.last()) + int(cuts.size());
        touch(at, end);
        b = m_doc->findBlock(end).next();
    }
    c.endEditBlock();
}

bool MappedDocument::cutBeforeTyping(const QTextCursor &caret, int length)
{
    // Cut near the middle, so that both pieces have room for what is typed
    // next, and before the key's own edit: that edit is then the last of the
    // undo step, and what is typed after it merges into it as typing does.
    // Never at the caret: what is typed there would take the format of the
    // character after it, and the caret cannot be moved back while the
    // edit is open (the layout of its paragraph is not made again yet).
    const QTextBlock block = caret.block();
    const QString text = block.text();
    const qsizetype at = caret.position() - block.position();
    QList<qsizetype> cuts;
    // (A paragraph that typing in one step made longer than the bound is
    // cut into pieces of the usual size.)
    for (qsizetype bound = qMin(DocumentText::CutPiece, (text.size() + length) * 3 / 4); bound >= 2;
         bound -= bound / 8 + 1) {
        cuts = DocumentText::cutPoints(text, bound);
        if (!cuts.contains(at))
            break;
        cuts.clear();
    }
    if (cuts.isEmpty())
        return false;
    Transaction transaction(*this);
    QTextCursor c(m_doc);
    const QTextBlockFormat soft = withBreakKind(block.blockFormat(), Break::Soft);
    m_mayHoldOtherBreaks = true;
    const int start = block.position();
    for (qsizetype k = cuts.size(); k > 0; --k) {
        c.setPosition(start + int(cuts[k - 1]));
        c.insertBlock(soft, c.charFormat());
    }
    touch(start, start + int(text.size() + cuts.size()));
    return true;
}

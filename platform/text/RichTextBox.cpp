// The editing control: Text and positions read through the document's
// paragraphs and their kinds of break, setting and replacing the text, the
// selection and its formats, finding. Its input is in RichTextBoxInput.cpp.
#include "platform/text/RichTextBox.h"

#include "platform/text/AlignedLayout.h"
#include "platform/text/NoEdit.h"
#include "platform/text/RichTextBoxParts.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace {

using DocumentText::Break;
using DocumentText::ParagraphBreak;
using RichTextBoxParts::BreakKindProperty;
using RichTextBoxParts::OriginalCharProperty;
using RichTextBoxParts::textLengthOf;
using RichTextBoxParts::withBreakKind;

using DocumentText::JoinedBreak;

QTextCharFormat standInFormat(char16_t original)
{
    QTextCharFormat f;
    f.setProperty(OriginalCharProperty, int(original));
    // Marked, so that a character shown by a stand-in is not taken for it.
    f.setForeground(QColor(0xB0, 0x00, 0x00));
    f.setBackground(QColor(0xFF, 0xE0, 0xE0));
    return f;
}

// Takes a stand-in's marks off f; false when it had none.
bool clearStandIn(QTextCharFormat &f)
{
    if (!f.hasProperty(OriginalCharProperty))
        return false;
    f.clearProperty(OriginalCharProperty);
    f.clearForeground();
    f.clearBackground();
    return true;
}

// Paragraphs longer than this wrap anywhere, not at word boundaries: Qt lays
// a long run without a break opportunity out in time that grows with the
// square of its length.
constexpr qsizetype longLine = 20000;

// Text kept with its CR LFs has no run longer than the cut bound, so no long line.
static_assert(DocumentText::CutBound < longLine);

// Whether text holds a line (up to a CR LF) longer than longLine.
bool hasLongLine(QStringView text)
{
    qsizetype from = 0;
    while (text.size() - from > longLine) {
        qsizetype end = text.indexOf(u"\r\n", from);
        if (end < 0)
            end = text.size();
        if (end - from > longLine)
            return true;
        from = end + 2;
    }
    return false;
}

bool hasOtherBreaks(const DocumentText::Converted &c)
{
    for (const auto &r : c.breaks) {
        if (r.kind != Break::CrLf)
            return true;
    }
    return false;
}

// Whether the document will surely be taller than any view: more
// paragraphs than a screen has lines, wrapped or not.
bool needsScrollBar(const DocumentText::Converted &c)
{
    constexpr qsizetype moreThanAScreen = 1000;
    qsizetype breaks = 0;
    for (const auto &r : c.breaks) {
        breaks += r.count;
        if (breaks >= moreThanAScreen)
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

int toAlignmentCode(Qt::Alignment a)
{
    a &= Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        return RichTextBox::AlignRight;
    if (a & Qt::AlignHCenter)
        return RichTextBox::AlignCenter;
    return RichTextBox::AlignLeft;
}

} // namespace

RichTextBox::RichTextBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    auto *doc = new QTextDocument(this);
    m_layout = new AlignedLayout(doc);
    doc->setDocumentLayout(m_layout);
    setDocument(doc);
    // Qt repaints all of an edited paragraph; this repaints what can change.
    disconnect(m_layout, &QAbstractTextDocumentLayout::updateBlock, nullptr, nullptr);
    connect(m_layout, &QAbstractTextDocumentLayout::updateBlock, this, &RichTextBox::repaintEditedLines);
    connect(doc, &QTextDocument::contentsChange, this, &RichTextBox::onContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &RichTextBox::emitSelChangeIfMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &RichTextBox::emitSelChangeIfMoved);
    applyShaping();
}

void RichTextBox::applyShaping()
{
    // Japanese and Latin text is drawn right glyph by glyph, and shaping is
    // most of what laying out a paragraph costs where scripts alternate
    // character by character, as kana and kanji do. A document is shaped
    // only once it holds characters that need it.
    QFont f = document()->defaultFont();
    const QFont::StyleStrategy rest = QFont::StyleStrategy(f.styleStrategy() & ~QFont::PreferNoShaping);
    f.setStyleStrategy(m_shaped ? rest : QFont::StyleStrategy(rest | QFont::PreferNoShaping));
    if (f.styleStrategy() != document()->defaultFont().styleStrategy())
        document()->setDefaultFont(f);   // lays every paragraph out again
}

void RichTextBox::shapeIfNeeded(QStringView incoming)
{
    if (!m_shaped && DocumentText::needsShaping(incoming)) {
        m_shaped = true;
        applyShaping();
    }
}

void RichTextBox::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);   // gives the document the widget's font
    if (e->type() == QEvent::FontChange)
        applyShaping();
}

RichTextBox::EditBlock::EditBlock(RichTextBox *box)
    : m_box(box)
    , m_cursor(box->textCursor())   // undoing the step puts the caret back where this cursor is
{
    ++box->m_openSteps;
    m_cursor.beginEditBlock();
}

RichTextBox::EditBlock::~EditBlock()
{
    m_cursor.endEditBlock();
    if (!m_box || --m_box->m_openSteps > 0 || !std::exchange(m_box->m_caretToShow, false))
        return;
    m_box->showCaretAfresh();
}

void RichTextBox::showCaretAfresh()
{
    if (m_openSteps > 0) {
        m_caretToShow = true;
        return;
    }
    // The caret the edits carried is set once now, laid out afresh: Up and
    // Down then start from where it stands, and the view follows it.
    QTextCursor c = textCursor();
    const int position = c.position();
    c.setPosition(c.anchor());
    c.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void RichTextBox::removeSelectionKeepingBreak(QTextCursor &cursor)
{
    const int start = cursor.selectionStart();
    const QTextBlock startBlock = document()->findBlock(start);
    const bool spans = startBlock != document()->findBlock(cursor.selectionEnd());
    const Break kept = breakBefore(startBlock);
    cursor.removeSelectedText();
    if (spans) {
        breaksChanging();
        restoreBreakKind(start, kept);
    }
}

void RichTextBox::placeCaret(const QTextCursor &c)
{
    // Inside a step the caret the edits carried along is often where it is
    // to go already. Setting it anyway would lay its paragraph out at once,
    // for a layout the end of the step throws away; it is set when the step
    // ends instead.
    const QTextCursor now = textCursor();
    if (m_openSteps > 0 && c.position() == now.position() && c.anchor() == now.anchor()) {
        m_caretToShow = true;
        return;
    }
    setTextCursor(c);
}

void RichTextBox::emitSelChangeIfMoved()
{
    if (m_settingText)
        return;
    const QTextCursor c = textCursor();
    if (c.anchor() == m_lastAnchor && c.position() == m_lastPosition)
        return;
    m_lastAnchor = c.anchor();
    m_lastPosition = c.position();
    keepTypingPlain();
    emit SelChange();
}

void RichTextBox::keepTypingPlain()
{
    // What is typed next beside a stand-in must not take on its marking,
    // nor be taken for a character the stand-in shows.
    const QTextCursor c = textCursor();
    QTextCharFormat typing = c.charFormat();
    if (!c.hasSelection() && clearStandIn(typing))
        setCurrentCharFormat(typing);
}

Break RichTextBox::breakBefore(const QTextBlock &block) const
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

qint8 RichTextBox::stepBefore(const QTextBlock &block) const
{
    // The first paragraph has no break before it.
    return block.previous().isValid() ? qint8(DocumentText::textExcess(breakBefore(block))) : 0;
}

qint8 RichTextBox::joinedStepBefore(const QTextBlock &block) const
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

int RichTextBox::joinedIn(const QTextBlock &block, int length) const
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

void RichTextBox::onContentsChange(int position, int /*removed*/, int added)
{
    m_joinedCache = JoinedCache();
    if (!usesOffsets() || !m_offsetsValid)
        return;   // made whole when next read
    // The paragraphs from the one holding the change's start to the one
    // after its end stand for the ones the edit replaced, as many fewer as
    // the document has lost; those before and after them kept their breaks.
    const QTextDocument *doc = document();
    QTextBlock from = doc->findBlock(position);
    QTextBlock to = doc->findBlock(position + added);
    if (!from.isValid())
        from = doc->lastBlock();
    if (!to.isValid())
        to = doc->lastBlock();
    if (to.next().isValid())
        to = to.next();
    const int removed = to.blockNumber() - from.blockNumber() + 1 - (doc->blockCount() - m_offsets.size());
    replaceSteps(from, to, removed);
    m_breaksChanging = false;
}

void RichTextBox::replaceSteps(const QTextBlock &from, const QTextBlock &to, int removed)
{
    const int first = from.blockNumber();
    const int last = to.blockNumber();
    if (last < first || removed < 1 || first + removed > m_offsets.size()) {
        m_offsetsValid = false;
        return;
    }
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
}

void RichTextBox::rebuildOffsets() const
{
    const QTextDocument *doc = document();
    std::vector<qint8> steps;
    std::vector<qint8> joined;
    steps.reserve(size_t(doc->blockCount()));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        steps.push_back(stepBefore(b));
        if (countsJoined())
            joined.push_back(joinedStepBefore(b));
    }
    m_offsets.assign(steps);
    if (countsJoined())
        m_joinedOffsets.assign(joined);
    m_offsetsValid = true;
    m_breaksChanging = false;
}

void RichTextBox::assignOffsets(const DocumentText::Converted &converted)
{
    m_offsetsValid = false;
    if (!usesOffsets())
        return;
    std::vector<qint8> steps;
    steps.reserve(size_t(document()->blockCount()));
    steps.push_back(0);
    for (const auto &run : converted.breaks)
        steps.insert(steps.end(), size_t(run.count), qint8(DocumentText::textExcess(run.kind)));
    if (int(steps.size()) != document()->blockCount())
        return;   // read again from the document
    if (countsJoined()) {
        if (converted.joinedCounts.size() != steps.size())
            return;
        std::vector<qint8> joined(steps.size());
        std::copy(converted.joinedCounts.begin(), converted.joinedCounts.end() - 1, joined.begin() + 1);
        m_joinedOffsets.assign(joined);
    }
    m_offsets.assign(steps);
    m_offsetsValid = true;
    m_breaksChanging = false;
}

int RichTextBox::excessBefore(int blockNumber) const
{
    if (!usesOffsets())
        return blockNumber;
    if (!m_offsetsValid || m_breaksChanging || m_offsets.size() != document()->blockCount())
        rebuildOffsets();
    // With CR LFs alone, every paragraph break before block k adds one.
    const int breaks = m_mayHoldOtherBreaks ? m_offsets.excessBefore(blockNumber) : blockNumber;
    return breaks + (countsJoined() ? m_joinedOffsets.excessBefore(blockNumber) : 0);
}

int RichTextBox::textLength() const
{
    const QTextDocument *doc = document();
    const QTextBlock last = doc->lastBlock();
    return doc->characterCount() - 1 + excessBefore(doc->blockCount() - 1) + (countsJoined() ? joinedIn(last) : 0);
}

int RichTextBox::toTextPosition(int documentPos) const
{
    QTextBlock block = document()->findBlock(documentPos);
    if (!block.isValid())
        block = document()->lastBlock();
    const int joined = countsJoined() ? joinedIn(block, documentPos - block.position()) : 0;
    return documentPos + excessBefore(block.blockNumber()) + joined;
}

int RichTextBox::toDocumentPosition(int textPos) const
{
    const QTextDocument *doc = document();
    if (textPos <= 0)
        return 0;
    // Block k starts at Text position position(k) + excessBefore(k); find the
    // last block starting at or before textPos.
    int lo = 0;
    int hi = doc->blockCount() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        const QTextBlock b = doc->findBlockByNumber(mid);
        if (b.position() + excessBefore(mid) <= textPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(lo);
    int docPos = textPos - excessBefore(lo);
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

QString RichTextBox::textOfRange(int docStart, int docEnd) const
{
    if (docEnd <= docStart)
        return QString();
    QString raw;
    if (docStart == 0 && docEnd >= document()->characterCount() - 1) {
        raw = document()->toRawText();   // ends in the document's own final break
    } else {
        QTextCursor c(document());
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
    const QTextBlock first = document()->findBlock(docStart);
    if (m_mayHoldOtherBreaks) {
        // The breaks before the paragraphs after the first up to the one
        // holding the end; their kinds are the steps of the offsets.
        const int firstNumber = first.blockNumber();
        const QTextBlock endBlock = document()->findBlock(docEnd);
        const int lastNumber = endBlock.isValid() ? endBlock.blockNumber() : document()->blockCount() - 1;
        excessBefore(0);   // the offsets, current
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

QString RichTextBox::Text() const
{
    return textOfRange(0, document()->characterCount() - 1);
}

void RichTextBox::insertConverted(QTextCursor &cursor, const DocumentText::Converted &converted)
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

// Measured on 200 MB texts set whole, the address space at the peak beyond
// the text: 4.8 bytes a character (the document's copy of the text, the
// joined copy, layouts), 16 a line and 200 a paragraph (lines of 10
// characters joined, of 64, of 400 each alone, and alternating CR LF and
// LF, which join in pairs); asked for with a margin on each.
qint64 RichTextBox::memoryToSet(QStringView text)
{
    return 11 * text.size() / 2 + 16 * text.count(u'\n') + 224 * DocumentText::paragraphsAtMost(text);
}

void RichTextBox::setText(const QString &text)
{
    DocumentText::Converted converted = DocumentText::toDocument(text);
    // Read before lines are joined: they tell of the lines as they are.
    const bool longLines = !converted.keepsCrLf && hasLongLine(text);
    const bool surelyScrolls = needsScrollBar(converted);
    DocumentText::joinShortLines(converted);
    QTextDocument *doc = document();
    // The caret passes through the new text on its way back to the start;
    // only where it ends counts as a move.
    m_settingText = true;
    // Replacing the whole text starts a new history, as loading a file does.
    doc->setUndoRedoEnabled(false);
    // Text kept with its CR LFs has no line longer than the cut bound.
    const QTextOption::WrapMode wrap = longLines ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != wrap) {
        doc->clear();   // so that the old text is not laid out again first
        setWordWrapMode(wrap);
    }
    // A scroll bar that appears once the text is in narrows the view, and
    // every paragraph is laid out again for the new width: one that the new
    // text will surely need is shown while the document is empty.
    const bool barFirst = isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                          && !verticalScrollBar()->isVisible() && surelyScrolls;
    if (barFirst) {
        doc->clear();
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    if (const bool shaped = DocumentText::needsShaping(text); shaped != m_shaped) {
        doc->clear();   // so that the old text is not laid out again first
        m_shaped = shaped;
        applyShaping();
    }
    m_mayHoldOtherBreaks = hasOtherBreaks(converted);
    m_joinedKind = converted.joined;
    m_offsetsValid = false;
    m_kindOfFormat.clear();
    if (!m_mayHoldOtherBreaks) {
        doc->setPlainText(converted.text);
    } else {
        doc->setPlainText(QString());
        QTextCursor c(doc);
        // One edit: the paragraphs are laid out once.
        c.beginEditBlock();
        insertConverted(c, converted);
        c.endEditBlock();
    }
    assignOffsets(converted);
    if (!converted.standIns.isEmpty()) {
        QTextCursor c(doc);
        c.beginEditBlock();
        for (const auto &s : converted.standIns) {
            c.setPosition(int(s.offset));
            c.setPosition(int(s.offset) + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.original));
        }
        c.endEditBlock();
    }
    m_mayHoldStandIns = !converted.standIns.isEmpty();
    if (barFirst)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);   // needed now: it stays
    doc->setUndoRedoEnabled(true);
    QTextCursor start(doc);
    setTextCursor(start);
    setCurrentCharFormat(QTextCharFormat());
    m_settingText = false;
    // A new history: nothing before it continues.
    m_seams.clear();
    m_lastWritten = Seam();
    m_deletedRun = DeletedRun();
    m_typedEnd = TypedEnd();
    if (!text.isEmpty() && !text.contains(u'\n') && !text.contains(u'\r')) {
        // A plain editor reads a text of one line in last: what is typed
        // right after its last character follows that in a row. (The line
        // ends of a text of lines it puts in after the text.)
        const int end = doc->characterCount() - 1;
        const bool pair = text.size() > 1 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
        m_lastWritten = Seam{QTextCursor(doc), QTextCursor(doc), true, 0};
        m_lastWritten.before.setPosition(end - (pair ? 2 : 1));
        m_lastWritten.before.setKeepPositionOnInsert(true);
        m_lastWritten.after.setPosition(end);
        m_lastWritten.after.setKeepPositionOnInsert(true);
    }
    // The text under the caret is new, whether or not the caret moved.
    m_lastAnchor = m_lastPosition = -1;
    emitSelChangeIfMoved();
}

void RichTextBox::replaceText(const QString &text)
{
    QTextCursor c(document());
    {
        EditBlock step(this);   // closed also when there is no memory for the new text
        c.select(QTextCursor::Document);
        insertMapped(c, text, true);
    }
    m_seams.clear();
    m_lastWritten = Seam();
    m_lastAnchor = m_lastPosition = -1;
    setTextCursor(QTextCursor(document()));
    emitSelChangeIfMoved();
}

void RichTextBox::insertMapped(QTextCursor &cursor, const QString &text, bool joinLines)
{
    shapeIfNeeded(text);
    DocumentText::Converted converted = DocumentText::toDocument(text);
    if (joinLines) {
        // Every JoinedBreak of a document is of one kind.
        DocumentText::joinShortLines(converted, m_joinedKind);
        if (converted.joined && !m_joinedKind) {
            m_joinedKind = converted.joined;
            m_offsetsValid = false;
        }
    }
    cursor.beginEditBlock();
    if (document()->findBlock(cursor.selectionStart()) != document()->findBlock(cursor.selectionEnd()))
        partJoinedAround(cursor.selectionStart(), cursor.selectionEnd());   // the paragraphs it ends in become one
    // Removed first: with a selection, setCharFormat below would format the
    // selection and leave a stand-in's format on the text inserted.
    const int start = cursor.selectionStart();
    const QTextBlock startBlock = document()->findBlock(start);
    const Break kept = breakBefore(startBlock);
    // Text within one paragraph, in place of text within it, keeps every
    // break where it was: the offsets stay, as they do for typing.
    const bool movesBreaks = startBlock != document()->findBlock(cursor.selectionEnd()) || !converted.breaks.isEmpty();
    const bool takesJoined = !movesBreaks && countsJoined() && cursor.selectedText().contains(QChar(JoinedBreak));
    cursor.removeSelectedText();
    if (takesJoined) {
        m_joinedCache = JoinedCache();
        refreshSteps(startBlock);   // read again before the document tells of it
    }
    restoreBreakKind(start, kept);
    QTextCharFormat plain = cursor.charFormat();
    if (clearStandIn(plain))
        cursor.setCharFormat(plain);
    if (hasOtherBreaks(converted))
        m_mayHoldOtherBreaks = true;
    insertConverted(cursor, converted);
    if (movesBreaks)
        breaksChanging();
    if (wordWrapMode() != QTextOption::WrapAnywhere && hasLongLine(text))
        setWordWrapMode(QTextOption::WrapAnywhere);
    if (!converted.standIns.isEmpty()) {
        m_mayHoldStandIns = true;
        QTextCursor c(document());
        for (const auto &s : converted.standIns) {
            c.setPosition(start + int(s.offset));
            c.setPosition(start + int(s.offset) + 1, QTextCursor::KeepAnchor);
            c.mergeCharFormat(standInFormat(s.original));
        }
    }
    normalize(start, cursor.position());
    // Inside an open step the paragraph's revision stays as it was: what was
    // read of it before goes.
    m_joinedCache = JoinedCache();
    if (!converted.standIns.isEmpty()) {
        // Redo puts the caret after the step's last edit, and counts the
        // format given to a stand-in just inserted as more text inserted:
        // past the end of the document when the stand-in ends it. After an
        // entry of another kind it goes to the end of the step's changes.
        document()->appendUndoItem(new NoEdit);
    }
    cursor.endEditBlock();
}

void RichTextBox::refreshSteps(const QTextBlock &block)
{
    if (!m_offsetsValid || m_breaksChanging || m_offsets.size() != document()->blockCount())
        return;
    const bool hasNext = block.next().isValid();
    replaceSteps(block, hasNext ? block.next() : block, hasNext ? 2 : 1);
}

void RichTextBox::splitJoined(int pos)
{
    splitJoined(pos, pos);
}

void RichTextBox::partJoinedAround(int from, int to)
{
    // The later first, so that parting it moves neither place.
    splitJoined(to);
    splitJoined(from);
}

void RichTextBox::splitJoined(int from, int to)
{
    if (!m_joinedKind)
        return;
    QTextDocument *doc = document();
    const QTextBlock first = blockAt(doc, from);
    const QTextBlock last = blockAt(doc, to);
    const Break kind = *m_joinedKind;
    QTextCursor c(doc);
    bool open = false;
    // From the last paragraph back, and in each from its last line back, so
    // that what is still to split keeps its place.
    for (QTextBlock b = last;;) {
        const QString text = b.text();
        const QTextBlock before = b.previous();
        int lines = 0;
        for (qsizetype i = text.size(); i-- > 0;) {
            if (text[i] != JoinedBreak)
                continue;
            if (!open) {
                c.beginEditBlock();
                open = true;
            }
            // The new break goes in after the JoinedBreak, which then goes:
            // a caret on either side of it keeps its side.
            const int at = b.position() + int(i);
            c.setPosition(at + 1);
            c.insertBlock(withBreakKind(b.blockFormat(), kind), c.charFormat());
            c.setPosition(at);
            c.deleteChar();
            ++lines;
        }
        if (lines > 0) {
            if (kind != Break::CrLf && !m_mayHoldOtherBreaks) {
                m_mayHoldOtherBreaks = true;
                m_offsetsValid = false;
            }
            // Kept up to date at once: the edit may go on to read positions
            // before the document tells of it. Many paragraphs are read
            // again at once instead.
            if (first != last)
                breaksChanging();
            else if (m_offsetsValid && !m_breaksChanging && m_offsets.size() + lines == doc->blockCount()) {
                QTextBlock end = b;   // b is the first line's paragraph now
                for (int k = 0; k < lines && end.next().isValid(); ++k)
                    end = end.next();
                const bool hasNext = end.next().isValid();
                replaceSteps(b, hasNext ? end.next() : end, hasNext ? 2 : 1);
            }
        }
        if (b == first || !before.isValid())
            break;
        b = before;
    }
    if (open) {
        m_joinedCache = JoinedCache();
        c.endEditBlock();
    }
}

void RichTextBox::restoreBreakKind(int pos, Break kind)
{
    const QTextBlock block = document()->findBlock(pos);
    if (!block.isValid() || breakBefore(block) == kind)
        return;
    QTextCursor c(block);
    c.setBlockFormat(withBreakKind(block.blockFormat(), kind));
    breaksChanging();
}

void RichTextBox::normalize(int from, int to)
{
    QTextDocument *doc = document();
    QTextBlock first = blockAt(doc, from);
    QTextBlock last = blockAt(doc, to);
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

    QTextCursor c(doc);
    c.beginEditBlock();
    QTextCursor startMark(doc);
    startMark.setPosition(first.position());
    QTextCursor endMark(doc);
    endMark.setPosition(last.position() + textLengthOf(last));
    bool changed = false;   // a break joined or cut: the offsets are out of date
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
                changed = true;
                b = doc->findBlock(c.position());
                continue;
            }
        }
        b = next;
    }
    // Cut what is too long, from the end of each paragraph backwards.
    for (QTextBlock b = doc->findBlock(startMark.position()); b.isValid() && b.position() <= endMark.position();) {
        if (textLengthOf(b) <= DocumentText::CutBound) {
            b = b.next();
            continue;
        }
        if (holdsJoined(b)) {
            // Joined lines part where they meet before anything is cut.
            splitJoined(b.position());
            continue;
        }
        const QList<qsizetype> cuts = DocumentText::cutPoints(b.text());
        const int at = b.position();
        const QTextBlockFormat soft = withBreakKind(b.blockFormat(), Break::Soft);
        for (qsizetype k = cuts.size(); k > 0; --k) {
            c.setPosition(at + int(cuts[k - 1]));
            c.insertBlock(soft);
        }
        m_mayHoldOtherBreaks = true;
        changed = true;
        b = doc->findBlock(at + int(cuts.last()) + int(cuts.size())).next();
    }
    if (changed)
        breaksChanging();
    c.endEditBlock();
}

void RichTextBox::endStepAt(int pos, int entries)
{
    if (document()->availableUndoSteps() == entries)
        return;
    // A character put in at pos and taken out again: the step's last edit.
    QTextCursor c(document());
    c.setPosition(pos);
    c.insertText(QStringLiteral(" "));
    c.deletePreviousChar();
}

int RichTextBox::SelStart() const
{
    return toTextPosition(textCursor().selectionStart());
}

void RichTextBox::setSelStart(int pos)
{
    pos = qBound(0, pos, textLength());
    QTextCursor c = textCursor();
    c.setPosition(toDocumentPosition(pos));
    placeCaret(c);
}

int RichTextBox::SelLength() const
{
    const QTextCursor c = textCursor();
    return toTextPosition(c.selectionEnd()) - toTextPosition(c.selectionStart());
}

int RichTextBox::caretPosition() const
{
    return toTextPosition(textCursor().position());
}

void RichTextBox::select(int start, int length)
{
    const int total = textLength();
    start = qBound(0, start, total);
    const int end = qBound(start, start + qMax(0, length), total);
    QTextCursor c = textCursor();
    c.setPosition(toDocumentPosition(start));
    c.setPosition(toDocumentPosition(end), QTextCursor::KeepAnchor);
    placeCaret(c);
}

QString RichTextBox::SelText() const
{
    const QTextCursor c = textCursor();
    return textOfRange(c.selectionStart(), c.selectionEnd());
}

void RichTextBox::setSelText(const QString &text)
{
    if (m_keyDepth == 0)
        noteHistory();
    QTextCursor c = textCursor();
    const int start = toTextPosition(c.selectionStart());
    insertMapped(c, text);
    noteWritten(toDocumentPosition(start), c.position());
    if (m_keyDepth == 0)
        settleWritten();
    placeCaret(c);
}

template <typename Extract>
auto RichTextBox::selCharProperty(Extract extract) const -> std::optional<decltype(extract(QTextCharFormat()))>
{
    using T = decltype(extract(QTextCharFormat()));
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return extract(c.charFormat());

    // When every character format the document holds agrees, so does the
    // selection: a uniformly formatted document answers at once.
    const QList<QTextFormat> formats = document()->allFormats();
    std::optional<T> common;
    bool agree = true;
    for (const QTextFormat &f : formats) {
        if (!f.isCharFormat())
            continue;
        const T v = extract(f.toCharFormat());
        if (!common)
            common = v;
        else if (!(*common == v)) {
            agree = false;
            break;
        }
    }
    if (agree && common)
        return common;

    // Otherwise the formats of the selection's runs, each format judged once.
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    QVarLengthArray<int, 16> seenIndexes;
    std::optional<T> seen;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.position() + frag.length() <= start || frag.position() >= end)
                continue;
            const int index = frag.charFormatIndex();
            if (std::find(seenIndexes.begin(), seenIndexes.end(), index) != seenIndexes.end())
                continue;
            seenIndexes.append(index);
            const T v = extract(formats.value(index).toCharFormat());
            if (!seen)
                seen = v;
            else if (!(*seen == v))
                return std::nullopt;
        }
    }
    return seen ? seen : std::optional<T>(extract(c.charFormat()));
}

template <typename Apply>
void RichTextBox::mergeSelFormat(Apply apply)
{
    QTextCharFormat f;
    apply(f);
    mergeCurrentCharFormat(f);
}

std::optional<bool> RichTextBox::SelBold() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontWeight() >= QFont::Bold; });
}

void RichTextBox::setSelBold(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
}

std::optional<bool> RichTextBox::SelItalic() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontItalic(); });
}

void RichTextBox::setSelItalic(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontItalic(on); });
}

std::optional<bool> RichTextBox::SelUnderline() const
{
    return selCharProperty([](const QTextCharFormat &f) { return f.fontUnderline(); });
}

void RichTextBox::setSelUnderline(bool on)
{
    mergeSelFormat([on](QTextCharFormat &f) { f.setFontUnderline(on); });
}

namespace {
QString familyOf(const QTextCharFormat &f, const QFont &base)
{
    const QStringList families = f.fontFamilies().toStringList();
    return families.isEmpty() ? base.family() : families.first();
}
double sizeOf(const QTextCharFormat &f, const QFont &base)
{
    const double s = f.fontPointSize();
    return s > 0 ? s : base.pointSizeF();
}
} // namespace

std::optional<QString> RichTextBox::SelFontName() const
{
    const QFont base = font();
    return selCharProperty([&base](const QTextCharFormat &f) { return familyOf(f, base); });
}

void RichTextBox::setSelFontName(const QString &family)
{
    mergeSelFormat([&family](QTextCharFormat &f) { f.setFontFamilies({family}); });
}

std::optional<double> RichTextBox::SelFontSize() const
{
    const QFont base = font();
    return selCharProperty([&base](const QTextCharFormat &f) { return sizeOf(f, base); });
}

void RichTextBox::setSelFontSize(double points)
{
    if (points <= 0)
        return;
    mergeSelFormat([points](QTextCharFormat &f) { f.setFontPointSize(points); });
}

std::optional<int> RichTextBox::SelAlignment() const
{
    const QTextCursor c = textCursor();
    const QTextBlock first = document()->findBlock(c.selectionStart());
    const int firstCode = toAlignmentCode(first.blockFormat().alignment());
    if (!c.hasSelection())
        return firstCode;
    // All paragraph formats of the document agree: so do the selection's.
    const QList<QTextFormat> formats = document()->allFormats();
    bool agree = true;
    for (const QTextFormat &f : formats) {
        if (f.isBlockFormat() && toAlignmentCode(f.toBlockFormat().alignment()) != firstCode) {
            agree = false;
            break;
        }
    }
    if (agree)
        return firstCode;
    const QTextBlock last = document()->findBlock(c.selectionEnd());
    const int firstIndex = first.blockFormatIndex();
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b.blockFormatIndex() != firstIndex && toAlignmentCode(b.blockFormat().alignment()) != firstCode)
            return std::nullopt;
        if (b == last)
            break;
    }
    return firstCode;
}

void RichTextBox::setSelAlignment(int alignment)
{
    QTextBlockFormat f;
    switch (alignment) {
    case AlignRight:
        f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case AlignCenter:
        f.setAlignment(Qt::AlignHCenter);
        break;
    default:
        f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    }
    const QTextCursor sel = textCursor();
    QTextCursor c(document());
    c.beginEditBlock();
    // Each line has an alignment of its own: joined lines are parted first.
    splitJoined(sel.selectionStart(), sel.selectionEnd());
    // A line cut by soft breaks is one line of Text: all of its pieces.
    QTextBlock first = document()->findBlock(sel.selectionStart());
    QTextBlock last = document()->findBlock(sel.selectionEnd());
    while (first.previous().isValid() && breakBefore(first) == Break::Soft)
        first = first.previous();
    while (last.next().isValid() && breakBefore(last.next()) == Break::Soft)
        last = last.next();
    c.setPosition(first.position());
    c.setPosition(last.position(), QTextCursor::KeepAnchor);
    c.mergeBlockFormat(f);
    c.endEditBlock();
    // The layout only learns of the new alignment when the paragraphs are
    // drawn again.
    viewport()->update();
}

int RichTextBox::Find(const QString &text, qint64 end)
{
    if (text.isEmpty())
        return -1;
    const int caret = caretPosition();
    const qint64 limit = qMin<qint64>(end, textLength());
    int found = -1;
    const bool withinLines = !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))
                             && !text.contains(QChar(JoinedBreak)) && !m_mayHoldStandIns;
    if (withinLines) {
        // Line by line, so a find never copies the whole document; the
        // pieces of a line cut by soft breaks are searched as one.
        QTextBlock b = document()->findBlock(textCursor().position());
        int offset = textCursor().position() - b.position();
        QString line;
        QList<QPair<int, int>> pieces;   // (offset in line, document position)
        while (b.isValid()) {
            line = b.text().mid(offset);
            pieces = {{0, b.position() + offset}};
            const int lineStart = b.position() + offset;
            for (b = b.next(); b.isValid() && breakBefore(b) == Break::Soft; b = b.next()) {
                pieces.append({int(line.size()), b.position()});
                line += b.text();
            }
            offset = 0;
            const int idx = int(line.indexOf(text, 0, Qt::CaseInsensitive));
            if (idx >= 0) {
                auto piece = std::prev(std::upper_bound(pieces.begin(), pieces.end(), idx,
                                                        [](int v, const QPair<int, int> &p) { return v < p.first; }));
                found = toTextPosition(piece->second + idx - piece->first);
                break;
            }
            if (toTextPosition(lineStart) > limit)
                break;
        }
    } else {
        found = int(Text().indexOf(text, caret, Qt::CaseInsensitive));
    }
    if (found < 0 || found + text.size() > limit)
        return -1;
    select(found, int(text.size()));
    return found;
}

void RichTextBox::repaintEditedLines(const QTextBlock &block)
{
    // The paragraph was edited and kept its height. Where a line breaks
    // depends on its own text and on what follows it up to the next place a
    // line may break, so an edit can change the line it is in, the lines
    // after it and the line before it, never those before that; in a
    // paragraph of many lines they are most of it. Where lines break
    // anywhere and every character is drawn alone (nothing is shaped), the
    // line before is kept too unless the edit is within the first two
    // characters of its line.
    QRectF r = blockBoundingGeometry(block).translated(contentOffset());
    const int from = m_layout->changedFrom() - block.position();
    const QTextLayout *tl = block.layout();
    if (tl && tl->lineCount() > 0 && from >= 0 && from < block.length()
        && DocumentText::drawnAloneBefore(block.text(), from)) {
        const QTextLine line = tl->lineForTextPosition(from);
        const bool lineBeforeKept = !m_shaped && wordWrapMode() == QTextOption::WrapAnywhere && from - line.textStart() >= 2;
        const int first = lineBeforeKept ? line.lineNumber() : line.lineNumber() - 1;
        if (first >= 1)
            r.setTop(r.top() + tl->lineAt(first).y());
    }
    const QRect changed = QRect(0, qFloor(r.top()) - 1, viewport()->width(), qCeil(r.height()) + 2) & viewport()->rect();
    if (!changed.isEmpty()) {
        viewport()->update(changed);
        emit updateRequest(changed, 0);
    }
}

void RichTextBox::paintEvent(QPaintEvent *e)
{
    // The paragraphs on screen keep their glyphs for the next paint.
    m_shown.beginPaint();
    const qreal bottom = viewport()->height();
    qreal top = contentOffset().y();
    for (QTextBlock b = firstVisibleBlock(); b.isValid() && top <= bottom; b = b.next()) {
        m_shown.painted(b);
        top += blockBoundingRect(b).height();
    }
    m_shown.trim();
    QPlainTextEdit::paintEvent(e);
}

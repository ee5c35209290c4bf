// The editing control: setting and replacing the text, the selection and its
// formats, finding, wrapping and painting. Text, positions and the edits
// that keep the breaks right are its MappedDocument's; its input is in
// RichTextBoxInput.cpp.
#include "platform/text/RichTextBox.h"

#include "platform/text/AlignedLayout.h"
#include "platform/text/DocumentBuilder.h"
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
using DocumentText::JoinedBreak;
using RichTextBoxParts::clearStandIn;
using RichTextBoxParts::hasLongLine;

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
    watchDocument();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &RichTextBox::emitSelChangeIfMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &RichTextBox::emitSelChangeIfMoved);
    applyShaping();
}

void RichTextBox::watchDocument()
{
    // Qt repaints all of an edited paragraph; this repaints what can change.
    disconnect(m_layout, &QAbstractTextDocumentLayout::updateBlock, nullptr, nullptr);
    connect(m_layout, &QAbstractTextDocumentLayout::updateBlock, this, &RichTextBox::repaintEditedLines);
    // Told of the document's changes before anyone else, so that positions
    // read then are right.
    m_model = std::make_unique<MappedDocument>(document());
    // After Qt has set the range from the changed size.
    connect(m_layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &RichTextBox::fixScrollRange);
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
    box->m_model->beginEdit();
    m_cursor.beginEditBlock();
}

RichTextBox::EditBlock::~EditBlock()
{
    m_cursor.endEditBlock();
    if (m_box)
        m_box->m_model->endEdit();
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

int RichTextBox::textLength() const
{
    return m_model->textLength();
}

int RichTextBox::toTextPosition(int documentPos) const
{
    return m_model->toTextPosition(documentPos);
}

int RichTextBox::toDocumentPosition(int textPos) const
{
    return m_model->toDocumentPosition(textPos);
}

QString RichTextBox::Text() const
{
    return m_model->text();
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
    m_model->setText(converted);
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

void RichTextBox::adoptDocument(BuiltDocument built)
{
    QTextDocument *old = document();
    AlignedLayout *oldLayout = m_layout;
    m_settingText = true;
    // Set while the old document is still in, as setText sets them before
    // the text comes in: the new one was built wrapping so, and is laid
    // out once, for the width it is shown at.
    setWordWrapMode(built.longLines ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool barFirst = isVisible() && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                          && !verticalScrollBar()->isVisible() && needsScrollBar(built.converted);
    if (barFirst)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Their paragraphs go with the old document, on another thread.
    m_shown.forget();
    QTextDocument *doc = built.document.release();
    doc->setParent(this);
    // What the builder's thread laid out holds that thread's font engines,
    // gone with it: laid out again here.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.layout()->lineCount() > 0)
            doc->markContentsDirty(b.position(), b.length());
    setDocument(doc);
    m_layout = static_cast<AlignedLayout *>(doc->documentLayout());   // the builder's
    Q_ASSERT(dynamic_cast<AlignedLayout *>(doc->documentLayout()));
    watchDocument();
    m_shaped = built.shaped;
    applyShaping();   // the builder set the font so: changes nothing
    m_model->adoptBuilt(built.converted, built.standIns);
    // A new history: nothing before it continues.
    m_seams.clear();
    m_lastWritten = Seam();
    m_deletedRun = DeletedRun();
    m_typedEnd = TypedEnd();
    if (barFirst)
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);   // needed now: it stays
    setTextCursor(QTextCursor(doc));
    setCurrentCharFormat(QTextCharFormat());
    m_settingText = false;
    m_lastAnchor = m_lastPosition = -1;
    emitSelChangeIfMoved();
    emit documentReplaced();

    old->disconnect();
    oldLayout->disconnect();
    old->setParent(nullptr);
    destroyAside(old);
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
    if (wordWrapMode() != QTextOption::WrapAnywhere && hasLongLine(text))
        setWordWrapMode(QTextOption::WrapAnywhere);
    m_model->insert(cursor, text, joinLines);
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
    return m_model->textOfRange(c.selectionStart(), c.selectionEnd());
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
    m_model->partJoined(sel.selectionStart(), sel.selectionEnd());
    // A line cut by soft breaks is one line of Text: all of its pieces.
    QTextBlock first = document()->findBlock(sel.selectionStart());
    QTextBlock last = document()->findBlock(sel.selectionEnd());
    while (first.previous().isValid() && m_model->breakBefore(first) == Break::Soft)
        first = first.previous();
    while (last.next().isValid() && m_model->breakBefore(last.next()) == Break::Soft)
        last = last.next();
    c.setPosition(first.position());
    c.setPosition(last.position(), QTextCursor::KeepAnchor);
    c.mergeBlockFormat(f);
    c.endEditBlock();
    // The layout only learns of the new alignment when the paragraphs are
    // drawn again.
    viewport()->update();
}

int RichTextBox::Find(const QString &text, qint64 end, const std::function<void(qint64 done, qint64 total)> &progress)
{
    if (text.isEmpty())
        return -1;
    const int caret = caretPosition();
    const qint64 limit = qMin<qint64>(end, textLength());
    int found = -1;
    const bool withinLines = !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))
                             && !text.contains(QChar(JoinedBreak)) && !m_model->mayHoldStandIns();
    if (withinLines) {
        // Line by line, so a find never copies the whole document; the
        // pieces of a line cut by soft breaks are searched as one.
        QTextBlock b = document()->findBlock(textCursor().position());
        int offset = textCursor().position() - b.position();
        QString line;
        QList<QPair<int, int>> pieces;   // (offset in line, document position)
        // Well under a millisecond's searching between two reports.
        constexpr int reportEvery = 1 << 16;
        int reported = b.position();
        while (b.isValid()) {
            if (progress && b.position() - reported >= reportEvery) {
                reported = b.position();
                progress(reported, document()->characterCount());
            }
            line = b.text().mid(offset);
            pieces = {{0, b.position() + offset}};
            const int lineStart = b.position() + offset;
            for (b = b.next(); b.isValid() && m_model->breakBefore(b) == Break::Soft; b = b.next()) {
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
    // The pieces after it in its line start where it ends: they moved too.
    for (QTextBlock b = block.next(); AlignedLayout::followsSoftBreak(b) && r.bottom() < viewport()->height(); b = b.next())
        r.setBottom(r.bottom() + blockBoundingRect(b).height());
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
    const QTextBlock first = firstVisibleBlock();
    // The pieces whose last lines hang into the first row shown, laid out
    // before anything is measured.
    QList<QTextBlock> hanging;
    for (QTextBlock b = first; AlignedLayout::followsSoftBreak(b);) {
        const QTextBlock before = b.previous();
        blockBoundingRect(before);
        if (!AlignedLayout::continuesRow(b))
            break;
        hanging.prepend(before);
        m_shown.painted(before);
        if (before.layout()->lineCount() != 1)
            break;
        b = before;
    }
    const qreal bottom = viewport()->height();
    QRect area = e->rect();
    qreal top = contentOffset().y();
    for (QTextBlock b = first; b.isValid() && top <= bottom; b = b.next()) {
        m_shown.painted(b);
        top += blockBoundingRect(b).height();
        // A piece whose last line hangs into the area is painted with it.
        if (AlignedLayout::rowContinued(b) && top <= area.bottom() && top + 1 > area.top())
            area.setTop(qMin(area.top(), qFloor(top)));
    }
    m_shown.trim();
    QPaintEvent widened(area);
    QPlainTextEdit::paintEvent(area == e->rect() ? e : &widened);
    paintHangingRows(hanging);
}

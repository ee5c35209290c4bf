#include "platform/text/AlignedLayout.h"

#include "platform/text/RichTextBoxParts.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <utility>

namespace {
void applyAlignment(const QTextBlock &block)
{
    QTextLayout *tl = block.layout();
    if (!tl)
        return;
    Qt::Alignment want = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (want == 0)
        want = Qt::AlignLeft;
    if (want != Qt::AlignLeft) {
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            if (line.naturalTextWidth() > line.width()) {
                want = Qt::AlignLeft;
                break;
            }
        }
    }
    QTextOption option = tl->textOption();
    if ((option.alignment() & Qt::AlignHorizontal_Mask) != want) {
        option.setAlignment(want);
        tl->setTextOption(option);
    }
}

// What a piece remembers of its layout, in its block's user state: where
// its last row ends (in 64ths of a pixel, as QTextLine keeps x), and whether
// its first line continues the row before it. The start it was laid out
// from is its first line's: the rest of the row is that line's width.
constexpr int Steps = 64;
constexpr int MaxSteps = (1 << 29) - 1;
constexpr int ContinuesBit = 1 << 30;

struct Piece {
    bool known = false;
    int end = MaxSteps;
    bool continues = false;
};

Piece pieceOf(const QTextBlock &b)
{
    const int s = b.userState();
    if (s < 0)
        return {};
    return {true, s & MaxSteps, (s & ContinuesBit) != 0};
}

void setPiece(const QTextBlock &b, int end, bool continues)
{
    QTextBlock(b).setUserState(end | (continues ? ContinuesBit : 0));
}

int toSteps(qreal x)
{
    return int(qBound<qreal>(0, qRound(x * Steps), MaxSteps));
}

bool inCutLine(const QTextBlock &b)
{
    return AlignedLayout::followsSoftBreak(b) || AlignedLayout::followsSoftBreak(b.next());
}


// Whether the row the piece's first line ends holds no place to break a line
// from the start of the last line of the piece before it: one word, longer
// than a row, which one paragraph's row too breaks anywhere.
bool withinOneWordRow(const QTextBlock &block, const QTextBoundaryFinder &lines, int end)
{
    const QTextBlock before = block.previous();
    const QTextLayout *bl = before.layout();
    if (bl->lineCount() == 0)
        return false;
    const QString text = before.text();
    if (text.isEmpty() || text.back().isSpace() || block.text().front().isSpace())
        return false;
    QTextBoundaryFinder rowBefore(QTextBoundaryFinder::Line, text);
    for (int i = bl->lineAt(bl->lineCount() - 1).textStart() + 1; i < text.size(); ++i) {
        rowBefore.setPosition(i);
        if (rowBefore.isAtBoundary())
            return false;
    }
    QTextBoundaryFinder row = lines;
    for (int i = 1; i < end; ++i) {
        row.setPosition(i);
        if (row.isAtBoundary())
            return false;
    }
    return true;
}

// Whether the piece's first line, laid out on the rest of a row, holds
// what one paragraph's row would: at least one character, and, where lines
// break between words, only whole words (a word that does not fit the rest
// of the row goes to the next one, where Qt would break it anywhere), or
// the part of a word longer than a row that fits.
bool firstLineFits(const QTextBlock &block)
{
    const QTextLayout *tl = block.layout();
    const QTextLine first = tl->lineAt(0);
    if (first.naturalTextWidth() > first.width())
        return false;
    const int end = first.textStart() + first.textLength();
    if (tl->lineCount() == 1 || tl->textOption().wrapMode() == QTextOption::WrapAnywhere)
        return true;
    const QString text = block.text();
    if (!tl->preeditAreaText().isEmpty() || end > text.size())
        return true;   // what the input method shows stays where it was typed
    if (end > 0 && text.at(end - 1).isSpace())
        return true;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    lines.setPosition(end);
    return lines.isAtBoundary() || withinOneWordRow(block, lines, end);
}

bool coversText(const QTextBlock &block)
{
    const QTextLayout *tl = block.layout();
    const QTextLine last = tl->lineAt(tl->lineCount() - 1);
    return last.textStart() + last.textLength() == block.length() - 1 + tl->preeditAreaText().size();
}
} // namespace

bool AlignedLayout::followsSoftBreak(const QTextBlock &block)
{
    return block.isValid() && block.previous().isValid()
           && block.blockFormat().property(RichTextBoxParts::BreakKindProperty).toInt()
                  == int(DocumentText::Break::Soft);
}

bool AlignedLayout::continuesRow(const QTextBlock &block)
{
    if (!followsSoftBreak(block) || block.layout()->lineCount() == 0)
        return false;
    return pieceOf(block).continues;
}

bool AlignedLayout::rowContinued(const QTextBlock &block)
{
    return block.layout()->lineCount() > 0 && continuesRow(block.next());
}

int AlignedLayout::startOf(const QTextBlock &block) const
{
    const QTextLayout *tl = block.layout();
    if (tl->lineCount() == 0)
        return 0;
    if (!pieceOf(block).continues)
        return m_unfit.value(tl, 0);
    // The rest of the row is the first line's width.
    return toSteps(availableWidth() - tl->lineAt(0).width());
}

qreal AlignedLayout::rowStart(const QTextBlock &block, int line) const
{
    return line == 0 && pieceOf(block).continues ? qreal(startOf(block)) / Steps : 0;
}

int AlignedLayout::expectedStart(const QTextBlock &block) const
{
    if (!followsSoftBreak(block))
        return 0;
    const Piece p = pieceOf(block.previous());
    return p.known && p.end < toSteps(availableWidth()) ? p.end : 0;
}

qreal AlignedLayout::lastRowTop(const QTextBlock &block) const
{
    return m_rows.value(block.layout()).lastTop;
}

qreal AlignedLayout::availableWidth() const
{
    // The width the view set (the frame is no narrower than it, and wider
    // only by a line that no wrap could shorten).
    qreal width = const_cast<AlignedLayout *>(this)->frameBoundingRect(nullptr).width();
    if (width <= 0)
        width = qreal(INT_MAX);   // as the base class lays out with no width yet
    return width - 2 * document()->documentMargin();
}

void AlignedLayout::lineCountChanged() const
{
    if (std::exchange(m_sizeChangePosted, true))
        return;
    auto *self = const_cast<AlignedLayout *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_sizeChangePosted = false;
            emit self->documentSizeChanged(self->documentSize());
        },
        Qt::QueuedConnection);
}

void AlignedLayout::layoutPiece(const QTextBlock &block) const
{
    QTextLayout *tl = block.layout();
    const qreal margin = document()->documentMargin();
    const qreal avail = availableWidth();
    tl->setTextOption(document()->defaultTextOption());
    // Right-to-left text is laid out as a paragraph of its own: its rows
    // run the other way.
    const bool alone = block.text().isRightToLeft()
                       || (followsSoftBreak(block) && block.previous().text().isRightToLeft());
    const int tried = alone ? 0 : expectedStart(block);
    const auto build = [&](qreal start) {
        tl->beginLayout();
        qreal y = 0;
        for (int i = 0;; ++i) {
            QTextLine line = tl->createLine();
            if (!line.isValid())
                break;
            const qreal x = i == 0 ? start : 0;
            line.setLeadingIncluded(true);
            line.setLineWidth(avail - x);
            line.setPosition(QPointF(margin + x, y));
            y += line.height();
            if (line.leading() < 0)
                y += qCeil(line.leading());
        }
        tl->endLayout();
    };
    const qreal start = qreal(tried) / Steps;
    build(start);
    bool continues = tried > 0;
    if (continues && !firstLineFits(block)) {
        continues = false;   // a row of its own
        build(0);
    }
    const QTextLine last = tl->lineAt(tl->lineCount() - 1);
    const qreal end = (last.lineNumber() == 0 && continues ? start : 0) + last.horizontalAdvance();
    setPiece(block, alone ? MaxSteps : toSteps(end), continues);
    stackRows(block);
    if (tried > 0 && !continues)
        m_unfit.insert(tl, tried);
    else
        m_unfit.remove(tl);

    const int lines = document()->lineCount();
    QTextBlock(block).setLineCount(tl->lineCount() - (rowContinued(block) ? 1 : 0));
    const QTextBlock before = block.previous();
    if (followsSoftBreak(block) && before.layout()->lineCount() > 0)
        QTextBlock(before).setLineCount(before.layout()->lineCount() - (continues ? 1 : 0));
    if (document()->lineCount() != lines)
        lineCountChanged();
    if (alone)
        applyAlignment(block);
    else
        alignPiece(block);
}

AlignedLayout::SharedRow AlignedLayout::sharedRow(const QTextBlock &block) const
{
    // The row's earlier part is the last line of the piece before, or, when
    // that is its first line and shares a row too, that row as a whole.
    const QTextLine first = block.layout()->lineAt(0);
    const QTextBlock before = block.previous();
    const QTextLine last = before.layout()->lineAt(before.layout()->lineCount() - 1);
    const bool chained = last.lineNumber() == 0 && pieceOf(before).continues;
    const Rows earlier = m_rows.value(before.layout());
    const qreal ascent = chained ? earlier.firstAscent : last.ascent();
    const qreal below = chained ? earlier.firstHeight - earlier.firstAscent : last.height() - last.ascent();
    const qreal rowAscent = qMax(first.ascent(), ascent);
    return {rowAscent, rowAscent + qMax(first.height() - first.ascent(), below), chained};
}

void AlignedLayout::stackRows(const QTextBlock &block) const
{
    // One after the other; a shared row is as tall as its tallest line,
    // and its lines share a baseline.
    QTextLayout *tl = block.layout();
    const QTextBlock before = block.previous();
    const bool shares = pieceOf(block).continues && before.layout()->lineCount() > 0;
    Rows rows;
    qreal y = 0;
    for (int i = 0; i < tl->lineCount(); ++i) {
        QTextLine line = tl->lineAt(i);
        if (i == tl->lineCount() - 1)
            rows.lastTop = y;
        if (i == 0 && shares) {
            const SharedRow row = sharedRow(block);
            line.setPosition(QPointF(line.x(), row.ascent - line.ascent()));
            rows.firstAscent = row.ascent;
            rows.firstHeight = row.height;
            y = row.height;
            continue;
        }
        line.setPosition(QPointF(line.x(), y));
        if (i == 0) {
            rows.firstAscent = line.ascent();
            rows.firstHeight = line.height();
        }
        y += line.height();
        if (line.leading() < 0)
            y += qCeil(line.leading());
    }
    m_rows.insert(tl, rows);
    placeLastLine(before, block);
}

void AlignedLayout::placeLastLine(const QTextBlock &block, const QTextBlock &next) const
{
    // On its own row's top, or on the baseline of the row it shares.
    QTextLayout *tl = block.layout();
    if (!followsSoftBreak(next) || tl->lineCount() == 0)
        return;
    QTextLine last = tl->lineAt(tl->lineCount() - 1);
    if (last.lineNumber() == 0 && pieceOf(block).continues)
        return;   // placed with the row it shares already
    const qreal top = m_rows.value(tl).lastTop;
    const qreal y = continuesRow(next) ? top + sharedRow(next).ascent - last.ascent() : top;
    if (last.y() != y)
        last.setPosition(QPointF(last.x(), y));
}

void AlignedLayout::alignPiece(const QTextBlock &block) const
{
    const Qt::Alignment a = block.blockFormat().alignment();
    const qreal share = a & Qt::AlignRight ? 1 : a & Qt::AlignHCenter ? 0.5 : 0;
    const qreal margin = document()->documentMargin();
    const qreal avail = availableWidth();
    QTextLayout *tl = block.layout();
    for (int i = 0; i < tl->lineCount(); ++i) {
        // The members of the row, first to last.
        QList<QPair<QTextBlock, int>> row{{block, i}};
        while (row.first().second == 0 && continuesRow(row.first().first)) {
            const QTextBlock b = row.first().first.previous();
            if (b.layout()->lineCount() == 0)
                break;
            row.prepend({b, b.layout()->lineCount() - 1});
        }
        while (row.last().second == row.last().first.layout()->lineCount() - 1 && rowContinued(row.last().first))
            row.append({row.last().first.next(), 0});
        const QTextLine last = row.last().first.layout()->lineAt(row.last().second);
        // As QTextLayout aligns a line: by its advance, in 64ths of a pixel,
        // where spaces that end a row wrapped after them count for nothing
        // (QTextLayout counts those that end its last line).
        qreal advance = rowStart(row.last().first, row.last().second) + last.horizontalAdvance();
        if (const QTextBlock b = row.last().first; row.last().second == b.layout()->lineCount() - 1 && followsSoftBreak(b.next())) {
            const QString text = b.text();
            int end = qMin(last.textStart() + last.textLength(), int(text.size()));
            const int full = end;
            while (end > last.textStart() && text.at(end - 1).isSpace())
                --end;
            if (end < full)
                advance -= last.cursorToX(full) - last.cursorToX(end);
        }
        const int room = qMax(0, qRound((avail - advance) * Steps));
        const qreal shift = qreal(share == 1 ? room : share > 0 ? room / 2 : 0) / Steps;
        for (const auto &[b, n] : row) {
            QTextLine line = b.layout()->lineAt(n);
            line.setPosition(QPointF(margin + shift + rowStart(b, n), line.y()));
        }
    }
}

bool AlignedLayout::ensurePiece(const QTextBlock &block) const
{
    QTextLayout *tl = block.layout();
    const int lines = tl->lineCount();
    if (lines > 0 && !m_takingInChange && !coversText(block)) {
        // See blockBoundingRect: laid out anew inside an open edit.
        const int number = block.blockNumber();
        if (std::none_of(m_earlyLayouts.cbegin(), m_earlyLayouts.cend(),
                         [number](const EarlyLayout &e) { return e.blockNumber == number; }))
            m_earlyLayouts.append({number, pieceRect(block).height()});
    } else if (lines > 0) {
        // A piece laid out alone (right-to-left text) stays so.
        const Piece mine = pieceOf(block);
        if (mine.known && (mine.end == MaxSteps || startOf(block) == expectedStart(block)))
            return false;
    }
    const bool wasContinuing = lines > 0 && pieceOf(block).continues;
    layoutPiece(block);
    if (lines > 0 && !m_takingInChange && (tl->lineCount() != lines || pieceOf(block).continues != wasContinuing)) {
        // Its start moved and its rows with it: what follows it moved too.
        emit const_cast<AlignedLayout *>(this)->update(QRectF(0., -document()->documentMargin(), 1000000000., 1000000000.));
    }
    return true;
}

QRectF AlignedLayout::pieceRect(const QTextBlock &block) const
{
    const QTextLayout *tl = block.layout();
    const int shown = tl->lineCount() - (rowContinued(block) ? 1 : 0);
    qreal height = 0;
    if (shown == 1) {
        height = m_rows.value(tl).firstHeight;
    } else if (shown > 1) {
        const QTextLine line = tl->lineAt(shown - 1);
        height = line.y() + line.height();
    }
    const qreal margin = document()->documentMargin();
    QRectF r(0, 0, tl->boundingRect().right() + margin, height);
    if (!block.next().isValid())
        r.adjust(0, 0, 0, margin);
    return r;
}

QRectF AlignedLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (block.isValid() && block.isVisible() && inCutLine(block)) {
        ensurePiece(block);
        // Whether its last row is shared is the next piece's to say.
        const QTextBlock next = block.next();
        if (followsSoftBreak(next)) {
            if (!ensurePiece(next) && continuesRow(next)) {
                // Laid out before this piece was: its shared row may have
                // to grow, or this piece's last line to move onto it.
                if (sharedRow(next).height != m_rows.value(next.layout()).firstHeight)
                    layoutPiece(next);
                else
                    placeLastLine(block, next);
            }
            const int lines = document()->lineCount();
            QTextBlock(block).setLineCount(block.layout()->lineCount() - (rowContinued(block) ? 1 : 0));
            if (document()->lineCount() != lines)
                lineCountChanged();
        }
        return pieceRect(block);
    }
    // While an edit is open the document tells the layout nothing of it, so
    // an edited paragraph keeps the lines of its old text, and a caret set
    // there asks for a line that none of them holds (Qt then reads before
    // its lines and can crash). Such a paragraph is laid out anew here,
    // unless the base class is about to lay it out (laying it out twice was
    // half of what a typed key cost in a long paragraph).
    if (QTextLayout *tl = block.isValid() && !m_takingInChange ? block.layout() : nullptr; tl && tl->lineCount() > 0) {
        if (!coversText(block)) {
            const int number = block.blockNumber();
            if (std::none_of(m_earlyLayouts.cbegin(), m_earlyLayouts.cend(),
                             [number](const EarlyLayout &e) { return e.blockNumber == number; }))
                m_earlyLayouts.append({number, QPlainTextDocumentLayout::blockBoundingRect(block).height()});
            tl->clearLayout();   // the base class lays out a paragraph without lines
        }
    }
    const QRectF r = QPlainTextDocumentLayout::blockBoundingRect(block);
    applyAlignment(block);
    return r;
}

void AlignedLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    m_changedFrom = from;
    const QList<EarlyLayout> early = std::exchange(m_earlyLayouts, {});
    QTextDocument *doc = document();
    const QTextBlock block = doc->findBlock(from);
    if (block.isValid() && block.length() > 0 && doc->blockCount() == m_blockCount
        && block == doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1)) && inCutLine(block)) {
        // A change within one piece: laid out here as a piece, what the base
        // class does for any other paragraph.
        const QScopedValueRollback taking(m_takingInChange, true);
        const int lines = doc->lineCount();
        const qreal height = block.layout()->lineCount() > 0 ? pieceRect(block).height() : -1;
        layoutPiece(block);
        const qreal now = blockBoundingRect(block).height();
        if (now == height && doc->lineCount() == lines) {
            emit updateBlock(block);
        } else {
            emit documentSizeChanged(documentSize());
            emit update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
        }
    } else {
        const QScopedValueRollback taking(m_takingInChange, true);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        m_blockCount = doc->blockCount();
    }
    for (const EarlyLayout &e : early) {
        const QTextBlock b = doc->findBlockByNumber(e.blockNumber);
        if (b.isValid() && blockBoundingRect(b).height() != e.height) {
            // What the base class does when it sees the height change.
            emit documentSizeChanged(documentSize());
            emit update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
            break;
        }
    }
}

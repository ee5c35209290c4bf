// The editing control's rows of a line cut by soft breaks: painting the rows
// pieces share, the scroll range, clicks and row keys there. AlignedLayout
// lays the pieces out as one paragraph's rows; Qt still takes each piece for
// a paragraph of its own, and these put right what it then gets wrong.
#include "platform/text/AlignedLayout.h"
#include "platform/text/RichTextBox.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace {
struct RowMember {
    QTextBlock block;
    int line;
    QTextLine textLine() const { return block.layout()->lineAt(line); }
};

// The lines of one shown row, first to last: more than one where pieces
// share it. The pieces after the first are laid out by `measure` first: one
// not shown since the piece before it changed is laid out anew then.
template <typename Measure>
QList<RowMember> rowOf(const QTextBlock &block, int line, Measure measure)
{
    QList<RowMember> row{{block, line}};
    while (row.first().line == 0 && AlignedLayout::continuesRow(row.first().block)) {
        const QTextBlock b = row.first().block.previous();
        if (b.layout()->lineCount() == 0)
            break;
        row.prepend({b, b.layout()->lineCount() - 1});
    }
    while (row.last().line == row.last().block.layout()->lineCount() - 1 && AlignedLayout::followsSoftBreak(row.last().block.next())) {
        measure(row.last().block);   // and the piece after it
        if (!AlignedLayout::rowContinued(row.last().block))
            break;
        row.append({row.last().block.next(), 0});
    }
    return row;
}

// The position in the row under x, as Qt finds it in a line.
int positionInRow(const QList<RowMember> &row, qreal x)
{
    qsizetype i = row.size() - 1;
    while (i > 0 && row.at(i).textLine().x() > x)
        --i;
    return row.at(i).block.position() + row.at(i).textLine().xToCursor(x);
}
} // namespace

void RichTextBox::paintHangingRows(const QList<QTextBlock> &hanging)
{
    if (hanging.isEmpty())
        return;
    QPainter painter(viewport());
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    const QPointF offset = contentOffset();   // the first block's top, where the row is
    for (const QTextBlock &b : hanging) {
        QTextLayout *tl = b.layout();
        const QPointF at(offset.x(), offset.y() - m_layout->lastRowTop(b));
        QList<QTextLayout::FormatRange> selections;
        const int start = b.position();
        const int length = b.length();
        for (const auto &range : context.selections) {
            const int from = range.cursor.selectionStart() - start;
            const int to = range.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from)
                selections.append({from, to - from, range.format});
        }
        tl->draw(&painter, at, selections, QRectF(viewport()->rect()));
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            tl->drawCursor(&painter, at, context.cursorPosition - start, cursorWidth());
    }
}

void RichTextBox::fixScrollRange()
{
    if (!m_model->mayHoldOtherBreaks() || centerOnScroll() || !isVisible())
        return;
    // As Qt counts the rows of the last screen, a block's own rows only.
    const QTextDocument *doc = document();
    const qreal visible = viewport()->rect().height() - doc->documentMargin() - 1;
    qreal y = 0;
    int fromBottom = 0;
    for (QTextBlock block = doc->lastBlock(); block.isValid(); block = block.previous()) {
        if (!block.isVisible())
            continue;
        y += blockBoundingRect(block).height();
        const int lines = block.lineCount();
        if (y > visible) {
            int n = 0;
            while (n < lines && block.layout()->lineAt(n).naturalTextRect().top() < y - visible)
                ++n;
            fromBottom += lines - n;
            break;
        }
        fromBottom += lines;
    }
    const int max = qMax(0, doc->lineCount() - fromBottom);
    if (verticalScrollBar()->maximum() != max) {
        verticalScrollBar()->setRange(0, max);
        verticalScrollBar()->setPageStep(fromBottom);
    }
}

void RichTextBox::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    fixScrollRange();
}

void RichTextBox::showEvent(QShowEvent *e)
{
    QPlainTextEdit::showEvent(e);
    fixScrollRange();
}

int RichTextBox::positionOnSharedRow(const QPoint &pos) const
{
    const QTextCursor hit = cursorForPosition(pos);
    const QTextBlock block = hit.block();
    if (!AlignedLayout::continuesRow(block) || hit.position() != block.position())
        return -1;
    const qreal x = pos.x() - contentOffset().x();
    const QList<RowMember> row = rowOf(block, 0, [this](const QTextBlock &b) { blockBoundingRect(b); });
    return row.first().textLine().x() <= x && x < block.layout()->lineAt(0).x() ? positionInRow(row, x) : -1;
}

void RichTextBox::mouseMoveEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseMoveEvent(e);
    if (!(e->buttons() & Qt::LeftButton) || !m_model->mayHoldOtherBreaks())
        return;
    const QPoint pos = e->position().toPoint();
    if (const int at = positionOnSharedRow(pos); at >= 0 && textCursor().position() == cursorForPosition(pos).position()) {
        QTextCursor c = textCursor();
        c.setPosition(at, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
}

bool RichTextBox::moveByRowInCutLine(QKeyEvent *e)
{
    if (!m_model->mayHoldOtherBreaks())
        return false;
    const bool select = e == QKeySequence::SelectPreviousLine || e == QKeySequence::SelectNextLine
                        || e == QKeySequence::SelectStartOfLine || e == QKeySequence::SelectEndOfLine;
    const bool up = e == QKeySequence::MoveToPreviousLine || e == QKeySequence::SelectPreviousLine;
    const bool down = e == QKeySequence::MoveToNextLine || e == QKeySequence::SelectNextLine;
    const bool home = e == QKeySequence::MoveToStartOfLine || e == QKeySequence::SelectStartOfLine;
    const bool end = e == QKeySequence::MoveToEndOfLine || e == QKeySequence::SelectEndOfLine;
    const bool page = e == QKeySequence::MoveToNextPage || e == QKeySequence::MoveToPreviousPage
                      || e == QKeySequence::SelectNextPage || e == QKeySequence::SelectPreviousPage;
    if (!up && !down && !home && !end && !page)
        return false;
    QTextCursor c = textCursor();
    if (page) {
        // Qt moves the caret row by row to the page's row; where that row is
        // shared, it lands in the piece it reached the row in.
        QPlainTextEdit::keyPressEvent(e);
        c = textCursor();
        const int x = c.verticalMovementX();
        const QTextLine line = c.block().layout()->lineForTextPosition(c.positionInBlock());
        if (x < 0 || !line.isValid())
            return true;
        const QList<RowMember> row = rowOf(c.block(), line.lineNumber(), [this](const QTextBlock &b) { blockBoundingRect(b); });
        if (const int at = positionInRow(row, x); row.size() > 1 && at != c.position()) {
            c.setPosition(at, e->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            c.setVerticalMovementX(x);
            setTextCursor(c);
        }
        return true;
    }
    const QTextBlock block = c.block();
    // The caret's line, or the one a row key goes to, is cut by soft breaks.
    const auto cut = [](const QTextBlock &b) {
        return AlignedLayout::followsSoftBreak(b) || AlignedLayout::followsSoftBreak(b.next());
    };
    if (!cut(block) && !cut(block.previous()) && !cut(block.next()))
        return false;
    // Laid out, and how it meets the pieces beside it: the piece before it
    // too, which an edit may have left without lines.
    const auto settle = [this](const QTextBlock &b) {
        if (AlignedLayout::followsSoftBreak(b) && b.previous().layout()->lineCount() == 0)
            blockBoundingRect(b.previous());
        blockBoundingRect(b);
    };
    settle(block);
    const QTextLine line = block.layout()->lineForTextPosition(c.positionInBlock());
    if (!line.isValid())
        return false;
    const auto measure = [this](const QTextBlock &b) { blockBoundingRect(b); };
    const QList<RowMember> row = rowOf(block, line.lineNumber(), measure);
    const QTextCursor::MoveMode mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (home || end) {
        if (row.size() == 1)
            return false;
        const RowMember &m = home ? row.first() : row.last();
        c.setPosition(m.block.position() + m.textLine().textStart(), mode);
        c.movePosition(home ? QTextCursor::StartOfLine : QTextCursor::EndOfLine, mode);
    } else {
        QList<RowMember> target;
        if (up) {
            const RowMember &first = row.first();
            if (first.line > 0) {
                target = rowOf(first.block, first.line - 1, measure);
            } else if (const QTextBlock before = first.block.previous(); before.isValid()) {
                settle(before);
                target = rowOf(before, before.layout()->lineCount() - 1, measure);
            }
        } else {
            const RowMember &last = row.last();
            if (last.line < last.block.layout()->lineCount() - 1) {
                target = rowOf(last.block, last.line + 1, measure);
            } else if (const QTextBlock after = last.block.next(); after.isValid()) {
                settle(after);
                target = rowOf(after, 0, measure);
            }
        }
        if (target.isEmpty() || (row.size() == 1 && target.size() == 1))
            return false;
        int x = c.verticalMovementX();
        if (x < 0)
            x = int(line.cursorToX(c.positionInBlock()));   // as Qt keeps it
        c.setPosition(positionInRow(target, x), mode);
        c.setVerticalMovementX(x);
    }
    setTextCursor(c);
    ensureCursorVisible();
    e->accept();
    return true;
}
